import { IDBFactory } from 'fake-indexeddb';
import { describe, expect, it } from 'vitest';
import { ApiError } from '../api/client';
import { browserCache, loadCached, memoryCache } from './cache';

describe('loadCached', () => {
  const away = () => Promise.reject(new ApiError(0, 'Server nicht erreichbar'));
  const cases = [
    {
      name: 'the server answers: fresh, and kept',
      first: true,
      then: () => Promise.resolve(['neu']),
      want: ['neu'],
      savedAt: null,
    },
    { name: 'the server is away: the kept copy with its time', first: true, then: away, want: ['alt'], savedAt: 1000 },
    { name: 'away and nothing kept: the failure', first: false, then: away, error: 'Server nicht erreichbar' },
    {
      name: 'a refusal is passed on, not hidden by the copy',
      first: true,
      then: () => Promise.reject(new ApiError(404, 'Set nicht gefunden')),
      error: 'Set nicht gefunden',
    },
  ];
  it.each(cases)('$name', async (c) => {
    for (const cache of [memoryCache(), browserCache(new IDBFactory())]) {
      if (c.first)
        await loadCached(
          cache,
          'sets',
          () => Promise.resolve(['alt']),
          () => 1000,
        );
      const got = loadCached(cache, 'sets', c.then, () => 2000);
      if (c.error) await expect(got).rejects.toThrow(c.error);
      else expect(await got).toEqual({ value: c.want, savedAt: c.savedAt });
    }
  });
});
