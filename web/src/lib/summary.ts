// The summary of an ended training: its length, sets and volume against the
// last session of the same set, the records it set, which exercises went up
// or down, and how its exercises differ from the set's.
import type { Session, SessionLog } from '../api/types';
import { estimate1RM, type RecordKind, recordsOfToday } from './records';
import { durationOf, volumeOf } from './stats';
import { isWarmup } from './warmup';

export interface SessionFigures {
  durationMs: number | null;
  sets: number;
  volumeKg: number;
}

export interface SummaryRecord {
  exerciseName: string;
  weight_kg: number;
  reps: number;
  kinds: RecordKind[];
}

export type Direction = 'up' | 'down' | 'same' | 'new';

export interface ExerciseChange {
  exerciseId: number;
  name: string;
  /** Best estimated 1RM of the working sets (the volume where no set has weight). */
  before: number | null;
  after: number;
  direction: Direction;
  /** What was compared, for the text: "1RM" or "Volumen". */
  measure: '1RM' | 'Volumen';
}

export interface Summary {
  figures: SessionFigures;
  previous: (SessionFigures & { sessionId: number; startedAt: string }) | null;
  records: SummaryRecord[];
  changes: ExerciseChange[];
}

export function figuresOf(s: Session): SessionFigures {
  const logs = s.logs ?? [];
  return { durationMs: durationOf(s), sets: logs.filter((l) => !isWarmup(l.note)).length, volumeKg: volumeOf(logs) };
}

/** The newest ended session of the same set that began before this one; null when none. */
export function previousOfSet<T extends Session>(all: readonly T[], s: Session): T | null {
  let best: T | null = null;
  for (const o of all) {
    if (o.id === s.id || o.set_id !== s.set_id || !o.ended_at || o.started_at >= s.started_at) continue;
    if (!best || o.started_at > best.started_at) best = o;
  }
  return best;
}

function byExercise(logs: readonly SessionLog[]): Map<number, SessionLog[]> {
  const m = new Map<number, SessionLog[]>();
  for (const l of [...logs].sort((a, b) => a.set_number - b.set_number)) {
    let g = m.get(l.exercise_id);
    if (!g) m.set(l.exercise_id, (g = []));
    g.push(l);
  }
  return m;
}

function measureOf(logs: readonly SessionLog[]): { value: number; measure: '1RM' | 'Volumen' } {
  const work = logs.filter((l) => !isWarmup(l.note));
  const best = Math.max(0, ...work.map((l) => estimate1RM(l.weight_kg, l.reps)));
  if (best > 0) return { value: best, measure: '1RM' };
  return { value: work.reduce((s, l) => s + l.reps, 0), measure: 'Volumen' };
}

/**
 * `histories` holds each exercise's logs (any order, other sessions
 * included); the records count what came before this session began.
 */
export function sessionSummary(
  s: Session,
  previous: Session | null,
  histories: ReadonlyMap<number, readonly SessionLog[]>,
): Summary {
  const mine = byExercise(s.logs ?? []);
  const records: SummaryRecord[] = [];
  for (const [id, logs] of mine) {
    const earlier = (histories.get(id) ?? []).filter((l) => l.session_id !== s.id && l.logged_at < s.started_at);
    recordsOfToday(earlier, logs).forEach((kinds, i) => {
      const l = logs[i]!;
      if (kinds.length) records.push({ exerciseName: l.exercise_name, weight_kg: l.weight_kg, reps: l.reps, kinds });
    });
  }
  const before = previous ? byExercise(previous.logs ?? []) : new Map<number, SessionLog[]>();
  const changes: ExerciseChange[] = [];
  for (const [id, logs] of mine) {
    if (logs.every((l) => isWarmup(l.note))) continue;
    const now = measureOf(logs);
    const prev = before.get(id);
    const then = prev && prev.some((l) => !isWarmup(l.note)) ? measureOf(prev) : null;
    let direction: Direction = 'new';
    if (then && then.measure === now.measure) {
      direction = now.value > then.value + 1e-9 ? 'up' : now.value < then.value - 1e-9 ? 'down' : 'same';
    }
    changes.push({
      exerciseId: id,
      name: logs[0]!.exercise_name,
      before: then && then.measure === now.measure ? then.value : null,
      after: now.value,
      direction,
      measure: now.measure,
    });
  }
  return {
    figures: figuresOf(s),
    previous: previous ? { ...figuresOf(previous), sessionId: previous.id, startedAt: previous.started_at } : null,
    records,
    changes,
  };
}

export interface SetChange {
  /** Trained, but not in the set: added at its end. */
  added: number[];
  /** In the set, but not trained. */
  leftOut: number[];
  /** The set's new list of exercises. */
  next: number[];
}

/** How a training's exercises differ from its set's; null when they do not. */
export function setChange(setExercises: readonly number[], logs: readonly { exercise_id: number }[]): SetChange | null {
  const trained: number[] = [];
  for (const l of logs) if (!trained.includes(l.exercise_id)) trained.push(l.exercise_id);
  const added = trained.filter((id) => !setExercises.includes(id));
  const leftOut = setExercises.filter((id) => !trained.includes(id));
  if (added.length === 0 && leftOut.length === 0) return null;
  // Nothing trained at all is no reason to empty the set.
  if (trained.length === 0) return null;
  return { added, leftOut, next: [...setExercises.filter((id) => trained.includes(id)), ...added] };
}

/** What a summary is made of: the training, the last one of its set, each exercise's history. */
export interface SummarySource {
  session: Session;
  previous: Session | null;
  histories: ReadonlyMap<number, readonly SessionLog[]>;
}

/**
 * The summary's sources from what the device holds, for a training ended
 * without a connection: its sets as shown, the exercises' saved histories
 * (which hold last time's sets), and the saved list of sessions for which
 * one was last time.
 */
export function localSource(
  session: Session,
  logs: readonly SessionLog[],
  histories: ReadonlyMap<number, readonly SessionLog[]>,
  heads: readonly Session[],
): SummarySource {
  const s: Session = { ...session, logs: [...logs] };
  const head = previousOfSet(heads, s);
  let previous: Session | null = null;
  if (head) {
    const prevLogs: SessionLog[] = [];
    for (const h of histories.values()) for (const l of h) if (l.session_id === head.id) prevLogs.push(l);
    previous = { ...head, logs: prevLogs };
  }
  return { session: s, previous, histories };
}
