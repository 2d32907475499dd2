import { describe, expect, it } from 'vitest';
import { estimate1RM, liveRecords, recordBadge, recordsOfToday, recordTitle } from './records';

describe('estimate1RM', () => {
  it.each([
    { w: 100, r: 10, want: 133.333 },
    { w: 100, r: 1, want: 100 },
    { w: 100, r: 0, want: 0 },
    { w: 60, r: 5, want: 70 },
  ])('$w kg × $r', ({ w, r, want }) => {
    expect(estimate1RM(w, r)).toBeCloseTo(want, 3);
  });
});

const e = (session_id: number, weight_kg: number, reps: number, note = '') => ({ session_id, weight_kg, reps, note });
const t = (weight_kg: number, reps: number, note = '') => ({ weight_kg, reps, note });
const W = 'Aufwärmsatz';

// Two earlier sessions: 100 × 5 (e1RM 116,7, set volume 500) and 80 × 10 (e1RM 106,7, volume 800);
// session 1 has 1.300 kg volume, session 2 has 1.600 kg.
const earlier = [e(1, 100, 5), e(1, 80, 10), e(2, 80, 10), e(2, 80, 10), e(2, 60, 1, W), e(2, 140, 1, W)];

describe('liveRecords', () => {
  it.each([
    { name: 'heavier than ever: weight and 1RM', today: [], set: t(105, 4), want: ['weight', 'e1rm'] },
    { name: 'a better 1RM at a lighter weight', today: [], set: t(95, 8), want: ['e1rm', 'reps'] },
    { name: 'more reps at 100 kg than ever at it or heavier', today: [], set: t(100, 6), want: ['e1rm', 'reps'] },
    { name: 'more reps at 90 kg than any set at 90 kg or more', today: [], set: t(90, 6), want: ['reps'] },
    { name: 'the same reps at a weight are no record', today: [], set: t(100, 5), want: [] },
    { name: 'more reps at 70 kg, but 80 kg went for more', today: [], set: t(70, 10), want: [] },
    {
      name: 'a bigger set volume, so more reps than at 70 kg or more',
      today: [],
      set: t(70, 12),
      want: ['reps', 'setVolume'],
    },
    {
      name: 'the set that takes the session past 1.600 kg',
      today: [t(80, 10), t(80, 10)],
      set: t(50, 1),
      want: ['sessionVolume'],
    },
    {
      name: 'a session already past the best is not counted again',
      today: [t(80, 10), t(80, 10), t(50, 1)],
      set: t(50, 1),
      want: [],
    },
    {
      name: "today's earlier sets count as before",
      today: [t(105, 4)],
      set: t(105, 4),
      want: [],
    },
    {
      name: 'warm-ups of before are beaten by nothing: 140 × 1 was one',
      today: [],
      set: t(102.5, 1),
      want: ['weight'],
    },
    { name: 'a warm-up is never a record', today: [], set: t(120, 5, W), want: [] },
    { name: 'nor a set without reps', today: [], set: t(120, 0), want: [] },
    { name: 'warm-ups today leave the session volume alone', today: [t(20, 100, W)], set: t(80, 10), want: [] },
  ])('$name', ({ today, set, want }) => {
    expect(liveRecords(earlier, today, set)).toEqual(want);
  });

  it('finds nothing to beat in a first session, or one of warm-ups only', () => {
    expect(liveRecords([], [], t(100, 5))).toEqual([]);
    expect(liveRecords([e(1, 40, 8, W)], [], t(100, 5))).toEqual([]);
  });

  it("marks each of today's sets against what came before it", () => {
    expect(recordsOfToday([e(1, 80, 8)], [t(80, 8), t(82.5, 8), t(40, 8, W), t(82.5, 9)])).toEqual([
      [],
      ['weight', 'e1rm', 'setVolume', 'sessionVolume'],
      [],
      ['e1rm', 'reps', 'setVolume'],
    ]);
  });

  it('names the first kind on the badge and all of them in the title', () => {
    expect(recordBadge(['e1rm', 'setVolume'])).toBe('Rekord 1RM');
    expect(recordTitle(['weight', 'sessionVolume'])).toBe('Rekord: schwerstes Gewicht, größtes Volumen einer Session');
  });
});
