// The decisions behind logging a set: which number it gets, what the fields
// are filled with, what to suggest as progression, and what counts as a
// personal record.
import { type Plan, type PlanTarget, planTarget, targetReps, type WeightReps } from './progression';
import { liveRecords, type RecordKind, recordsOfToday } from './records';
import { isWarmup } from './warmup';

export type { WeightReps };

export interface NumberedSet extends WeightReps {
  set_number: number;
}

export const MAX_WEIGHT_KG = 999;
export const MAX_REPS = 999;

/**
 * The next set number of an exercise in a session: one above the highest
 * used, so a deleted set in the middle leaves a gap instead of a clash.
 */
export function nextSetNumber(logged: readonly { set_number: number }[]): number {
  let max = 0;
  for (const l of logged) max = Math.max(max, l.set_number);
  return max + 1;
}

/**
 * "Last time": the logs of the newest session other than the current one,
 * ordered by set number. `history` is the exercise's history, newest first.
 */
export function lastTimeSets<T extends NumberedSet & { session_id: number }>(
  history: readonly T[],
  currentSessionId: number,
): T[] {
  const prev = history.find((l) => l.session_id !== currentSessionId);
  if (!prev) return [];
  return history.filter((l) => l.session_id === prev.session_id).sort((a, b) => a.set_number - b.set_number);
}

export type PrefillSource = 'same-set' | 'today' | 'last-log' | 'plan' | 'none';

export interface Prefill extends WeightReps {
  source: PrefillSource;
}

/**
 * What the fields start with for set `setNumber`: the same set of last time;
 * else today's latest set of the exercise; else its last log from an earlier
 * session; else nothing (source 'none', fields stay empty so that one tap
 * cannot log "0 kg × 0").
 */
export function choosePrefill(
  setNumber: number,
  lastTime: readonly NumberedSet[],
  today: WeightReps | null,
  lastLog: WeightReps | null,
): Prefill {
  const same = lastTime.find((l) => l.set_number === setNumber);
  if (same) return { weight_kg: same.weight_kg, reps: same.reps, source: 'same-set' };
  if (today) return { weight_kg: today.weight_kg, reps: today.reps, source: 'today' };
  if (lastLog) return { weight_kg: lastLog.weight_kg, reps: lastLog.reps, source: 'last-log' };
  return { weight_kg: 0, reps: 0, source: 'none' };
}

/** Weights are kept to 0,01 kg: finer figures are typing slips, not plates. */
export function roundKg(weightKg: number): number {
  return Math.round(weightKg * 100) / 100;
}

/** The nearest multiple of the step. */
export function roundToStep(weightKg: number, stepKg: number): number {
  if (!(stepKg > 0)) return weightKg;
  return Math.min(MAX_WEIGHT_KG, Math.round(Math.round(weightKg / stepKg) * stepKg * 1000) / 1000);
}

/** Every load of kilogram plates, bars and stacks is a multiple of this. */
const KG_GRID = 0.25;

/**
 * The weight a card suggests from history. Weights converted from pounds are kept to
 * 0,01 kg (83,91 kg for 185 lb), a load no kilogram plates make: those go on the
 * exercise's step. A weight on the quarter-kilogram grid is one the lifter loaded (60,5 kg
 * on a 2,5 kg step, with small plates) and stays.
 */
export function suggestedWeight(weightKg: number, stepKg: number): number {
  const quarters = weightKg / KG_GRID;
  return Math.abs(quarters - Math.round(quarters)) < 1e-6 ? weightKg : roundToStep(weightKg, stepKg);
}

/** A weight this far above the exercise's best is asked about once before it is sent. */
export const TYPO_FACTOR = 1.2;

export function looksLikeTypo(weightKg: number, bestKg: number): boolean {
  return bestKg > 0 && weightKg > bestKg * TYPO_FACTOR + 1e-9;
}

/** A second log of the same exercise this soon after the first is a double tap. */
export const DOUBLE_TAP_MS = 1500;

/** How much longer a log at `lastLoggedAt` holds back the next one; 0 once it no longer does. */
export function guardLeft(lastLoggedAt: number | undefined, now: number): number {
  if (lastLoggedAt === undefined) return 0;
  const since = now - lastLoggedAt;
  return since >= 0 && since < DOUBLE_TAP_MS ? DOUBLE_TAP_MS - since : 0;
}

