import { describe, expect, it } from 'vitest';
import {
  cardModel,
  roundToStep,
  suggestedWeight,
  choosePrefill,
  guardLeft,
  looksLikeTypo,
  roundKg,
  lastTimeSets,
  nextSetNumber,
  progressionHint,
  splitOpenSessions,
  stepReps,
  stepWeight,
  validateSet,
} from './training';

const log = (session_id: number, set_number: number, weight_kg: number, reps: number) => ({
  session_id,
  set_number,
  weight_kg,
  reps,
});

describe('nextSetNumber', () => {
  it.each([
    { name: 'first set', used: [], next: 1 },
    { name: 'after 1 and 2', used: [1, 2], next: 3 },
    { name: 'gap from a deleted set is not refilled', used: [1, 3], next: 4 },
    { name: 'order of the list does not matter', used: [3, 1, 2], next: 4 },
  ])('$name', ({ used, next }) => {
    expect(nextSetNumber(used.map((set_number) => ({ set_number })))).toBe(next);
  });
});

describe('lastTimeSets', () => {
  // newest first, as the history route answers; session 9 is today's
  const history = [log(9, 1, 85, 5), log(7, 2, 80, 7), log(7, 1, 80, 8), log(4, 3, 75, 8), log(4, 1, 75, 8)];

  it('takes the newest other session, by set number', () => {
    expect(lastTimeSets(history, 9).map((l) => [l.session_id, l.set_number])).toEqual([
      [7, 1],
      [7, 2],
    ]);
  });

  it('is empty when only today has logs', () => {
    expect(lastTimeSets([log(9, 1, 85, 5)], 9)).toEqual([]);
  });
});

describe('choosePrefill', () => {
  const lastTime = [log(7, 1, 80, 8), log(7, 2, 80, 7)];
  const earlier = { weight_kg: 82.5, reps: 6 };
  it.each([
    { name: 'same set of last time wins', set: 2, today: { weight_kg: 90, reps: 3 }, want: [80, 7, 'same-set'] },
    { name: "beyond last time: today's latest set", set: 3, today: { weight_kg: 85, reps: 5 }, want: [85, 5, 'today'] },
    { name: 'nothing today: the last log of before', set: 3, today: null, want: [82.5, 6, 'last-log'] },
  ])('$name', ({ set, today, want }) => {
    const p = choosePrefill(set, lastTime, today, earlier);
    expect([p.weight_kg, p.reps, p.source]).toEqual(want);
  });

  it('gives no values when nothing is known', () => {
    expect(choosePrefill(1, [], null, null).source).toBe('none');
  });
});

describe('implausible input', () => {
  it.each([
    { typed: 0.0001, want: 0 },
    { typed: 82.555, want: 82.56 },
    { typed: 61.75, want: 61.75 },
    { typed: 100.004, want: 100 },
  ])('rounds $typed kg to $want', ({ typed, want }) => {
    expect(roundKg(typed)).toBe(want);
  });

  it.each([
    { weight: 550, best: 100, typo: true },
    { weight: 120, best: 100, typo: false }, // exactly 20 % above is still believable
    { weight: 120.5, best: 100, typo: true },
    { weight: 550, best: 0, typo: false }, // nothing to compare with yet
  ])('$weight kg against a best of $best kg: asked $typo', ({ weight, best, typo }) => {
    expect(looksLikeTypo(weight, best)).toBe(typo);
  });

  it.each([
    { last: undefined, after: 0, left: 0 },
    { last: 10_000, after: 0, left: 1500 },
    { last: 10_000, after: 40, left: 1460 },
    { last: 10_000, after: 1499, left: 1 },
    { last: 10_000, after: 1500, left: 0 },
    { last: 10_000, after: -5000, left: 0 }, // the clock went back: never blocks for good
  ])('a log $after ms after the last is held back for $left ms more', ({ last, after, left }) => {
    expect(guardLeft(last, (last ?? 0) + after)).toBe(left);
  });
});

