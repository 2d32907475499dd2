// A training entered afterwards ("Training nachtragen"): what the lifter
// typed, checked as the log routes check a set, turned into the import
// document of one ended session. Its sets get times spread over the
// training, in the order they were entered.
import type { DocLog, Exercise, ExchangeDocument } from '../api/types';
import { docExercise } from './delivery';
import { utcText } from './export';
import { parseWholeNumber, readWeight } from './format';
import { validateSet } from './training';

/** The set name of a training of free exercises: the import needs a set to hang it on. */
export const FREE_SET_NAME = 'Freies Training';

/** Longer than this is a typing slip, not a training. */
export const MAX_DURATION_MIN = 600;

export interface BackfillRow {
  weight: string;
  reps: string;
}

export interface BackfillInput {
  /** The training set's name, or null for free exercises. */
  setName: string | null;
  /** Local date "2025-04-07" and time "18:30", as the date and time fields give them. */
  date: string;
  time: string;
  durationMin: string;
  note: string;
  exercises: { exercise: Exercise; rows: BackfillRow[] }[];
}

export type BackfillResult = { doc: ExchangeDocument; startedAt: Date; endedAt: Date } | { error: string };

/** The local date and time fields as a moment; null when they are not a real date and time. */
export function localMoment(date: string, time: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  const t = /^(\d{2}):(\d{2})$/.exec(time);
  if (!m || !t) return null;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), Number(t[1]), Number(t[2]));
  // new Date rolls 31.02. over into March: such a date was not typed.
  if (d.getDate() !== Number(m[3]) || d.getHours() !== Number(t[1])) return null;
  return d;
}

export function backfillDocument(input: BackfillInput, now: Date): BackfillResult {
  const start = localMoment(input.date, input.time);
  if (!start) return { error: 'Bitte Datum und Uhrzeit des Beginns angeben.' };
  const minutes = parseWholeNumber(input.durationMin);
  if (minutes === null || minutes < 1 || minutes > MAX_DURATION_MIN) {
    return { error: `Dauer bitte in Minuten angeben, 1 bis ${MAX_DURATION_MIN}.` };
  }
  const end = new Date(start.getTime() + minutes * 60_000);
  if (end.getTime() > now.getTime()) {
    return {
      error:
        start.getTime() > now.getTime()
          ? 'Der Beginn liegt in der Zukunft. Nachtragen lässt sich nur ein Training, das schon war.'
          : 'Das Ende (Beginn plus Dauer) liegt in der Zukunft. Bitte Beginn oder Dauer prüfen.',
    };
  }
  const sets: { name: string; n: number; weight_kg: number; reps: number }[] = [];
  for (const { exercise, rows } of input.exercises) {
    let n = 0;
    for (const row of rows) {
      if (row.weight.trim() === '' && row.reps.trim() === '') continue;
      // Typed in the unit shown (kg or lb), stored in kg to 0,01 kg.
      const w = readWeight(row.weight);
      const r = parseWholeNumber(row.reps);
      const problem = validateSet(w, r);
      if (problem) return { error: `${exercise.name}, Satz ${n + 1}: ${problem}` };
      n++;
      sets.push({ name: exercise.name, n, weight_kg: w!, reps: r! });
    }
  }
  if (sets.length === 0) return { error: 'Bitte mindestens einen Satz eintragen.' };

  const span = end.getTime() - start.getTime();
  const logs: DocLog[] = sets.map((s, i) => ({
    exercise_name: s.name,
    set_number: s.n,
    weight_kg: s.weight_kg,
    reps: s.reps,
    note: '',
    logged_at: utcText(new Date(start.getTime() + Math.round((span * (i + 1)) / (sets.length + 1)))),
  }));
  const exercises = input.exercises.map((e) => docExercise(e.exercise));
  return {
    startedAt: start,
    endedAt: end,
    doc: {
      format: 'ferlavo',
      version: 1,
      exported_at: utcText(now),
      exercises,
      // A known set is matched by its name; the free one is made once and matched from then on.
      sets: [
        {
          name: input.setName ?? FREE_SET_NAME,
          description: '',
          exercises: exercises.map((e) => e.name),
          deleted: false,
        },
      ],
      sessions: [
        {
          set_name: input.setName ?? FREE_SET_NAME,
          started_at: utcText(start),
          ended_at: utcText(end),
          note: input.note.trim(),
          logs,
        },
      ],
    },
  };
}
