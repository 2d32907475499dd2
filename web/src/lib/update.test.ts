import { describe, expect, it } from 'vitest';
import { CHUNK_RELOAD_GUARD_MS, CHUNK_RELOAD_KEY, FRESH_PAGE_MS, chunkReloadAllowed, reloadAtOnce } from './update';

function marks(initial: Record<string, string> = {}) {
  const m = new Map(Object.entries(initial));
  return {
    getItem: (k: string) => m.get(k) ?? null,
    setItem: (k: string, v: string) => void m.set(k, v),
    map: m,
  };
}

describe('chunkReloadAllowed', () => {
  it('allows one reload, then none within the guard time, then one again', () => {
    const s = marks();
    const t0 = 1_000_000;
    expect(chunkReloadAllowed(s, t0)).toBe(true);
    expect(s.map.get(CHUNK_RELOAD_KEY)).toBe(String(t0));
    // The reloaded page fails again: the error page, not a loop.
    expect(chunkReloadAllowed(s, t0 + 2_000)).toBe(false);
    expect(chunkReloadAllowed(s, t0 + CHUNK_RELOAD_GUARD_MS - 1)).toBe(false);
    expect(chunkReloadAllowed(s, t0 + CHUNK_RELOAD_GUARD_MS)).toBe(true);
  });

  it.each([
    ['garbage', 'abc', true],
    ['a mark from the future (clock set back)', String(5_000_000), true],
    ['zero', '0', true],
  ])('a stored mark of %s', (_name, stored, allowed) => {
    expect(chunkReloadAllowed(marks({ [CHUNK_RELOAD_KEY]: stored }), 1_000_000)).toBe(allowed);
  });

  it('never reloads where nothing can be remembered', () => {
    expect(chunkReloadAllowed(undefined, 1)).toBe(false);
    const broken = {
      getItem: () => null,
      setItem: () => {
        throw new Error('QuotaExceededError');
      },
    };
    expect(chunkReloadAllowed(broken, 1)).toBe(false);
  });
});

describe('reloadAtOnce', () => {
  it('takes the new app on a fresh page and offers it on a page in use', () => {
    expect(reloadAtOnce(0, 0)).toBe(true);
    expect(reloadAtOnce(0, FRESH_PAGE_MS - 1)).toBe(true);
    expect(reloadAtOnce(0, FRESH_PAGE_MS)).toBe(false);
  });
});
