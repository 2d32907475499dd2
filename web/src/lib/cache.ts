// The last copy of what the server answered, kept so that the app can start a
// training and show Verlauf and Statistik without a connection. Only reads go
// through here; a copy is used only when the server cannot be reached, and it
// always comes with the time it was saved, so a screen can say how old it is.
import { ApiError } from '../api/client';
import { objectStore } from './idb';

export interface Saved<T> {
  value: T;
  savedAt: number;
}

export interface ViewCache {
  get<T>(key: string): Promise<Saved<T> | null>;
  put<T>(key: string, value: T, savedAt: number): Promise<void>;
}

export interface Loaded<T> {
  value: T;
  /** null: fresh from the server; else when the shown copy was saved. */
  savedAt: number | null;
}

/**
 * Asks the server; on success keeps the answer, when the server is away
 * answers with the kept copy. A refusal (4xx) is passed on: an old copy would
 * hide a real change.
 */
export async function loadCached<T>(
  cache: ViewCache,
  key: string,
  fetch: () => Promise<T>,
  now: () => number = Date.now,
): Promise<Loaded<T>> {
  try {
    const value = await fetch();
    await cache.put(key, value, now()).catch(() => undefined);
    return { value, savedAt: null };
  } catch (e) {
    if (!(e instanceof ApiError) || !e.transient) throw e;
    const saved = await cache.get<T>(key).catch(() => null);
    if (!saved) throw e;
    return { value: saved.value, savedAt: saved.savedAt };
  }
}

export function memoryCache(): ViewCache {
  const rows = new Map<string, Saved<unknown>>();
  return {
    get: async <T>(key: string) => (rows.has(key) ? (structuredClone(rows.get(key)) as Saved<T>) : null),
    put: async (key, value, savedAt) => {
      rows.set(key, structuredClone({ value, savedAt }));
    },
  };
}

/** One IndexedDB object store, keyed by the view's name; memory where IndexedDB is refused. */
export function browserCache(factory: IDBFactory | undefined = globalThis.indexedDB): ViewCache {
  if (!factory) return memoryCache();
  const run = objectStore(factory, 'ferlavo-views', 'views');
  return {
    get: async <T>(key: string) => ((await run('readonly', (s) => s.get(key))) as Saved<T> | undefined) ?? null,
    put: async (key, value, savedAt) => {
      await run('readwrite', (s) => s.put({ value, savedAt }, key));
    },
  };
}
