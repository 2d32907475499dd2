// The one way a screen loads what it shows: the value once it came, or the
// reason it did not; an answer that arrives after the screen moved on is dropped.
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../api/client';

export interface Load<T> {
  /** null while loading, and after a failure. */
  value: T | null;
  error: string | null;
  /** Loads again, keeping what is shown until the new answer. */
  reload: () => void;
}

export function useLoad<T>(load: () => Promise<T>, deps: readonly unknown[] = []): Load<T> {
  const [st, setSt] = useState<{ value: T | null; error: string | null }>({ value: null, error: null });
  const [reloads, setReloads] = useState(0);
  const seenReloads = useRef(reloads);
  useEffect(() => {
    let live = true;
    // A new subject (another page of the list) shows "loading"; a reload keeps the old value.
    if (seenReloads.current === reloads) setSt({ value: null, error: null });
    seenReloads.current = reloads;
    load().then(
      (value) => live && setSt({ value, error: null }),
      (e) => live && setSt({ value: null, error: errorText(e) }),
    );
    return () => {
      live = false;
    };
  }, [...deps, reloads]);
  return { ...st, reload: () => setReloads((n) => n + 1) };
}