/** Moves a weight by whole steps, kept within 0…999 and free of float dust (2.5 + 0.1 steps). */
export function stepWeight(weightKg: number, stepKg: number, direction: 1 | -1): number {
  const next = Math.round((weightKg + direction * stepKg) * 1000) / 1000;
  return Math.min(MAX_WEIGHT_KG, Math.max(0, next));
}

export function stepReps(reps: number, direction: 1 | -1): number {
  return Math.min(MAX_REPS, Math.max(0, Math.round(reps) + direction));
}

export interface ProgressionHint extends WeightReps {
  /** 'deload' and 'repeat' come from a plan only. */
  kind: 'reps' | 'weight' | 'deload' | 'repeat';
  /** "+1 Wdh." or "+2,5 kg" is built by the caller from kind and the step. */
}

/**
 * Double progression against last time. When every set of last time reached
 * the reps of its first set at (at least) its weight, the target is met: one
 * weight step more at those reps. Otherwise one rep more than last time's
 * same set. No hint without a same set of last time.
 */
export function progressionHint(
  setNumber: number,
  lastTime: readonly NumberedSet[],
  stepKg: number,
): ProgressionHint | null {
  const first = lastTime[0];
  const same = lastTime.find((l) => l.set_number === setNumber);
  if (!first || !same) return null;
  if (first.reps <= 0) return null;
  const reachedAll = lastTime.every((l) => l.reps >= first.reps && l.weight_kg >= first.weight_kg);
  if (reachedAll) {
    return { kind: 'weight', weight_kg: stepWeight(same.weight_kg, stepKg, 1), reps: first.reps };
  }
  return { kind: 'reps', weight_kg: same.weight_kg, reps: stepReps(same.reps, 1) };
}

/** Checks the user's set against the bounds the server enforces; null when fine. */
export function validateSet(weightKg: number | null, reps: number | null): string | null {
  if (weightKg === null) return 'Gewicht bitte als Zahl eingeben, z. B. 82,5';
  if (weightKg < 0 || weightKg > MAX_WEIGHT_KG) return 'Gewicht muss zwischen 0 und 999 kg liegen';
  if (reps === null) return 'Wiederholungen bitte als ganze Zahl eingeben';
  if (reps < 0 || reps > MAX_REPS) return 'Wiederholungen müssen zwischen 0 und 999 liegen';
  return null;
}

/** An open session older than this is offered to be ended instead of resumed. */
export const FORGOTTEN_AFTER_MS = 12 * 60 * 60 * 1000;

/**
 * Splits the open sessions of a list into those to resume (newest first, as
 * listed) and the forgotten ones, started more than 12 hours before `now`.
 */
export function splitOpenSessions<T extends { started_at: string; ended_at?: string }>(
  sessions: readonly T[],
  now: number,
): { fresh: T[]; forgotten: T[] } {
  const open = sessions.filter((s) => !s.ended_at);
  const age = (s: T) => now - new Date(s.started_at).getTime();
  return {
    fresh: open.filter((s) => age(s) <= FORGOTTEN_AFTER_MS),
    forgotten: open.filter((s) => age(s) > FORGOTTEN_AFTER_MS),
  };
}

/** What one exercise's card shows, derived once from the session and the exercise's history. */
export interface CardModel<L extends NumberedSet & { session_id: number; logged_at: string }> {
  /** Last time's working sets, in set order (warm-ups left out). */
  lastTime: L[];
  /** The stored number of the next set: one above every set of today, warm-ups included. */
  setNumber: number;
  /** The number the next working set is shown with: 1, 2, 3 whatever warm-ups came before. */
  workingNumber: number;
  /** The number the next warm-up is shown with (W1, W2, …). */
  warmupNumber: number;
  prefill: Prefill;
  hint: ProgressionHint | null;
  /** The plan's target for this session, when the exercise has a plan. */
  plan: PlanTarget | null;
  /** Record kinds of each of today's logs, against everything before it. */
  flags: RecordKind[][];
  /** Record kinds the next set would beat, against everything before it, today's sets included. */
  recordOf: (set: { weight_kg: number; reps: number; note?: string }) => RecordKind[];
  /** The heaviest weight ever moved for at least one rep, today included; 0 when none. */
  bestKg: number;
  stepKg: number;
  /** Today's first working weight: the one logged, else what the first working set is filled with; 0 when none. */
  firstWorkKg: number;
}

