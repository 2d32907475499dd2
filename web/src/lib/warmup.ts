// Warm-up sets: how a logged set is known as one (its note), and the ramp of
// lighter sets before the first working weight, loadable with the lifter's
// bar and plates.
import { loadBar, type PlateStock } from './plates';
import { KEYS, readJSON, writeJSON } from './storage';
import { createStore } from './store';

/** The note a warm-up set carries; more note parts may follow after "; " ("Aufwärmsatz; RPE 8"). */
export const WARMUP_NOTE = 'Aufwärmsatz';

/** Warm-ups stay out of records, 1RM, progression, the prefill and volume. */
export function isWarmup(note: string | null | undefined): boolean {
  return (note ?? '').trim().startsWith(WARMUP_NOTE);
}

/** What a warm-up's note says besides being one: "Aufwärmsatz; RPE 8" → "RPE 8". */
export function warmupExtra(note: string): string {
  return note
    .trim()
    .slice(WARMUP_NOTE.length)
    .replace(/^\s*;\s*/, '')
    .trim();
}

export function workingSets<T extends { note?: string | null }>(logs: readonly T[]): T[] {
  return logs.filter((l) => !isWarmup(l.note));
}

export interface RampStep {
  /** Share of the working weight, in percent. */
  pct: number;
  reps: number;
}

export const DEFAULT_RAMP: readonly RampStep[] = [
  { pct: 40, reps: 8 },
  { pct: 60, reps: 5 },
  { pct: 80, reps: 3 },
];

export interface WarmupSet {
  /** In the unit of the bar and the plates. */
  weight: number;
  reps: number;
  /** Only the empty bar: the step's share would be lighter than it. */
  barOnly: boolean;
}

/**
 * The warm-up sets before `work` (bar, plates and result in one unit): each
 * step's share rounded down to what the bar and plates make; the empty bar
 * where the share is lighter than it. A step that comes out no heavier than
 * the one before, or as heavy as the working weight, is left out; at or below
 * the bar there is nothing lighter to warm up with.
 */
export function warmupRamp(
  work: number,
  steps: readonly RampStep[],
  bar: number,
  plates: readonly PlateStock[],
): WarmupSet[] {
  if (!(work > bar)) return [];
  const out: WarmupSet[] = [];
  for (const s of [...steps].sort((a, b) => a.pct - b.pct)) {
    if (s.pct <= 0 || s.reps <= 0) continue;
    const target = (work * s.pct) / 100;
    const weight = target <= bar ? bar : loadBar(target, bar, plates).totalKg;
    const prev = out.at(-1);
    if (weight >= work - 1e-9 || (prev && weight <= prev.weight + 1e-9)) continue;
    out.push({ weight, reps: s.reps, barOnly: Math.abs(weight - bar) < 1e-9 });
  }
  return out;
}

/** Reads "40 × 8, 60 × 5, 80 × 3" (percent × reps); null when a part is not of that form. */
export function parseRamp(text: string): RampStep[] | null {
  const parts = text
    .split(/[,;]/)
    .map((p) => p.trim())
    .filter(Boolean);
  if (parts.length === 0 || parts.length > 8) return null;
  const steps: RampStep[] = [];
  for (const p of parts) {
    const m = /^(\d{1,2})\s*%?\s*[x×*]\s*(\d{1,2})$/i.exec(p);
    if (!m) return null;
    const pct = Number(m[1]);
    const reps = Number(m[2]);
    if (pct < 1 || pct > 99 || reps < 1) return null;
    steps.push({ pct, reps });
  }
  return steps.sort((a, b) => a.pct - b.pct);
}

export function rampText(steps: readonly RampStep[]): string {
  return steps.map((s) => `${s.pct} % × ${s.reps}`).join(', ');
}

/** The ramp's steps as set on this device (Werkzeuge); null for the default. */
export const rampStore = createStore<RampStep[] | null>(readJSON<RampStep[] | null>(KEYS.warmup, null));

export function loadRamp(): RampStep[] {
  const r = rampStore.get();
  return Array.isArray(r) && r.length > 0 ? r : [...DEFAULT_RAMP];
}

export function saveRamp(steps: readonly RampStep[] | null): void {
  const next = steps && steps.length ? [...steps] : null;
  writeJSON(KEYS.warmup, next);
  rampStore.set(next);
}
