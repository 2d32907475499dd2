// When the app takes a new version of itself. After an upgrade of the server the
// service worker tells the page; a page that failed to load one of its parts
// (a chunk of the old build the new server no longer has) reloads once.

/** A page this young has not been used yet: it may take the new app at once. */
export const FRESH_PAGE_MS = 15_000;

/** Within this time after a reload for a failed chunk, a second failure shows the error. */
export const CHUNK_RELOAD_GUARD_MS = 60_000;

export const CHUNK_RELOAD_KEY = 'ferlavo.chunkReload';

/** Reload at once, or offer the reload ("Neue Version – neu laden")? */
export function reloadAtOnce(loadedAt: number, now: number): boolean {
  return now - loadedAt < FRESH_PAGE_MS;
}

type Marks = Pick<Storage, 'getItem' | 'setItem'>;

/**
 * Whether a failed chunk may reload the page: once, and not again within
 * the guard time, so a chunk that fails for good shows the error page
 * instead of a reload loop. Records the reload when it allows one.
 */
export function chunkReloadAllowed(marks: Marks | undefined, now: number): boolean {
  if (!marks) return false;
  try {
    const last = Number(marks.getItem(CHUNK_RELOAD_KEY));
    if (Number.isFinite(last) && last > 0 && now - last >= 0 && now - last < CHUNK_RELOAD_GUARD_MS) return false;
    marks.setItem(CHUNK_RELOAD_KEY, String(now));
    return true;
  } catch {
    // no storage to remember the reload in: no reload, no loop
    return false;
  }
}
