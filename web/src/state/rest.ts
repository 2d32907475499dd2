// The running rest timer, kept in localStorage so it survives a reload.
import { useEffect, useState } from 'preact/hooks';
import { adjustRest, DEFAULT_REST_SEC, isStale, type RestTimer, startRest } from '../lib/rest';
import { KEYS, readJSON, writeJSON } from '../lib/storage';
import { createStore, useStore } from '../lib/store';

const store = createStore<RestTimer | null>(readJSON<RestTimer | null>(KEYS.restTimer, null));

function set(t: RestTimer | null) {
  writeJSON(KEYS.restTimer, t);
  store.set(t);
}

/** The rest length last chosen for an exercise (±15 s are remembered), else 2:00. */
export function restLengthFor(exerciseId: number | null): number {
  if (exerciseId === null) return DEFAULT_REST_SEC;
  const all = readJSON<Record<string, number>>(KEYS.restDefaults, {});
  return all[String(exerciseId)] ?? DEFAULT_REST_SEC;
}

export function startRestTimer(exerciseId: number | null, now = Date.now()): void {
  set(startRest(now, restLengthFor(exerciseId), exerciseId, store.get()));
}

export function adjustRestTimer(deltaSec: number): void {
  const timer = store.get();
  if (!timer) return;
  const next = adjustRest(timer, deltaSec);
  if (next.exerciseId !== null) {
    const all = readJSON<Record<string, number>>(KEYS.restDefaults, {});
    all[String(next.exerciseId)] = next.durationSec;
    writeJSON(KEYS.restDefaults, all);
  }
  set(next);
}

export function stopRestTimer(): void {
  set(null);
}

/** The timer and the current time, ticking once a second while one runs. */
export function useRest(): { timer: RestTimer | null; now: number } {
  const timer = useStore(store);
  const [, tick] = useState(0);
  useEffect(() => {
    const iv = setInterval(() => {
      if (store.get()) tick((n) => n + 1);
    }, 1000);
    return () => clearInterval(iv);
  }, []);
  const now = Date.now();
  return { timer: timer && !isStale(timer, now) ? timer : null, now };
}
