// The app's one outbox, kept in IndexedDB, and a hook to watch it.
import { useEffect, useState } from 'preact/hooks';
import { api } from '../api/client';
import { KEYS, readJSON, writeJSON } from '../lib/storage';
import {
  type DeliveryLog,
  indexedDbStore,
  memoryStore,
  Outbox,
  type OutboxEvent,
  type OutboxItem,
  type OutboxStore,
} from '../lib/queue';

const eventListeners = new Set<(e: OutboxEvent) => void>();

export function onOutboxEvent(fn: (e: OutboxEvent) => void): () => void {
  eventListeners.add(fn);
  return () => eventListeners.delete(fn);
}

/**
 * IndexedDB, or memory where the browser refuses it (some private modes):
 * the sets are then still sent in order, they just do not outlive the tab.
 */
function browserStore(): OutboxStore {
  const memory = memoryStore();
  if (typeof indexedDB === 'undefined') return memory;
  const idb = indexedDbStore();
  let chosen: Promise<OutboxStore> | null = null;
  const pick = () =>
    (chosen ??= idb.all().then(
      () => idb,
      () => memory,
    ));
  return {
    all: async () => (await pick()).all(),
    add: async (item) => (await pick()).add(item),
    put: async (item) => (await pick()).put(item),
    remove: async (key) => (await pick()).remove(key),
  };
}

/** Shared by the tabs through localStorage; a handful of entries, the newest kept. */
const deliveries: DeliveryLog = {
  get: (local) => readJSON<Record<string, number>>(KEYS.deliveries, {})[String(local)],
  set: (local, server) => {
    const all = Object.entries(readJSON<Record<string, number>>(KEYS.deliveries, {})).slice(-19);
    writeJSON(KEYS.deliveries, Object.fromEntries([...all, [String(local), server]]));
  },
};

type Locks = { request: <T>(name: string, fn: () => Promise<T>) => Promise<T> };

/** One delivery at a time across the app's tabs (Web Locks need HTTPS; without them a tab only serialises its own). */
function deliveryLock<T>(fn: () => Promise<T>): Promise<T> {
  const locks = (globalThis.navigator as unknown as { locks?: Locks } | undefined)?.locks;
  return locks ? locks.request('ferlavo-delivery', fn) : fn();
}

export const outbox = new Outbox(
  browserStore(),
  {
    createLog: api.createLog,
    updateLog: api.updateLog,
    deleteLog: api.deleteLog,
    getSession: api.getSession,
    startSession: api.startSession,
    listSessions: api.listSessions,
    endSession: api.endSession,
    importDocument: api.importDocument,
  },
  { onEvent: (e) => eventListeners.forEach((fn) => fn(e)), lock: deliveryLock, deliveries },
);

/**
 * Loads the items of the last visit and starts sending them (state/sync
 * tries again later). Called once by the entry; resolves once the items are
 * loaded.
 */
export function startOutbox(): Promise<void> {
  return outbox
    .load()
    .catch(() => undefined)
    .then(() => {
      void outbox.flush();
    });
}

export interface OutboxView {
  waiting: OutboxItem[];
  rejected: OutboxItem[];
  lastError: string | null;
}

function view(): OutboxView {
  return { waiting: outbox.waiting(), rejected: outbox.rejected(), lastError: outbox.lastError };
}

export function useOutbox(): OutboxView {
  const [v, setV] = useState(view);
  useEffect(() => {
    setV(view());
    return outbox.subscribe(() => setV(view()));
  }, []);
  return v;
}
