// Small typed wrappers around localStorage: a broken or full storage (private
// mode, quota) must never break the app, so reads fall back and writes are
// best effort.

export function readJSON<T>(key: string, fallback: T): T {
  try {
    const raw = globalThis.localStorage?.getItem(key);
    return raw === null || raw === undefined ? fallback : (JSON.parse(raw) as T);
  } catch {
    return fallback;
  }
}

export function writeJSON(key: string, value: unknown): void {
  try {
    if (value === undefined || value === null) globalThis.localStorage?.removeItem(key);
    else globalThis.localStorage?.setItem(key, JSON.stringify(value));
  } catch {
    // storage full or blocked: the value lives on in memory only
  }
}

export const KEYS = {
  restTimer: 'ferlavo.rest',
  restDefaults: 'ferlavo.restDefaults',
  activeSession: 'ferlavo.activeSession',
  snapshot: 'ferlavo.snapshot',
  extraExercises: 'ferlavo.extraExercises',
  endNote: 'ferlavo.endNote',
  plates: 'ferlavo.plates',
  drafts: 'ferlavo.drafts',
  trainingScroll: 'ferlavo.trainingScroll',
  unit: 'ferlavo.unit',
  platesLb: 'ferlavo.platesLb',
  warmup: 'ferlavo.warmup',
  plans: 'ferlavo.plans',
  supersets: 'ferlavo.supersets',
  deliveries: 'ferlavo.deliveries',
} as const;
