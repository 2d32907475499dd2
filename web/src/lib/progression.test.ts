import { describe, expect, it } from 'vitest';
import { type Plan, planTarget, targetReps, validPlan } from './progression';

const double: Plan = { min: 8, max: 12, rule: 'double' };
const linear: Plan = { min: 5, max: 5, rule: 'linear' };
const s = (weight_kg: number, ...reps: number[]) => reps.map((r) => ({ weight_kg, reps: r }));
const show = (t: ReturnType<typeof planTarget>) => `${t.kind} ${t.weight_kg}×${t.reps.join('/')}`;

describe('planTarget', () => {
  it.each([
    { name: 'no session yet: start at the bottom', plan: double, sessions: [], want: 'start 0×8' },
    { name: 'double: one rep more per set', plan: double, sessions: [s(80, 10, 9, 8)], want: 'reps 80×11/10/9' },
    {
      name: 'double: a set at the top stays there',
      plan: double,
      sessions: [s(80, 12, 11, 10)],
      want: 'reps 80×12/12/11',
    },
    {
      name: 'double: every set at the top → one step, back to the bottom',
      plan: double,
      sessions: [s(80, 12, 12, 12)],
      want: 'weight 82.5×8',
    },
    {
      name: 'double: a miss below the bottom still asks one rep more',
      plan: double,
      sessions: [s(82.5, 8, 7, 6)],
      want: 'reps 82.5×9/8/7',
    },
    {
      name: 'double: three sessions in a row below the bottom → 10 % less',
      plan: double,
      sessions: [s(82.5, 8, 7, 6), s(82.5, 8, 7, 7), s(82.5, 7, 7, 6)],
      want: 'deload 72.5×8',
    },
    {
      name: 'two misses and a hit are no deload',
      plan: double,
      sessions: [s(82.5, 8, 7, 6), s(82.5, 8, 7, 7), s(82.5, 8, 8, 8)],
      want: 'reps 82.5×9/8/7',
    },
    { name: 'linear: hit the bottom → one step', plan: linear, sessions: [s(100, 5, 5, 5)], want: 'weight 102.5×5' },
    { name: 'linear: missed → the same weight', plan: linear, sessions: [s(100, 5, 4, 3)], want: 'repeat 100×5' },
    {
      name: 'linear: the third miss → 10 % less, down to the step',
      plan: linear,
      sessions: [s(105, 5, 4, 3), s(105, 5, 4, 4), s(105, 4, 4, 4), s(100, 5, 5, 5)],
      want: 'deload 92.5×5',
    },
    {
      name: 'the heaviest working set is the weight',
      plan: linear,
      sessions: [[...s(100, 5), ...s(90, 5)]],
      want: 'weight 102.5×5',
    },
  ])('$name', ({ plan, sessions, want }) => {
    expect(show(planTarget(plan, sessions, 2.5))).toBe(want);
  });

  it('over a run of sessions: reps climb to the top, the weight steps up, three misses deload', () => {
    // The lifter does what the plan asks, until 85 kg stalls at 7, 6, 6.
    const done: { weight_kg: number; reps: number }[][] = [s(80, 8, 8, 8)];
    const asked: string[] = [];
    for (let i = 0; i < 8; i++) {
      const t = planTarget(double, [...done].reverse(), 2.5);
      asked.push(show(t));
      const stalled = t.weight_kg >= 85;
      done.push(
        stalled ? s(t.weight_kg, 7, 6, 6) : [1, 2, 3].map((n) => ({ weight_kg: t.weight_kg, reps: targetReps(t, n) })),
      );
    }
    expect(asked).toEqual([
      'reps 80×9/9/9',
      'reps 80×10/10/10',
      'reps 80×11/11/11',
      'reps 80×12/12/12',
      'weight 82.5×8',
      'reps 82.5×9/9/9',
      'reps 82.5×10/10/10',
      'reps 82.5×11/11/11',
    ]);
    const stall = [s(85, 7, 6, 6), s(85, 7, 6, 6), s(85, 7, 6, 6), s(82.5, 12, 12, 12)];
    expect(show(planTarget(double, stall.slice(3), 2.5))).toBe('weight 85×8');
    expect(show(planTarget(double, stall.slice(1), 2.5))).toBe('reps 85×8/7/7');
    expect(show(planTarget(double, stall, 2.5))).toBe('deload 75×8');
  });

  it('gives sets beyond last time the last entry', () => {
    const t = planTarget(double, [s(80, 10, 9)], 2.5);
    expect([1, 2, 3, 4].map((n) => targetReps(t, n))).toEqual([11, 10, 10, 10]);
  });
});

describe('validPlan', () => {
  it.each([
    [{ min: 8, max: 12, rule: 'double' }, true],
    [{ min: 5, max: 5, rule: 'linear' }, true],
    [{ min: 12, max: 8, rule: 'double' }, false],
    [{ min: 0, max: 8, rule: 'double' }, false],
    [{ min: 8.5, max: 12, rule: 'double' }, false],
    [{ min: 8, max: 12, rule: 'wave' }, false],
  ])('%j → %j', (p, want) => {
    expect(validPlan(p as Plan)).toBe(want);
  });
});
