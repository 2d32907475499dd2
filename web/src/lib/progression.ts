// A progression plan per exercise: a rep range and a rule, and what it asks
// of the next session given the sessions before. Plans are a setting of this
// device (and travel in the JSON export).
import { KEYS, readJSON, writeJSON } from './storage';
import { createStore } from './store';

/** A set as a plan reads it (and as the rest of the logging does). */
export interface WeightReps {
  weight_kg: number;
  reps: number;
}

export type PlanRule = 'double' | 'linear';

export interface Plan {
  min: number;
  max: number;
  rule: PlanRule;
}

export const RULE_LABELS: Record<PlanRule, string> = {
  double: 'Doppelte Progression',
  linear: 'Linear',
};

/** Sessions in a row below the bottom of the range before the weight goes down. */
export const DELOAD_AFTER = 3;
export const DELOAD_FACTOR = 0.9;

export type PlanKind = 'start' | 'reps' | 'weight' | 'repeat' | 'deload';

export interface PlanTarget {
  kind: PlanKind;
  weight_kg: number;
  /** Reps for each working set; sets beyond the list take its last entry. */
  reps: number[];
}

export function targetReps(t: PlanTarget, ordinal: number): number {
  return t.reps[Math.min(ordinal, t.reps.length) - 1] ?? t.reps.at(-1) ?? 0;
}

const missedBottom = (sets: readonly WeightReps[], plan: Plan) => sets.some((s) => s.reps < plan.min);

/** Down by whole steps, free of float dust. */
function floorToStep(kg: number, stepKg: number): number {
  if (stepKg <= 0) return Math.round(kg * 100) / 100;
  return Math.round(Math.floor(kg / stepKg + 1e-9) * stepKg * 1000) / 1000;
}

/**
 * What the plan asks for next. `sessions` are the working sets of earlier
 * sessions, newest session first, each in set order. The weight is the last
 * session's heaviest. After `DELOAD_AFTER` sessions in a row that missed the
 * bottom of the range (a set below it): 10 % less, rounded down to the step,
 * at the bottom. Double progression: every set at the top of the range → one
 * step more at the bottom; else one rep more per set, up to the top. Linear:
 * one step more each session at the bottom of the range; after a miss the
 * same weight again.
 */
export function planTarget(plan: Plan, sessions: readonly (readonly WeightReps[])[], stepKg: number): PlanTarget {
  const last = sessions.find((s) => s.length > 0);
  if (!last) return { kind: 'start', weight_kg: 0, reps: [plan.min] };
  const weight = Math.max(...last.map((s) => s.weight_kg));
  const recent = sessions.filter((s) => s.length > 0).slice(0, DELOAD_AFTER);
  if (recent.length === DELOAD_AFTER && recent.every((s) => missedBottom(s, plan))) {
    return { kind: 'deload', weight_kg: floorToStep(weight * DELOAD_FACTOR, stepKg), reps: [plan.min] };
  }
  const up = Math.round((weight + stepKg) * 1000) / 1000;
  if (plan.rule === 'linear') {
    if (missedBottom(last, plan)) return { kind: 'repeat', weight_kg: weight, reps: [plan.min] };
    return { kind: 'weight', weight_kg: up, reps: [plan.min] };
  }
  if (last.every((s) => s.reps >= plan.max)) return { kind: 'weight', weight_kg: up, reps: [plan.min] };
  return { kind: 'reps', weight_kg: weight, reps: last.map((s) => Math.min(plan.max, s.reps + 1)) };
}

/** Plain checks of a plan as typed: whole reps, 1 ≤ min ≤ max ≤ 100. */
export function validPlan(p: Plan): boolean {
  return (
    Number.isInteger(p.min) &&
    Number.isInteger(p.max) &&
    p.min >= 1 &&
    p.min <= p.max &&
    p.max <= 100 &&
    (p.rule === 'double' || p.rule === 'linear')
  );
}

/** The plans of this device, by exercise id. */
export const planStore = createStore<Record<string, Plan>>(readJSON<Record<string, Plan>>(KEYS.plans, {}));

export function planFor(exerciseId: number, all = planStore.get()): Plan | null {
  const p = all[String(exerciseId)];
  return p && validPlan(p) ? p : null;
}

export function savePlan(exerciseId: number, plan: Plan | null): void {
  const all = { ...planStore.get() };
  if (plan) all[String(exerciseId)] = plan;
  else delete all[String(exerciseId)];
  writeJSON(KEYS.plans, all);
  planStore.set(all);
}
