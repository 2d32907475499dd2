import { describe, expect, it } from 'vitest';
import { groupLetter, linkWithNext, nextInGroup, restsAfter, unlink } from './supersets';

describe('supersets', () => {
  const order = [1, 2, 3, 4];

  it('link a card with the next one, and join groups that meet', () => {
    let g = linkWithNext([], order, 1);
    expect(g).toEqual([[1, 2]]);
    g = linkWithNext(g, order, 3);
    expect(g).toEqual([
      [1, 2],
      [3, 4],
    ]);
    expect(linkWithNext(g, order, 2)).toEqual([[1, 2, 3, 4]]);
    expect(linkWithNext(g, order, 4)).toBe(g); // the last card has no next one
  });

  it('go round their exercises, with the rest after the round', () => {
    const g = [[2, 3, 4]];
    expect([2, 3, 4, 1].map((id) => nextInGroup(g, id))).toEqual([3, 4, 2, null]);
    expect([2, 3, 4, 1].map((id) => restsAfter(g, id))).toEqual([false, false, true, true]);
    expect([1, 2].map((id) => groupLetter(g, id))).toEqual([null, 'A']);
  });

  it('fall apart when one of two leaves', () => {
    expect(unlink([[1, 2, 3]], 2)).toEqual([[1, 3]]);
    expect(unlink([[1, 2]], 2)).toEqual([]);
  });
});
