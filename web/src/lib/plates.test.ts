import { describe, expect, it } from 'vitest';
import { DEFAULT_PLATES, loadBar } from './plates';

describe('loadBar', () => {
  it.each([
    { name: 'exact with standard plates', target: 100, bar: 20, stock: DEFAULT_PLATES, side: [25, 15], total: 100 },
    { name: 'small plates', target: 62.5, bar: 20, stock: DEFAULT_PLATES, side: [20, 1.25], total: 62.5 },
    { name: 'bar alone', target: 20, bar: 20, stock: DEFAULT_PLATES, side: [], total: 20 },
    { name: 'below the bar', target: 15, bar: 20, stock: DEFAULT_PLATES, side: [], total: 20 },
    {
      name: 'greedy would fail: 15 first leaves 5 that is not there',
      target: 60,
      bar: 20,
      stock: [
        { weightKg: 15, pairs: 1 },
        { weightKg: 10, pairs: 2 },
      ],
      side: [10, 10],
      total: 60,
    },
    {
      name: 'not reachable: closest from below',
      target: 103,
      bar: 20,
      stock: DEFAULT_PLATES,
      side: [25, 15, 1.25],
      total: 102.5,
    },
    {
      name: 'stock runs out',
      target: 300,
      bar: 20,
      stock: [{ weightKg: 20, pairs: 2 }],
      side: [20, 20],
      total: 100,
    },
  ])('$name', ({ target, bar, stock, side, total }) => {
    const r = loadBar(target, bar, stock);
    expect(r.perSide).toEqual(side);
    expect(r.totalKg).toBe(total);
    expect(r.missingKg).toBe(Math.max(0, Math.round((target - total) * 1000) / 1000));
  });
});
