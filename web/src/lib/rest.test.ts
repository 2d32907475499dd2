import { describe, expect, it } from 'vitest';
import { adjustRest, isStale, remainingSec, restTaken, startRest } from './rest';

describe('rest timer', () => {
  const t0 = Date.parse('2025-04-07T18:30:00Z');

  it('counts from its start moment, so a reload (a new clock reading) shows the right time', () => {
    const t = startRest(t0, 120, 3, null);
    const reloaded = JSON.parse(JSON.stringify(t)); // as kept in localStorage
    expect(remainingSec(reloaded, t0 + 45_000)).toBe(75);
    expect(remainingSec(reloaded, t0 + 150_000)).toBe(-30); // overtime
  });

  it('±15 s change the length, never below zero', () => {
    const t = startRest(t0, 120, 3, null);
    expect(adjustRest(t, 15).durationSec).toBe(135);
    expect(adjustRest(adjustRest(startRest(t0, 10, 3, null), -15), 15).durationSec).toBe(15);
  });

  it('the next set keeps the rest actually taken before it', () => {
    const first = startRest(t0, 120, 3, null);
    const second = startRest(t0 + 154_400, 120, 3, first);
    expect(first.previousRestSec).toBeNull();
    expect(second.previousRestSec).toBe(154);
    expect(restTaken(second, t0 + 154_400 + 9_600)).toBe(10);
  });

  it('a long forgotten timer is dropped', () => {
    const t = startRest(t0, 120, null, null);
    expect(isStale(t, t0 + 10 * 60_000)).toBe(false);
    expect(isStale(t, t0 + 40 * 60_000)).toBe(true);
  });
});
