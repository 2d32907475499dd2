import { describe, expect, it } from 'vitest';
import { createStore } from './store';

describe('createStore', () => {
  it('tells every subscriber of each change, and no one after unsubscribing', () => {
    const s = createStore(1);
    const seen: number[] = [];
    const off = s.subscribe(() => seen.push(s.get()));
    // A listener that leaves while the others are told does not cut them short.
    const offSelf = s.subscribe(() => offSelf());
    const other: number[] = [];
    s.subscribe(() => other.push(s.get()));
    s.set(2);
    off();
    s.set(3);
    expect(seen).toEqual([2]);
    expect(other).toEqual([2, 3]);
    expect(s.get()).toBe(3);
  });
});
