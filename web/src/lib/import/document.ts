// Workouts read from a file, or the sessions of the earlier JSON export, as the exchange
// document that the import route takes.
import type { MuscleGroup, Session } from '../../api/types';
import { utcText, type DocExercise, type DocLog, type DocSession, type DocSet, type ExchangeDocument } from '../export';
import { nameKey } from './name-key';
import { stepFromName } from './names';
import type { RawWorkout } from './read';

export const WARMUP = 'Aufwärmsatz';

export const isWarmup = (note: string) => note.trim().startsWith(WARMUP);

/**
 * Set numbers per exercise of one session, in file order: the working sets 1, 2, 3, …, the
 * warm-ups after them, so that the first working set stays Satz 1 and the numbers stay unique.
 */
export function numberSets(logs: DocLog[]): void {
  const working = new Map<string, number>();
  for (const l of logs) {
    if (isWarmup(l.note)) continue;
    const key = nameKey(l.exercise_name);
    const n = (working.get(key) ?? 0) + 1;
    working.set(key, n);
    l.set_number = n;
  }
  for (const l of logs) {
    if (!isWarmup(l.note)) continue;
    const key = nameKey(l.exercise_name);
    const n = (working.get(key) ?? 0) + 1;
    working.set(key, n);
    l.set_number = n;
  }
}

function newExercise(name: string, group: MuscleGroup = 'sonstiges', step = 2.5): DocExercise {
  return { name: name.trim(), muscle_group: group, description: '', weight_step_kg: step, deleted: false };
}

function documentOf(
  exercises: Map<string, DocExercise>,
  sets: Map<string, DocSet>,
  sessions: DocSession[],
  now: Date,
): ExchangeDocument {
  return {
    format: 'ferlavo',
    version: 1,
    exported_at: utcText(now),
    exercises: [...exercises.values()],
    sets: [...sets.values()],
    sessions,
  };
}

/** One session per workout, one training set per workout title. */
export function workoutsToDocument(
  workouts: RawWorkout[],
  groups: ReadonlyMap<string, MuscleGroup>,
  now: Date,
  warnings: string[],
): ExchangeDocument {
  const exercises = new Map<string, DocExercise>();
  const sets = new Map<string, DocSet>();
  const sessions: DocSession[] = [];
  const setKeys = new Map<DocSet, Set<string>>();
  const ordered = [...workouts].sort((a, b) => a.start.getTime() - b.start.getTime());
  for (const w of ordered) {
    if (w.sets.length === 0) {
      warnings.push(`Training „${w.title}“ vom ${w.start.toLocaleDateString('de-DE')} ohne Sätze übersprungen`);
      continue;
    }
    let set = sets.get(nameKey(w.title));
    if (!set) {
      set = { name: w.title.trim(), description: '', exercises: [], deleted: false };
      sets.set(nameKey(w.title), set);
      setKeys.set(set, new Set());
    }
    const inSet = setKeys.get(set)!;
    const start = w.start.getTime();
    const end = w.end && w.end.getTime() >= start ? w.end.getTime() : start;
    const logs: DocLog[] = w.sets.map((s, i) => {
      const key = nameKey(s.exercise);
      if (!exercises.has(key)) {
        exercises.set(key, newExercise(s.exercise, groups.get(s.exercise), stepFromName(s.exercise)));
      }
      const name = exercises.get(key)!.name;
      if (!inSet.has(key)) {
        inSet.add(key);
        set.exercises.push(name);
      }
      // The apps keep no time per set: spread the sets evenly over the workout, in file order.
      const at = new Date(start + Math.round(((end - start) * (i + 1)) / (w.sets.length + 1)));
      const note = s.kind === 'warmup' ? [WARMUP, s.note].filter((p) => p !== '').join('; ') : s.note;
      return { exercise_name: name, set_number: 0, weight_kg: s.weightKg, reps: s.reps, note, logged_at: utcText(at) };
    });
    numberSets(logs);
    sessions.push({
      set_name: set.name,
      started_at: utcText(w.start),
      ended_at: utcText(new Date(end)),
      note: w.note,
      logs,
    });
  }
  return documentOf(exercises, sets, sessions, now);
}

/**
 * The earlier JSON export held only the sessions with their logs: the catalogue and the sets
 * are rebuilt from them (exercises in muscle group "sonstiges", each set with its exercises
 * in the order they were first logged).
 */
export function legacyToDocument(sessions: readonly Session[], now: Date): ExchangeDocument {
  const exercises = new Map<string, DocExercise>();
  const sets = new Map<string, DocSet>();
  const ordered = [...sessions].sort((a, b) =>
    a.started_at < b.started_at ? -1 : a.started_at > b.started_at ? 1 : 0,
  );
  const docSessions = ordered.map<DocSession>((s) => {
    let set = sets.get(nameKey(s.set_name));
    if (!set) {
      set = { name: s.set_name, description: '', exercises: [], deleted: false };
      sets.set(nameKey(s.set_name), set);
    }
    const logs = [...(s.logs ?? [])].sort((a, b) =>
      a.logged_at < b.logged_at ? -1 : a.logged_at > b.logged_at ? 1 : 0,
    );
    for (const l of logs) {
      const key = nameKey(l.exercise_name);
      if (!exercises.has(key)) exercises.set(key, newExercise(l.exercise_name));
      if (!set.exercises.some((e) => nameKey(e) === key)) set.exercises.push(exercises.get(key)!.name);
    }
    const out: DocSession = {
      set_name: set.name,
      started_at: s.started_at,
      note: s.note,
      logs: logs.map((l) => ({
        exercise_name: exercises.get(nameKey(l.exercise_name))!.name,
        set_number: l.set_number,
        weight_kg: l.weight_kg,
        reps: l.reps,
        note: l.note,
        logged_at: l.logged_at,
      })),
    };
    if (s.ended_at) out.ended_at = s.ended_at;
    return out;
  });
  // A set must hold an exercise; one whose sessions logged nothing is kept as deleted.
  for (const set of sets.values()) if (set.exercises.length === 0) set.deleted = true;
  return documentOf(exercises, sets, docSessions, now);
}
