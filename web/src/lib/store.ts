// The one shape of the app's shared state (the running session, the rest
// timer, the messages, the route): a value, a way to replace it, and a hook
// that re-renders its caller on every change.
import { useEffect, useState } from 'preact/hooks';

export interface Store<T> {
  get(): T;
  set(next: T): void;
  subscribe(fn: () => void): () => void;
}

export function createStore<T>(initial: T): Store<T> {
  let value = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => value,
    set: (next) => {
      value = next;
      for (const fn of [...listeners]) fn();
    },
    subscribe: (fn) => {
      listeners.add(fn);
      return () => {
        listeners.delete(fn);
      };
    },
  };
}

/**
 * The store's value, kept current: the contract of useSyncExternalStore
 * (subscribe, then read again) in Preact's own hooks. preact/compat has the
 * hook, but importing it changes how Preact treats every element.
 */
export function useStore<T>(store: Store<T>): T {
  const [, rerender] = useState(0);
  const rendered = store.get();
  useEffect(() => {
    const fn = () => rerender((n) => n + 1);
    const off = store.subscribe(fn);
    // Effects run after the first frame: a change before it would otherwise never show.
    if (store.get() !== rendered) fn();
    return off;
  }, [store]);
  return store.get();
}