describe('cardModel', () => {
  const at = (d: number) => `2025-04-${String(d).padStart(2, '0')}T18:00:00Z`;
  const h = (id: number, session_id: number, set_number: number, weight_kg: number, reps: number, day: number) => ({
    id,
    session_id,
    exercise_id: 1,
    exercise_name: 'Bankdrücken',
    set_number,
    weight_kg,
    reps,
    note: '',
    logged_at: at(day),
  });
  // newest first; session 9 runs now, 7 was last time, 4 before
  const history = [h(6, 9, 1, 80, 8, 10), h(5, 7, 2, 80, 8, 7), h(4, 7, 1, 80, 8, 7), h(2, 4, 1, 100, 2, 3)];
  const exercise = { id: 1, weight_step_kg: 2.5 };
  const active = (hist = history) => ({
    session: { id: 9 },
    data: { 1: { history: hist, lastLog: { weight_kg: 80, reps: 8 } } },
  });

  it.each([
    {
      name: 'before the first set: last time and its hint',
      logs: [],
      want: { setNumber: 1, prefill: [80, 8, 'same-set'], hint: [82.5, 8], flags: [], bestKg: 100 },
    },
    {
      name: 'after one set today: set 2 of last time',
      logs: [{ set_number: 1, weight_kg: 80, reps: 8 }],
      want: { setNumber: 2, prefill: [80, 8, 'same-set'], hint: [82.5, 8], flags: [[false, false]], bestKg: 100 },
    },
    {
      name: "beyond last time: today's set, not called last time; a record today raises the best",
      logs: [
        { set_number: 1, weight_kg: 80, reps: 8 },
        { set_number: 2, weight_kg: 105, reps: 1 },
      ],
      want: {
        setNumber: 3,
        prefill: [105, 1, 'today'],
        hint: null,
        flags: [
          [false, false],
          [true, false],
        ],
        bestKg: 105,
      },
    },
  ])('$name', ({ logs, want }) => {
    const m = cardModel(active(), exercise, logs);
    expect({
      setNumber: m.setNumber,
      prefill: [m.prefill.weight_kg, m.prefill.reps, m.prefill.source],
      hint: m.hint && [m.hint.weight_kg, m.hint.reps],
      flags: m.flags.map((f) => [f.includes('weight'), f.includes('e1rm')]),
      bestKg: m.bestKg,
    }).toEqual(want);
    expect(m.lastTime.map((l) => l.id)).toEqual([4, 5]);
  });

  describe('with warm-ups', () => {
    const W = 'Aufwärmsatz';
    const w = (id: number, session_id: number, set_number: number, weight_kg: number, reps: number, day: number) => ({
      ...h(id, session_id, set_number, weight_kg, reps, day),
      note: W,
    });
    // Last time (session 7) two warm-ups took numbers 1 and 2; its working sets are 3 and 4.
    const warmHistory = [
      h(14, 7, 4, 82.5, 6, 7),
      h(13, 7, 3, 82.5, 8, 7),
      w(12, 7, 2, 60, 5, 7),
      w(11, 7, 1, 40, 8, 7),
      w(10, 5, 1, 200, 1, 5), // a heavy typo in a warm-up counts for nothing
    ];
    const today = [
      { set_number: 1, weight_kg: 40, reps: 8, note: W },
      { set_number: 2, weight_kg: 60, reps: 5, note: W },
    ];

    it("numbers working sets apart and prefills from last time's working sets", () => {
      const m = cardModel(active(warmHistory), exercise, today);
      expect({
        setNumber: m.setNumber,
        workingNumber: m.workingNumber,
        warmupNumber: m.warmupNumber,
        prefill: [m.prefill.weight_kg, m.prefill.reps, m.prefill.source],
        hint: m.hint && [m.hint.weight_kg, m.hint.reps, m.hint.kind],
        lastTime: m.lastTime.map((l) => l.id),
        bestKg: m.bestKg,
        firstWorkKg: m.firstWorkKg,
        flags: m.flags,
      }).toEqual({
        setNumber: 3,
        workingNumber: 1,
        warmupNumber: 3,
        prefill: [82.5, 8, 'same-set'],
        hint: [82.5, 9, 'reps'],
        lastTime: [13, 14],
        bestKg: 82.5,
        firstWorkKg: 82.5,
        flags: [[], []],
      });
    });

    it("never prefills from today's warm-up", () => {
      const m = cardModel(active(warmHistory), exercise, [
        ...today,
        { set_number: 3, weight_kg: 82.5, reps: 8, note: '' },
      ]);
      expect([m.workingNumber, m.prefill.weight_kg, m.prefill.reps, m.prefill.source]).toEqual([
        2,
        82.5,
        6,
        'same-set',
      ]);
      const only = cardModel({ session: { id: 9 }, data: {} }, exercise, today);
      expect([only.prefill.source, only.firstWorkKg]).toEqual(['none', 0]);
    });

    it('follows a plan for prefill and hint', () => {
      const plan = { min: 6, max: 8, rule: 'double' as const };
      const m = cardModel(active(warmHistory), exercise, today, plan);
      expect([m.prefill.weight_kg, m.prefill.reps, m.prefill.source, m.hint?.kind]).toEqual([82.5, 8, 'plan', 'reps']);
      const second = cardModel(
        active(warmHistory),
        exercise,
        [...today, { set_number: 3, weight_kg: 82.5, reps: 8 }],
        plan,
      );
      expect([second.prefill.weight_kg, second.prefill.reps]).toEqual([82.5, 7]);
      const top = cardModel(active([h(21, 7, 2, 82.5, 8, 7), h(20, 7, 1, 82.5, 8, 7)]), exercise, [], plan);
      expect([top.prefill.weight_kg, top.prefill.reps, top.hint?.kind]).toEqual([85, 6, 'weight']);
    });
  });

  it('puts a weight from history on the step (pounds converted), but not one typed today', () => {
    const pounds = [h(5, 7, 2, 83.91, 8, 7), h(4, 7, 1, 83.91, 8, 7)];
    const before = cardModel(active(pounds), exercise, []);
    expect([before.prefill.weight_kg, before.hint?.weight_kg]).toEqual([85, 87.5]);
    const typed = cardModel(active(pounds), exercise, [
      { set_number: 1, weight_kg: 83.91, reps: 8 },
      { set_number: 2, weight_kg: 81, reps: 8 },
    ]);
    expect([typed.prefill.weight_kg, typed.prefill.source]).toEqual([81, 'today']);
    const fine = cardModel(active(pounds), { id: 1, weight_step_kg: 0.25 }, []);
    expect(fine.prefill.weight_kg).toBe(84);
  });

  it.each([
    [83.91, 2.5, 85],
    [81.2, 2.5, 80],
    [20.41, 1.25, 20],
    [61.23, 2, 62],
    [49.9, 2.5, 50],
    [998.9, 5, 999],
    [60.5, 2.5, 60.5],
    [41.25, 2.5, 41.25],
    [50, 0, 50],
  ])('%d kg on a %d kg step is suggested as %d kg', (w, step, want) => {
    expect(suggestedWeight(w, step)).toBe(want);
  });

  it('rounds to the nearest step', () => {
    expect([roundToStep(83.91, 2.5), roundToStep(61.25, 2.5), roundToStep(0.3, 0.1)]).toEqual([85, 62.5, 0.3]);
  });

  it('without any history leaves the fields empty and falls back to the default step', () => {
    const m = cardModel({ session: { id: 9 }, data: {} }, { id: 1, weight_step_kg: 0 }, []);
    expect([m.prefill.source, m.hint, m.bestKg, m.stepKg]).toEqual(['none', null, 0, 2.5]);
  });
});

