// Personal records as they happen: which kinds of best a set beats, against
// everything logged before it. Warm-ups neither set nor hold a record.
import { isWarmup } from './warmup';

/**
 * Estimated one-rep maximum after Epley: weight × (1 + reps / 30). One rep is
 * the weight itself, and a set without reps estimates nothing.
 */
export function estimate1RM(weightKg: number, reps: number): number {
  if (reps <= 0 || weightKg <= 0) return 0;
  if (reps === 1) return weightKg;
  return weightKg * (1 + reps / 30);
}

export type RecordKind = 'weight' | 'e1rm' | 'reps' | 'setVolume' | 'sessionVolume';

/** In the order a badge names them: the first kind a set beats is its badge. */
export const RECORD_KINDS: readonly RecordKind[] = ['weight', 'e1rm', 'reps', 'setVolume', 'sessionVolume'];

export const RECORD_LABELS: Record<RecordKind, string> = {
  weight: 'Gewicht',
  e1rm: '1RM',
  reps: 'Wdh.',
  setVolume: 'Satzvolumen',
  sessionVolume: 'Sessionvolumen',
};

/** What each kind means, for the badge's title and the toast. */
export const RECORD_TITLES: Record<RecordKind, string> = {
  weight: 'schwerstes Gewicht',
  e1rm: 'bestes geschätztes 1RM',
  reps: 'meiste Wiederholungen bei diesem Gewicht',
  setVolume: 'größtes Satzvolumen',
  sessionVolume: 'größtes Volumen einer Session',
};

export interface LoggedSet {
  weight_kg: number;
  reps: number;
  note?: string | null;
}

export interface EarlierSet extends LoggedSet {
  session_id: number;
}

const EPS = 1e-9;

/**
 * The kinds of record `set` beats. `earlier` holds the exercise's sets of
 * other sessions, `today` the sets of this session logged before `set`.
 * Heaviest weight, best 1RM and best set volume count every earlier working
 * set; best reps at a weight counts the sets at that weight or heavier (a set
 * heavier than all is a weight record instead); the session volume is a
 * record on the set that takes today's volume past the best earlier session.
 * Nothing before, nothing beaten: the very first set is no record.
 */
export function liveRecords(earlier: readonly EarlierSet[], today: readonly LoggedSet[], set: LoggedSet): RecordKind[] {
  if (set.reps <= 0 || isWarmup(set.note)) return [];
  const before = [...earlier, ...today].filter((l) => l.reps > 0 && !isWarmup(l.note));
  if (before.length === 0) return [];
  let maxW = 0;
  let maxE = 0;
  let maxSetVol = 0;
  let repsAtOrAbove = -1;
  for (const l of before) {
    maxW = Math.max(maxW, l.weight_kg);
    maxE = Math.max(maxE, estimate1RM(l.weight_kg, l.reps));
    maxSetVol = Math.max(maxSetVol, l.weight_kg * l.reps);
    if (l.weight_kg >= set.weight_kg - EPS) repsAtOrAbove = Math.max(repsAtOrAbove, l.reps);
  }
  const out: RecordKind[] = [];
  if (set.weight_kg > maxW + EPS) out.push('weight');
  if (estimate1RM(set.weight_kg, set.reps) > maxE + EPS) out.push('e1rm');
  if (repsAtOrAbove >= 0 && set.reps > repsAtOrAbove) out.push('reps');
  if (set.weight_kg * set.reps > maxSetVol + EPS) out.push('setVolume');

  const sessions = new Map<number, number>();
  for (const l of earlier) {
    if (isWarmup(l.note)) continue;
    sessions.set(l.session_id, (sessions.get(l.session_id) ?? 0) + l.weight_kg * l.reps);
  }
  if (sessions.size > 0) {
    const best = Math.max(...sessions.values());
    const sofar = today.reduce((s, l) => (isWarmup(l.note) ? s : s + l.weight_kg * l.reps), 0);
    const after = sofar + set.weight_kg * set.reps;
    if (best > 0 && sofar <= best + EPS && after > best + EPS) out.push('sessionVolume');
  }
  return out;
}

/** Each of today's sets with the kinds it beat when it was logged, in order. */
export function recordsOfToday(earlier: readonly EarlierSet[], today: readonly LoggedSet[]): RecordKind[][] {
  return today.map((l, i) => liveRecords(earlier, today.slice(0, i), l));
}

/** "Rekord: Gewicht, 1RM" for a toast. */
export function recordShort(kinds: readonly RecordKind[]): string {
  return `Rekord: ${kinds.map((k) => RECORD_LABELS[k]).join(', ')}`;
}

/** "Rekord Gewicht" for a badge. */
export function recordBadge(kinds: readonly RecordKind[]): string {
  return `Rekord ${RECORD_LABELS[kinds[0]!]}`;
}

/** "Rekord: schwerstes Gewicht, bestes geschätztes 1RM". */
export function recordTitle(kinds: readonly RecordKind[]): string {
  return `Rekord: ${kinds.map((k) => RECORD_TITLES[k]).join(', ')}`;
}
