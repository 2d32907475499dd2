import { afterEach, describe, expect, it } from 'vitest';
import { formatSet, formatVolume, formatWeight, inputWeight, readWeight, volumeText } from './format';
import { fromUnit, loadableInUnit, setUnit, stepInUnit, toUnit } from './units';

afterEach(() => setUnit('kg'));

describe('kg and lb', () => {
  it.each([
    // typed in lb → stored kg (0,01 kg) → shown in lb again
    { lb: 185, kg: 83.91 },
    { lb: 225, kg: 102.06 },
    { lb: 45, kg: 20.41 },
    { lb: 2.5, kg: 1.13 },
    { lb: 0, kg: 0 },
  ])('$lb lb ↔ $kg kg', ({ lb, kg }) => {
    expect(fromUnit(lb, 'lb')).toBe(kg);
    expect(toUnit(kg, 'lb')).toBe(lb);
  });

  it.each([
    { kg: 100, lb: 220.5 },
    { kg: 20, lb: 44.1 },
    { kg: 82.5, lb: 181.9 },
  ])('$kg kg shows as $lb lb', ({ kg, lb }) => {
    expect(toUnit(kg, 'lb')).toBe(lb);
  });

  it('leaves kilograms as they are, to 0,01 kg', () => {
    expect(toUnit(82.5, 'kg')).toBe(82.5);
    expect(fromUnit(82.555, 'kg')).toBe(82.56);
  });

  it.each([
    { kg: 2.5, lb: 5 },
    { kg: 1.25, lb: 2.5 },
    { kg: 5, lb: 10 },
    { kg: 0.5, lb: 1 },
  ])('a step of $kg kg is $lb lb', ({ kg, lb }) => {
    expect(stepInUnit(kg, 'lb')).toBe(lb);
    expect(stepInUnit(kg, 'kg')).toBe(kg);
  });

  it('makes every weight text follow the setting', () => {
    expect([formatWeight(83.91), formatSet(102.06, 5), inputWeight(83.91), formatVolume(1000)]).toEqual([
      '83,91 kg',
      '102,06 kg × 5',
      '83,91',
      '1.000',
    ]);
    setUnit('lb');
    expect([formatWeight(83.91), formatSet(102.06, 5), inputWeight(83.91), volumeText(1000)]).toEqual([
      '185 lb',
      '225 lb × 5',
      '185',
      '2.205 lb',
    ]);
    expect(readWeight('185')).toBe(83.91);
    expect(readWeight('202,5')).toBe(91.85);
    expect(readWeight('zwölf')).toBeNull();
  });
});

describe('loadableInUnit', () => {
  it.each([
    { kg: 102.5, step: 2.5, unit: 'lb' as const, want: 225 },
    { kg: 100, step: 2.5, unit: 'lb' as const, want: 220 },
    { kg: 102.06, step: 2.5, unit: 'lb' as const, want: 225 },
    { kg: 20.41, step: 1.25, unit: 'lb' as const, want: 45 },
    { kg: 83.91, step: 2.5, unit: 'kg' as const, want: 83.91 },
  ])('$kg kg prefills $want $unit', ({ kg, step, unit, want }) => {
    expect(loadableInUnit(kg, step, unit)).toBe(want);
  });
});