export interface CardSource<L> {
  session: { id: number };
  data: Record<number, { history: L[]; lastLog: WeightReps | null } | undefined>;
}

type CardLog = NumberedSet & { session_id: number; logged_at: string; note?: string };

/** Working sets of earlier sessions, newest session first, each in set order. */
function earlierSessions<L extends CardLog>(history: readonly L[], currentSessionId: number): L[][] {
  const by = new Map<number, L[]>();
  for (const l of history) {
    if (l.session_id === currentSessionId || isWarmup(l.note)) continue;
    let g = by.get(l.session_id);
    if (!g) by.set(l.session_id, (g = []));
    g.push(l);
  }
  return [...by.values()].map((g) => g.sort((a, b) => a.set_number - b.set_number));
}

export function cardModel<L extends CardLog>(
  active: CardSource<L>,
  exercise: { id: number; weight_step_kg: number },
  logs: readonly (NumberedSet & { note?: string })[],
  plan: Plan | null = null,
): CardModel<L> {
  const data = active.data[exercise.id] ?? { history: [], lastLog: null };
  const stepKg = exercise.weight_step_kg > 0 ? exercise.weight_step_kg : 2.5;
  const sessions = earlierSessions(data.history, active.session.id);
  const lastTime = sessions[0] ?? [];
  // Matched by position among the working sets: warm-ups before them shift the stored numbers.
  const lastByOrdinal = lastTime.map((l, i) => ({ ...l, set_number: i + 1 }));
  const working = logs.filter((l) => !isWarmup(l.note));
  const setNumber = nextSetNumber(logs);
  const workingNumber = working.length + 1;
  const latest = working.at(-1);
  const today = latest ? { weight_kg: latest.weight_kg, reps: latest.reps } : null;
  // The saved last log can be one of today's sets that was deleted since: only earlier sessions count.
  const earlierLog = lastTime.at(-1) ?? null;
  const noHistory = data.history.length === 0 && logs.length === 0;
  const lastLog = earlierLog ?? (noHistory ? data.lastLog : null);
  let target: PlanTarget | null = null;
  let prefill: Prefill;
  let hint: ProgressionHint | null;
  if (plan) {
    target = planTarget(plan, sessions, stepKg);
    if (target.kind === 'start') {
      const base = choosePrefill(workingNumber, lastByOrdinal, today, lastLog);
      prefill = base.source === 'none' ? base : { ...base, reps: base.reps || plan.min };
      hint = null;
    } else {
      prefill = { weight_kg: target.weight_kg, reps: targetReps(target, workingNumber), source: 'plan' };
      hint = { kind: target.kind, weight_kg: prefill.weight_kg, reps: prefill.reps };
    }
  } else {
    prefill = choosePrefill(workingNumber, lastByOrdinal, today, lastLog);
    hint = progressionHint(workingNumber, lastByOrdinal, stepKg);
  }
  // Today's own weight stands as the lifter typed it; one from history or a plan may go on the step.
  if (prefill.source !== 'today' && prefill.source !== 'none') {
    prefill = { ...prefill, weight_kg: suggestedWeight(prefill.weight_kg, stepKg) };
  }
  if (hint) hint = { ...hint, weight_kg: suggestedWeight(hint.weight_kg, stepKg) };
  const earlier = data.history.filter((l) => l.session_id !== active.session.id);
  let bestKg = 0;
  for (const l of earlier) if (l.reps > 0 && !isWarmup(l.note)) bestKg = Math.max(bestKg, l.weight_kg);
  for (const l of working) if (l.reps > 0) bestKg = Math.max(bestKg, l.weight_kg);
  const flags = recordsOfToday(earlier, logs);
  const firstWorkKg = working[0]?.weight_kg ?? (workingNumber === 1 ? prefill.weight_kg : 0);
  return {
    lastTime,
    setNumber,
    workingNumber,
    warmupNumber: logs.length - working.length + 1,
    prefill,
    hint,
    plan: target,
    flags,
    recordOf: (set) => liveRecords(earlier, logs, set),
    bestKg,
    stepKg,
    firstWorkKg,
  };
}
