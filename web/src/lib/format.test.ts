import { describe, expect, it } from 'vitest';
import { formatClock, formatInput, formatKg, parseDbTime, parseDecimal, parseWholeNumber } from './format';

describe('parseDecimal', () => {
  it.each([
    ['82,5', 82.5],
    ['82.5', 82.5],
    [' 80 ', 80],
    ['0,25', 0.25],
    [',5', 0.5],
    ['100,', 100],
    ['', null],
    ['abc', null],
    ['-5', null],
    ['1.000,5', null],
    ['8,2,5', null],
    ['1e3', null],
  ])('%j → %j', (text, want) => {
    expect(parseDecimal(text)).toBe(want);
  });
});

describe('parseWholeNumber', () => {
  it.each([
    ['8', 8],
    [' 12 ', 12],
    ['8,5', null],
    ['-1', null],
    ['', null],
  ])('%j → %j', (text, want) => {
    expect(parseWholeNumber(text)).toBe(want);
  });
});

describe('number texts', () => {
  it('writes German commas, and input texts read back', () => {
    expect(formatKg(82.5)).toBe('82,5');
    expect(formatKg(1250)).toBe('1.250');
    expect(formatInput(1250.5)).toBe('1250,5');
    for (const n of [0, 1.25, 82.5, 999]) expect(parseDecimal(formatInput(n))).toBe(n);
  });

  it('formats rest clocks', () => {
    expect([formatClock(120), formatClock(65), formatClock(0), formatClock(-15)]).toEqual([
      '2:00',
      '1:05',
      '0:00',
      '−0:15',
    ]);
  });
});

describe('parseDbTime', () => {
  it('reads the database text as UTC', () => {
    expect(parseDbTime('2025-04-07 18:30:05').toISOString()).toBe('2025-04-07T18:30:05.000Z');
    expect(Number.isNaN(parseDbTime('gestern').getTime())).toBe(true);
  });
});
