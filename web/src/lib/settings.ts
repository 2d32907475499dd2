// The settings of this device that travel in the JSON export ("settings"):
// the unit, the warm-up ramp, the progression plans and the supersets. In the
// file exercises and sets are named, as everywhere in it; on the device they
// are kept by id.
import type { DocSettings } from '../api/types';
import { type Plan, planStore, savePlan, validPlan } from './progression';
import { type Groups, saveSupersets, supersetStore } from './supersets';
import { currentUnit, setUnit } from './units';
import { loadRamp, type RampStep, saveRamp } from './warmup';

type DocPlan = DocSettings['plans'][number];
type DocSuperset = DocSettings['supersets'][number];

export type { DocSettings };

const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** The key names are matched by, as the import does: trimmed, lower case. */
const key = (name: string) => name.trim().toLocaleLowerCase('de-DE');

interface Named {
  id: number;
  name: string;
}

/** The device's settings for the file, in a fixed order; ids no longer known are left out. */
export function collectSettings(
  exercises: readonly Named[],
  sets: readonly Named[],
  source: {
    unit: 'kg' | 'lb';
    warmup: RampStep[];
    plans: Record<string, Plan>;
    supersets: Record<string, Groups>;
  } = {
    unit: currentUnit(),
    warmup: loadRamp(),
    plans: planStore.get(),
    supersets: supersetStore.get(),
  },
): DocSettings {
  const exName = new Map(exercises.map((e) => [e.id, e.name]));
  const setName = new Map(sets.map((s) => [s.id, s.name]));
  const plans: DocPlan[] = [];
  for (const [id, p] of Object.entries(source.plans)) {
    const name = exName.get(Number(id));
    if (name !== undefined && validPlan(p)) plans.push({ exercise_name: name, min: p.min, max: p.max, rule: p.rule });
  }
  const supersets: DocSuperset[] = [];
  for (const [id, groups] of Object.entries(source.supersets)) {
    const name = setName.get(Number(id));
    if (name === undefined) continue;
    const named = groups
      .map((g) => g.map((x) => exName.get(x)).filter((n): n is string => n !== undefined))
      .filter((g) => g.length >= 2);
    if (named.length) supersets.push({ set_name: name, groups: named });
  }
  return {
    unit: source.unit,
    warmup: source.warmup.map((s) => ({ pct: s.pct, reps: s.reps })),
    plans: plans.sort((a, b) => byText(a.exercise_name, b.exercise_name)),
    supersets: supersets.sort((a, b) => byText(a.set_name, b.set_name)),
  };
}

/**
 * Takes a file's settings over on this device, matching exercises and sets by
 * name in the catalogue as it is after the import. Plans and supersets of the
 * file replace those of the same exercise or set; others stay.
 */
export function applySettings(s: Partial<DocSettings>, exercises: readonly Named[], sets: readonly Named[]): void {
  const exId = new Map(exercises.map((e) => [key(e.name), e.id]));
  const setId = new Map(sets.map((x) => [key(x.name), x.id]));
  if (s.unit === 'kg' || s.unit === 'lb') setUnit(s.unit);
  if (Array.isArray(s.warmup) && s.warmup.length > 0) {
    const steps = s.warmup.filter(
      (w) => Number.isInteger(w.pct) && Number.isInteger(w.reps) && w.pct > 0 && w.pct < 100 && w.reps > 0,
    );
    if (steps.length) saveRamp(steps);
  }
  for (const p of Array.isArray(s.plans) ? s.plans : []) {
    const id = exId.get(key(String(p.exercise_name ?? '')));
    const plan = { min: p.min, max: p.max, rule: p.rule };
    if (id !== undefined && validPlan(plan)) savePlan(id, plan);
  }
  for (const x of Array.isArray(s.supersets) ? s.supersets : []) {
    const id = setId.get(key(String(x.set_name ?? '')));
    if (id === undefined || !Array.isArray(x.groups)) continue;
    const groups = x.groups
      .map((g) => (Array.isArray(g) ? g : []).map((n) => exId.get(key(String(n)))).filter((n) => n !== undefined))
      .filter((g) => g.length >= 2);
    saveSupersets(id, groups);
  }
}
