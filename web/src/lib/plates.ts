// Plate calculator: which plates go on each side of the bar for a target weight.
import { KEYS, readJSON, writeJSON } from './storage';
import { currentUnit, type Unit } from './units';

export interface PlateStock {
  weightKg: number;
  /** How many pairs are there (one plate per side each). */
  pairs: number;
}

export interface PlateResult {
  /** Plates for one side, heaviest first. */
  perSide: number[];
  /** What the bar then weighs. */
  totalKg: number;
  /** Target minus total: what could not be loaded (0 when exact). */
  missingKg: number;
}

export const DEFAULT_BAR_KG = 20;
export const DEFAULT_PLATES: PlateStock[] = [
  { weightKg: 25, pairs: 2 },
  { weightKg: 20, pairs: 2 },
  { weightKg: 15, pairs: 2 },
  { weightKg: 10, pairs: 2 },
  { weightKg: 5, pairs: 2 },
  { weightKg: 2.5, pairs: 2 },
  { weightKg: 1.25, pairs: 2 },
];

/**
 * The loading closest to the target from below, using the fewest plates
 * among equally close ones. Greedy picking fails with limited stock (15 +
 * 10 + 10 for 20 per side), so this searches all sums per side in grams.
 */
export function loadBar(targetKg: number, barKg: number, stock: readonly PlateStock[]): PlateResult {
  const g = (kg: number) => Math.round(kg * 1000);
  const sideTarget = Math.floor((g(targetKg) - g(barKg)) / 2);
  if (sideTarget <= 0) return { perSide: [], totalKg: barKg, missingKg: Math.max(0, targetKg - barKg) };

  const plates: number[] = [];
  // Lightest first, and ties go to the plate added later: equally few plates
  // then favour the heavy ones (25 + 15 rather than 20 + 20).
  for (const s of [...stock].sort((a, b) => a.weightKg - b.weightKg)) {
    for (let i = 0; i < s.pairs; i++) if (s.weightKg > 0) plates.push(g(s.weightKg));
  }
  // Sums in units of the greatest common divisor keep the table small.
  const gcd = (a: number, b: number): number => (b === 0 ? a : gcd(b, a % b));
  const unit = plates.reduce((a, b) => gcd(a, b), 0) || 1;
  const n = Math.floor(sideTarget / unit);
  // count[s]: fewest plates reaching s units; from[s]: the plate index last added.
  const count = new Array<number>(n + 1).fill(Infinity);
  const from = new Array<number>(n + 1).fill(-1);
  const prev = new Array<number>(n + 1).fill(-1);
  count[0] = 0;
  plates.forEach((p, idx) => {
    const u = p / unit;
    for (let s = n; s >= u; s--) {
      if (count[s - u]! + 1 <= count[s]!) {
        count[s] = count[s - u]! + 1;
        from[s] = idx;
        prev[s] = s - u;
      }
    }
  });
  let best = n;
  while (best > 0 && count[best] === Infinity) best--;
  const perSide: number[] = [];
  for (let s = best; s > 0; s = prev[s]!) perSide.push(plates[from[s]!]! / 1000);
  perSide.sort((a, b) => b - a);
  const totalKg = (g(barKg) + 2 * best * unit) / 1000;
  return { perSide, totalKg, missingKg: Math.round((targetKg - totalKg) * 1000) / 1000 };
}

/** Pound plates and the 45 lb bar of a gym that loads in pounds. */
export const DEFAULT_BAR_LB = 45;
export const DEFAULT_PLATES_LB: PlateStock[] = [
  { weightKg: 45, pairs: 4 },
  { weightKg: 35, pairs: 2 },
  { weightKg: 25, pairs: 2 },
  { weightKg: 10, pairs: 2 },
  { weightKg: 5, pairs: 2 },
  { weightKg: 2.5, pairs: 2 },
];

/** Bar and plates, in the unit they are set for (the field names stay those of the kg settings). */
export interface PlateSettings {
  barKg: number;
  plates: PlateStock[];
}

export function defaultPlateSettings(unit: Unit): PlateSettings {
  return unit === 'lb'
    ? { barKg: DEFAULT_BAR_LB, plates: DEFAULT_PLATES_LB }
    : { barKg: DEFAULT_BAR_KG, plates: DEFAULT_PLATES };
}

/** The lifter's bar and plates for a unit: kg and lb are set apart, as gyms have one or the other. */
export function plateSettings(unit: Unit = currentUnit()): PlateSettings {
  return readJSON<PlateSettings>(unit === 'lb' ? KEYS.platesLb : KEYS.plates, defaultPlateSettings(unit));
}

export function savePlateSettings(unit: Unit, s: PlateSettings): void {
  writeJSON(unit === 'lb' ? KEYS.platesLb : KEYS.plates, s);
}
