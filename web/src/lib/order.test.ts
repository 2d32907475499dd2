import { describe, expect, it } from 'vitest';
import { moveItem } from './order';

describe('moveItem', () => {
  it.each([
    { from: 0, to: 2, want: 'bcad' },
    { from: 3, to: 0, want: 'dabc' },
    { from: 1, to: 1, want: 'abcd' },
    { from: 2, to: 9, want: 'abdc' },
    { from: 7, to: 0, want: 'abcd' },
  ])('$from → $to', ({ from, to, want }) => {
    expect(moveItem([...'abcd'], from, to).join('')).toBe(want);
  });
});
