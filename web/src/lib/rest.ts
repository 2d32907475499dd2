// The rest timer. Its state is a start moment and a length, not a ticking
// counter, so it is right again after a reload or a phone that slept.

export const DEFAULT_REST_SEC = 120;
export const REST_STEP_SEC = 15;

export interface RestTimer {
  /** Epoch milliseconds at which the rest began (the set was logged). */
  startedAt: number;
  durationSec: number;
  exerciseId: number | null;
  /** The rest actually taken before the set that started this timer. */
  previousRestSec: number | null;
}

export function startRest(
  now: number,
  durationSec: number,
  exerciseId: number | null,
  previous: RestTimer | null,
): RestTimer {
  return {
    startedAt: now,
    durationSec,
    exerciseId,
    previousRestSec: previous ? restTaken(previous, now) : null,
  };
}

/** Seconds left; negative once the rest is over (the overtime). */
export function remainingSec(t: RestTimer, now: number): number {
  return t.durationSec - (now - t.startedAt) / 1000;
}

/** The rest taken so far, in whole seconds. */
export function restTaken(t: RestTimer, now: number): number {
  return Math.max(0, Math.round((now - t.startedAt) / 1000));
}

/** ±15 s on the running timer; it never goes below nothing. */
export function adjustRest(t: RestTimer, deltaSec: number): RestTimer {
  return { ...t, durationSec: Math.max(0, t.durationSec + deltaSec) };
}

/** A timer long over (a forgotten one) is not shown any more. */
export function isStale(t: RestTimer, now: number): boolean {
  return now - t.startedAt > (t.durationSec + 30 * 60) * 1000;
}
