import { describe, expect, it } from 'vitest';
import { DEFAULT_PLATES, DEFAULT_PLATES_LB } from './plates';
import { DEFAULT_RAMP, isWarmup, parseRamp, rampText, warmupExtra, warmupRamp } from './warmup';

describe('warmupExtra', () => {
  it.each([
    ['Aufwärmsatz', ''],
    ['Aufwärmsatz; RPE 8', 'RPE 8'],
    [' Aufwärmsatz ; bis Versagen ', 'bis Versagen'],
  ])('%j → %j', (note, want) => {
    expect(warmupExtra(note)).toBe(want);
  });
});

describe('isWarmup', () => {
  it.each([
    ['Aufwärmsatz', true],
    ['  Aufwärmsatz  ', true],
    ['Aufwärmsatz; RPE 8', true],
    ['', false],
    ['RPE 8; Aufwärmsatz', false],
    ['aufwärmsatz', false],
    [undefined, false],
  ])('%j → %j', (note, want) => {
    expect(isWarmup(note)).toBe(want);
  });
});

const only = (weights: number[], pairs = 2) => weights.map((weightKg) => ({ weightKg, pairs }));
const shown = (r: ReturnType<typeof warmupRamp>) => r.map((s) => `${s.weight}×${s.reps}${s.barOnly ? ' Stange' : ''}`);

describe('warmupRamp', () => {
  it.each([
    {
      name: '100 kg: 40/60/80 % on the standard plates',
      work: 100,
      bar: 20,
      plates: DEFAULT_PLATES,
      want: ['40×8', '60×5', '80×3'],
    },
    {
      name: '82,5 kg: each step rounded down to what loads',
      work: 82.5,
      bar: 20,
      plates: DEFAULT_PLATES,
      want: ['32.5×8', '47.5×5', '65×3'],
    },
    {
      name: '40 kg: the bar for the first step, which is lighter than it',
      work: 40,
      bar: 20,
      plates: DEFAULT_PLATES,
      want: ['20×8 Stange', '22.5×5', '30×3'],
    },
    {
      name: '25 kg: two steps under the bar make one bar set',
      work: 25,
      bar: 20,
      plates: DEFAULT_PLATES,
      want: ['20×8 Stange'],
    },
    {
      name: 'working weight below the bar: nothing to warm up with',
      work: 15,
      bar: 20,
      plates: DEFAULT_PLATES,
      want: [],
    },
    { name: 'working weight the bar itself', work: 20, bar: 20, plates: DEFAULT_PLATES, want: [] },
    {
      name: 'only 10 kg plates: down to the next 20 kg',
      work: 100,
      bar: 20,
      plates: only([10], 4),
      want: ['40×8', '60×5', '80×3'],
    },
    {
      name: 'only 20 kg plates: 60 % and 80 % both come to 60 kg once',
      work: 100,
      bar: 20,
      plates: only([20], 3),
      want: ['20×8 Stange', '60×5'],
    },
    { name: 'a 15 kg bar', work: 60, bar: 15, plates: DEFAULT_PLATES, want: ['22.5×8', '35×5', '47.5×3'] },
    {
      name: '225 lb on pound plates and the 45 lb bar',
      work: 225,
      bar: 45,
      plates: DEFAULT_PLATES_LB,
      want: ['90×8', '135×5', '180×3'],
    },
    {
      name: '95 lb: 40 % is under the bar, 57 lb loads as 55',
      work: 95,
      bar: 45,
      plates: DEFAULT_PLATES_LB,
      want: ['45×8 Stange', '55×5', '75×3'],
    },
    { name: '40 lb below the 45 lb bar', work: 40, bar: 45, plates: DEFAULT_PLATES_LB, want: [] },
  ])('$name', ({ work, bar, plates, want }) => {
    expect(shown(warmupRamp(work, DEFAULT_RAMP, bar, plates))).toEqual(want);
  });

  it('takes the steps in order of their share, whatever order they are set in', () => {
    const steps = [
      { pct: 75, reps: 2 },
      { pct: 50, reps: 5 },
    ];
    expect(shown(warmupRamp(100, steps, 20, DEFAULT_PLATES))).toEqual(['50×5', '75×2']);
  });
});

describe('parseRamp', () => {
  it.each([
    ['40 × 8, 60 × 5, 80 × 3', DEFAULT_RAMP],
    ['60x5;40 x 8', [DEFAULT_RAMP[0], DEFAULT_RAMP[1]]],
    ['50 % × 5', [{ pct: 50, reps: 5 }]],
    ['', null],
    ['40 × 8, 100 × 1', null],
    ['vierzig × 8', null],
  ])('%j', (text, want) => {
    expect(parseRamp(text)).toEqual(want);
  });

  it('reads back what it writes', () => {
    expect(parseRamp(rampText(DEFAULT_RAMP))).toEqual(DEFAULT_RAMP);
  });
});
