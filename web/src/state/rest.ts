// The running rest timer, kept in localStorage so it survives a reload.
import { useEffect, useState } from 'preact/hooks';
import { adjustRest, DEFAULT_REST_SEC, isStale, type RestTimer, startRest } from '../lib/rest';
import { KEYS, readJSON, writeJSON } from '../lib/storage';

const listeners = new Set<() => void>();
let timer: RestTimer | null = readJSON<RestTimer | null>(KEYS.restTimer, null);

function set(t: RestTimer | null) {
  timer = t;
  writeJSON(KEYS.restTimer, t);
  listeners.forEach((fn) => fn());
}

/** The rest length last chosen for an exercise (±15 s are remembered), else 2:00. */
export function restLengthFor(exerciseId: number | null): number {
  if (exerciseId === null) return DEFAULT_REST_SEC;
  const all = readJSON<Record<string, number>>(KEYS.restDefaults, {});
  return all[String(exerciseId)] ?? DEFAULT_REST_SEC;
}

export function startRestTimer(exerciseId: number | null, now = Date.now()): void {
  set(startRest(now, restLengthFor(exerciseId), exerciseId, timer));
}

export function adjustRestTimer(deltaSec: number): void {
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
  const [, setTick] = useState(0);
  useEffect(() => {
    const fn = () => setTick((n) => n + 1);
    listeners.add(fn);
    const iv = setInterval(() => {
      if (timer) fn();
    }, 1000);
    return () => {
      listeners.delete(fn);
      clearInterval(iv);
    };
  }, []);
  const now = Date.now();
  return { timer: timer && !isStale(timer, now) ? timer : null, now };
}