describe('stepWeight and stepReps', () => {
  it.each([
    { w: 80, step: 2.5, dir: 1 as const, want: 82.5 },
    { w: 0.3, step: 0.1, dir: 1 as const, want: 0.4 }, // 0.30000000000000004 + 0.1 must not show dust
    { w: 1, step: 2.5, dir: -1 as const, want: 0 },
    { w: 998, step: 2.5, dir: 1 as const, want: 999 },
    { w: 20, step: 1.25, dir: -1 as const, want: 18.75 },
  ])('$w ± $step', ({ w, step, dir, want }) => {
    expect(stepWeight(w, step, dir)).toBe(want);
  });

  it('keeps reps within 0…999', () => {
    expect([stepReps(0, -1), stepReps(8, 1), stepReps(999, 1)]).toEqual([0, 9, 999]);
  });
});

describe('progressionHint', () => {
  it.each([
    {
      name: 'all sets reached: one weight step more',
      last: [log(1, 1, 80, 8), log(1, 2, 80, 8), log(1, 3, 80, 8)],
      set: 2,
      want: { kind: 'weight', weight_kg: 82.5, reps: 8 },
    },
    {
      name: 'a set fell short: one rep more on that set',
      last: [log(1, 1, 80, 8), log(1, 2, 80, 8), log(1, 3, 80, 6)],
      set: 3,
      want: { kind: 'reps', weight_kg: 80, reps: 7 },
    },
    {
      name: 'a lighter later set is not reached either',
      last: [log(1, 1, 80, 8), log(1, 2, 70, 10)],
      set: 1,
      want: { kind: 'reps', weight_kg: 80, reps: 9 },
    },
    { name: 'no same set last time', last: [log(1, 1, 80, 8)], set: 2, want: null },
    { name: 'no last time', last: [], set: 1, want: null },
  ])('$name', ({ last, set, want }) => {
    expect(progressionHint(set, last, 2.5)).toEqual(want);
  });
});

describe('validateSet', () => {
  it.each([
    { w: 82.5, r: 8, want: null },
    { w: 0, r: 0, want: null },
    { w: null, r: 8, want: 'Gewicht bitte als Zahl eingeben, z. B. 82,5' },
    { w: 999.5, r: 8, want: 'Gewicht muss zwischen 0 und 999 kg liegen' },
    { w: 80, r: null, want: 'Wiederholungen bitte als ganze Zahl eingeben' },
    { w: 80, r: 1000, want: 'Wiederholungen müssen zwischen 0 und 999 liegen' },
  ])('$w / $r', ({ w, r, want }) => {
    expect(validateSet(w, r)).toBe(want);
  });
});

describe('splitOpenSessions', () => {
  it('resumes open sessions up to 12 hours old and offers older ones to be ended', () => {
    const now = Date.parse('2025-04-08T12:00:00Z');
    const list = [
      { id: 4, started_at: '2025-04-08T11:00:00Z' },
      { id: 3, started_at: '2025-04-08T10:00:00Z', ended_at: '2025-04-08T11:00:00Z' },
      { id: 2, started_at: '2025-04-08T00:00:00Z' }, // exactly 12 h: still fresh
      { id: 1, started_at: '2025-04-07T23:59:59Z' },
    ];
    const { fresh, forgotten } = splitOpenSessions(list, now);
    expect(fresh.map((s) => s.id)).toEqual([4, 2]);
    expect(forgotten.map((s) => s.id)).toEqual([1]);
  });
});
