// Kilograms or pounds: a setting of this device. Everything is stored in kg
// (to 0,01 kg); the unit decides only what is shown and how typed figures are
// read back.
import { KEYS, readJSON, writeJSON } from './storage';
import { createStore } from './store';

export type Unit = 'kg' | 'lb';

export const KG_PER_LB = 0.45359237;

function initialUnit(): Unit {
  return readJSON<Unit>(KEYS.unit, 'kg') === 'lb' ? 'lb' : 'kg';
}

export const unitStore = createStore<Unit>(initialUnit());

export function currentUnit(): Unit {
  return unitStore.get();
}

export function setUnit(u: Unit): void {
  writeJSON(KEYS.unit, u);
  unitStore.set(u);
}

/** A stored weight in the unit shown: pounds to 0,1 lb, so 83,91 kg (185 lb typed) reads 185 again. */
export function toUnit(kg: number, unit: Unit = currentUnit()): number {
  if (unit === 'kg') return kg;
  return Math.round((kg / KG_PER_LB) * 10) / 10;
}

/** A figure typed in the unit as the stored kilograms, to 0,01 kg. */
export function fromUnit(value: number, unit: Unit = currentUnit()): number {
  const kg = unit === 'kg' ? value : value * KG_PER_LB;
  return Math.round(kg * 100) / 100;
}

/** A sum of weights (volume) in the unit, unrounded. */
export function volumeInUnit(kg: number, unit: Unit = currentUnit()): number {
  return unit === 'kg' ? kg : kg / KG_PER_LB;
}

const LB_STEPS = [1, 2.5, 5, 10];

/**
 * An exercise's weight step in the unit: kilograms as they are; in pounds the
 * plate step nearest to it (2,5 kg → 5 lb, 1,25 kg → 2,5 lb).
 */
export function stepInUnit(stepKg: number, unit: Unit = currentUnit()): number {
  if (unit === 'kg') return stepKg;
  const lb = stepKg / KG_PER_LB;
  let best = LB_STEPS[0]!;
  for (const s of LB_STEPS) if (Math.abs(s - lb) < Math.abs(best - lb)) best = s;
  return best;
}

/**
 * A stored weight as the figure to load, for a prefill: in pounds on the
 * pound step (102,5 kg from a kg history is 226 lb, which no pound plates
 * make: 225), in kilograms as it is.
 */
export function loadableInUnit(kg: number, stepKg: number, unit: Unit = currentUnit()): number {
  if (unit === 'kg') return kg;
  const step = stepInUnit(stepKg, 'lb');
  return Math.round(Math.round(toUnit(kg, 'lb') / step) * step * 10) / 10;
}
