// The outbox: every change to logged sets is written here first and sent to
// the server in order, one at a time. When the server cannot be reached the
// items stay (in IndexedDB in the browser) and are sent when it is back, with
// the set numbers they were given, so nothing typed at the gym is lost.
//
// A session started without a connection gets a local id below zero and is
// the device's until it is delivered: its start, sets and end wait here with
// the device's times and go to the server as one import document (lib/delivery).
// Once the server holds it, every item still waiting for the local id is
// moved to the real one before it is sent.
import { ApiError } from '../api/client';
import { objectStore } from './idb';
import type {
  CreateLogRequest,
  DocExercise,
  ExchangeDocument,
  ImportResult,
  Session,
  SessionLog,
  UpdateLogRequest,
} from '../api/types';
import { deliveryDocument } from './delivery';
import type { Frozen, OutboxItem, OutboxOp } from './outbox-items';

// The items' types live apart so that the delivery, which reads them, need not import the outbox.
export type { Frozen, OutboxItem, OutboxOp, SetRef } from './outbox-items';

export interface OutboxStore {
  /** All items, ascending by key. */
  all(): Promise<OutboxItem[]>;
  /** Stores a new item and returns its key. */
  add(item: Omit<OutboxItem, 'key'>): Promise<number>;
  put(item: OutboxItem): Promise<void>;
  remove(key: number): Promise<void>;
}

export interface OutboxSender {
  createLog(sessionId: number, body: CreateLogRequest): Promise<SessionLog>;
  updateLog(sessionId: number, logId: number, body: UpdateLogRequest): Promise<SessionLog>;
  deleteLog(sessionId: number, logId: number): Promise<void>;
  getSession(sessionId: number): Promise<Session>;
  startSession(setId: number): Promise<Session>;
  listSessions(limit: number, offset: number): Promise<Session[]>;
  endSession(sessionId: number, note: string): Promise<Session>;
  importDocument(doc: ExchangeDocument): Promise<ImportResult>;
}

export type OutboxEvent =
  | { type: 'started'; item: OutboxItem; session: Session }
  | { type: 'created'; item: OutboxItem; log: SessionLog }
  | { type: 'updated'; item: OutboxItem; log: SessionLog }
  | { type: 'deleted'; item: OutboxItem }
  | { type: 'ended'; item: OutboxItem; session: Session }
  /** A training started offline is on the server now, under `sessionId` (with it as read back, when that worked). */
  | { type: 'delivered'; item: OutboxItem; sessionId: number; session?: Session }
  | { type: 'rejected'; item: OutboxItem; message: string };

export interface OutboxOptions {
  /** Runs fn after ms; returns a cancel function. */
  schedule?: (fn: () => void, ms: number) => () => void;
  now?: () => number;
  onEvent?: (e: OutboxEvent) => void;
  /**
   * Runs fn while no other tab of the app runs a delivery (Web Locks in the
   * browser); a delivery reads the stored items afresh inside it.
   */
  lock?: <T>(fn: () => Promise<T>) => Promise<T>;
  /** Local session ids and the server ids their deliveries got, shared by the tabs. */
  deliveries?: DeliveryLog;
}

export interface DeliveryLog {
  get(localId: number): number | undefined;
  set(localId: number, serverId: number): void;
}

export function memoryDeliveries(): DeliveryLog {
  const m = new Map<number, number>();
  return { get: (k) => m.get(k), set: (k, v) => void m.set(k, v) };
}

/** A session started without a connection has an id below zero until the server made it. */
export function isLocalSession(sessionId: number): boolean {
  return sessionId < 0;
}

/** The server's reason for a refusal, as the user reads it. */
export function refusalText(item: OutboxItem): string {
  // The server's classifying code word ("UNIQUE_VIOLATION: …") is not for the user.
  return (item.error ?? '').replace(/^[A-Z][A-Z_]+: /, '');
}

/** How far the device's clock may be off the server's when a lost start is looked for. */
const CLOCK_SKEW_MS = 5 * 60_000;

/** The changes that wait, as the lifter counts them: sets and their corrections, not starts and ends. */
export function waitingChanges(items: readonly OutboxItem[], sessionId?: number): number {
  return items.filter(
    (i) => i.kind !== 'start' && i.kind !== 'end' && (sessionId === undefined || i.sessionId === sessionId),
  ).length;
}

/** Waits between attempts while the server is away: quick at first, then every 10 s. */
export const RETRY_DELAYS_MS = [1000, 2000, 4000, 8000, 10000];

export class Outbox {
  private items: OutboxItem[] = [];
  private listeners = new Set<() => void>();
  private flushing: Promise<void> | null = null;
  private again = false;
  private attempt = 0;
  private cancelRetry: (() => void) | null = null;
  private inFlight: number | null = null;
  private readonly schedule: (fn: () => void, ms: number) => () => void;
  private readonly now: () => number;
  private readonly lock: <T>(fn: () => Promise<T>) => Promise<T>;
  private readonly deliveries: DeliveryLog;
  /** The reason of the last failed attempt while items wait; null when all went out. */
  lastError: string | null = null;

  constructor(
    private readonly store: OutboxStore,
    private readonly sender: OutboxSender,
    private readonly opts: OutboxOptions = {},
  ) {
    this.schedule =
      opts.schedule ??
      ((fn, ms) => {
        const t = setTimeout(fn, ms);
        return () => clearTimeout(t);
      });
    this.now = opts.now ?? Date.now;
    this.lock = opts.lock ?? ((fn) => fn());
    this.deliveries = opts.deliveries ?? memoryDeliveries();
  }

  async load(): Promise<void> {
    this.items = await this.store.all();
    await this.adoptDelivered();
    this.notify();
  }

  /**
   * Items of a training that another tab delivered meanwhile move to its
   * server id; those that went with its document are gone from the store.
   */
  private async adoptDelivered() {
    const starts = new Set(this.items.filter((i) => i.kind === 'start').map((i) => i.sessionId));
    for (const i of this.items) {
      if (!isLocalSession(i.sessionId) || starts.has(i.sessionId)) continue;
      const id = this.deliveries.get(i.sessionId);
      if (id === undefined) continue;
      const moved = { ...i, sessionId: id } as OutboxItem;
      this.items = this.items.map((x) => (x.key === i.key ? moved : x));
      await this.store.put(moved);
    }
  }

  /** The session id an item's session goes by now: the server's, once its delivery was answered. */
  serverIdOf(sessionId: number): number {
    return isLocalSession(sessionId) ? (this.deliveries.get(sessionId) ?? sessionId) : sessionId;
  }

  /** Whether the set waits in a document already on its way (it cannot change any more). */
  private frozenKey(key: number): boolean {
    return this.items.some((i) => i.kind === 'start' && i.frozen?.keys.includes(key));
  }

  /**
   * Deletes a shown set: a waiting one is dropped; one delivered, or on its
   * way in a document, is deleted on the server after it.
   */
  async deleteShown(sessionId: number, l: ShownLog): Promise<void> {
    if (l.pendingKey !== undefined && !this.frozenKey(l.pendingKey)) return this.discard(l.pendingKey);
    const target = { exercise_id: l.exercise_id, set_number: l.set_number };
    if (l.id !== undefined) await this.enqueue({ kind: 'delete', sessionId, logId: l.id });
    else await this.enqueue({ kind: 'delete', sessionId, logId: 0, target });
  }

  /** Corrects a shown set, the same way round. */
  async correctShown(sessionId: number, l: ShownLog, body: Required<UpdateLogRequest>): Promise<void> {
    if (l.pendingKey !== undefined && !this.frozenKey(l.pendingKey)) return this.editCreate(l.pendingKey, body);
    const target = { exercise_id: l.exercise_id, set_number: l.set_number };
    if (l.id !== undefined) await this.enqueue({ kind: 'update', sessionId, logId: l.id, body });
    else await this.enqueue({ kind: 'update', sessionId, logId: 0, body, target });
  }

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  /** Items still to be sent, in send order (discarded ones are no longer shown). */
  waiting(): OutboxItem[] {
    return this.items.filter((i) => !i.error && !i.discarded);
  }

  /** Items the server refused, kept until the user discards them. */
  rejected(): OutboxItem[] {
    return this.items.filter((i) => i.error !== undefined);
  }

  /** A fresh local id for a session started without the server. */
  localSessionId(): number {
    const lowest = Math.min(0, ...this.items.map((i) => i.sessionId));
    return Math.min(lowest - 1, -Math.floor(this.now()));
  }

  /** Sends a set refused for its number again under another number. */
  async retryAs(key: number, setNumber: number): Promise<void> {
    const item = this.items.find((i) => i.key === key);
    if (!item || item.kind !== 'create') return;
    const { error: _e, reason: _r, ...rest } = item;
    await this.replace({ ...rest, body: { ...item.body, set_number: setNumber } });
    void this.flush();
  }

  /** Tries a refused start again with another set; the sets behind it follow. */
  async retryStart(key: number, setId: number, setName: string, exercises?: DocExercise[]): Promise<void> {
    const item = this.items.find((i) => i.key === key);
    if (!item || item.kind !== 'start') return;
    // The refusal was an answer: nothing was made, nothing to look for.
    // A refused document wrote nothing either: it is put together again.
    const { error: _e, reason: _r, sentAt: _s, frozen: _f, ...rest } = item;
    await this.replace({ ...rest, setId, setName, ...(exercises ? { exercises } : {}) });
    void this.flush();
  }

  /**
   * Moves refused new sets (their session was ended meanwhile) into a new
   * session of the given set, numbered from 1 per exercise in their order.
   */
  async moveToNewSession(keys: readonly number[], setId: number, setName: string): Promise<number> {
    const moving = this.items.filter(
      (i): i is Extract<OutboxItem, { kind: 'create' }> => keys.includes(i.key) && i.kind === 'create',
    );
    const sessionId = this.localSessionId();
    await this.enqueueQuiet({ kind: 'start', sessionId, setId, setName });
    const numbers = new Map<number, number>();
    for (const m of moving) {
      const n = (numbers.get(m.body.exercise_id) ?? 0) + 1;
      numbers.set(m.body.exercise_id, n);
      await this.enqueueQuiet({ kind: 'create', sessionId, body: { ...m.body, set_number: n } });
    }
    for (const m of moving) await this.dropItem(m.key);
    this.notify();
    void this.flush();
    return sessionId;
  }

  /** Drops a refused start together with every item waiting for its session. */
  async discardSession(sessionId: number): Promise<void> {
    for (const i of this.items.filter((x) => x.sessionId === sessionId)) await this.dropItem(i.key);
    this.notify();
  }

  async enqueue(op: OutboxOp): Promise<OutboxItem> {
    // A training delivered by another tab meanwhile goes on under its server id.
    if (isLocalSession(op.sessionId) && !this.items.some((i) => i.kind === 'start' && i.sessionId === op.sessionId)) {
      op = { ...op, sessionId: this.serverIdOf(op.sessionId) };
    }
    const item = await this.enqueueQuiet(op);
    this.notify();
    void this.flush();
    return item;
  }

  private async enqueueQuiet(op: OutboxOp): Promise<OutboxItem> {
    const draft = { ...op, queuedAt: this.now() };
    const key = await this.store.add(draft);
    const item = { ...draft, key } as OutboxItem;
    // A delivery may have read the store afresh meanwhile and found it there.
    if (!this.items.some((i) => i.key === key)) this.items.push(item);
    this.items.sort((a, b) => a.key - b.key);
    return item;
  }

  private async dropItem(key: number) {
    await this.store.remove(key);
    this.items = this.items.filter((i) => i.key !== key);
  }

  /** Changes a logged set that has not reached the server yet. */
  async editCreate(key: number, patch: Partial<Omit<CreateLogRequest, 'exercise_id' | 'set_number'>>) {
    const item = this.items.find((i) => i.key === key);
    if (!item || item.kind !== 'create' || this.frozenKey(key)) return;
    const next: OutboxItem = { ...item, body: { ...item.body, ...patch } };
    await this.replace(next);
    void this.flush();
  }

  /** Drops an item; one that is on its way is undone once the server has it. */
  async discard(key: number): Promise<void> {
    const item = this.items.find((i) => i.key === key);
    if (!item || this.frozenKey(key)) return;
    if (this.inFlight === key) {
      await this.replace({ ...item, discarded: true });
      return;
    }
    await this.store.remove(key);
    this.items = this.items.filter((i) => i.key !== key);
    this.notify();
  }

  /** Sends the waiting items in order; returns when none is left or the server is away. */
  flush(): Promise<void> {
    if (this.flushing) {
      this.again = true;
      return this.flushing;
    }
    this.cancelRetry?.();
    this.cancelRetry = null;
    this.flushing = (async () => {
      do {
        this.again = false;
        await this.drain();
      } while (this.again && this.cancelRetry === null);
    })().finally(() => {
      this.flushing = null;
    });
    return this.flushing;
  }

  private async drain(): Promise<void> {
    for (;;) {
      // Items of a session the server has not made yet wait behind its start.
      const item = this.items.find((i) => !i.error && (i.kind === 'start' || !isLocalSession(i.sessionId)));
      if (!item) {
        this.attempt = 0;
        this.lastError = null;
        this.notify();
        return;
      }
      this.inFlight = item.key;
      let outcome: 'done' | 'retry';
      try {
        outcome = await this.send(item);
      } finally {
        this.inFlight = null;
      }
      if (outcome === 'retry') {
        const delay = RETRY_DELAYS_MS[Math.min(this.attempt, RETRY_DELAYS_MS.length - 1)]!;
        this.attempt++;
        this.cancelRetry = this.schedule(() => {
          this.cancelRetry = null;
          void this.flush();
        }, delay);
        this.notify();
        return;
      }
      this.attempt = 0;
    }
  }

  private async send(item: OutboxItem): Promise<'done' | 'retry'> {
    try {
      switch (item.kind) {
        case 'start': {
          if (item.startedAt !== undefined) return await this.deliver(item);
          const made = item.sentAt === undefined ? undefined : await this.startMadeBefore(item);
          if (!made) await this.replace({ ...item, sentAt: this.now() });
          const session = made ?? (await this.sender.startSession(item.setId));
          await this.afterStart(item, session);
          return 'done';
        }
        case 'create': {
          const log = await this.sender.createLog(item.sessionId, item.body);
          await this.afterCreate(item, log);
          return 'done';
        }
        case 'update': {
          const logId = await this.logIdOf(item);
          if (logId === null) throw new ApiError(404, 'Log nicht gefunden');
          const log = await this.sender.updateLog(item.sessionId, logId, item.body);
          await this.finish(item, { type: 'updated', item: { ...item, logId }, log });
          return 'done';
        }
        case 'delete': {
          const logId = await this.logIdOf(item);
          if (logId !== null) await this.sender.deleteLog(item.sessionId, logId);
          await this.finish(item, { type: 'deleted', item: { ...item, logId: logId ?? 0 } });
          return 'done';
        }
        case 'end': {
          const session = await this.sender.endSession(item.sessionId, item.note);
          await this.finish(item, { type: 'ended', item, session });
          return 'done';
        }
      }
    } catch (e) {
      const err = e instanceof ApiError ? e : new ApiError(0, e instanceof Error ? e.message : String(e));
      if (err.transient) {
        this.lastError = err.message;
        return 'retry';
      }
      if (item.kind === 'create' && err.status === 409) return this.resolveDuplicate(item, err);
      if (item.kind === 'delete' && err.status === 404) {
        // Gone already: what the user wanted.
        await this.finish(item, { type: 'deleted', item });
        return 'done';
      }
      if (item.kind === 'end' && err.status === 404) {
        // Ended already (on another device, or an answer that was lost): nothing left to do.
        await this.finish(item, { type: 'deleted', item });
        return 'done';
      }
      const closed = item.kind !== 'start' && item.kind !== 'end' && /bereits beendet/.test(err.message);
      await this.reject(item, err.message, closed ? 'closed' : undefined);
      return 'done';
    }
  }

  /** The server id of the set a change is for; null when the session holds no such set. */
  private async logIdOf(item: Extract<OutboxItem, { kind: 'update' | 'delete' }>): Promise<number | null> {
    if (!item.target) return item.logId;
    const t = item.target;
    const session = await this.sender.getSession(item.sessionId);
    const log = (session.logs ?? []).find((l) => l.exercise_id === t.exercise_id && l.set_number === t.set_number);
    return log?.id ?? null;
  }

  /**
   * Delivers a training started offline as one document. It is put together
   * and frozen only once the server answers, so that sets logged while it is
   * away keep their own times; from then on exactly that document is sent
   * until an answer comes, which the import recognises if it has it already.
   * Changes made after the freeze wait behind it as ordinary items. Another
   * tab may deliver the same training: the stored items are read afresh
   * under the lock, and a delivery it finished is taken over, not repeated.
   */
  private deliver(start: Extract<OutboxItem, { kind: 'start' }>): Promise<'done' | 'retry'> {
    return this.lock<'done' | 'retry'>(async () => {
      this.items = await this.store.all();
      const current = this.items.find((i) => i.key === start.key);
      if (!current || current.kind !== 'start' || current.error !== undefined) {
        await this.adoptDelivered();
        const id = this.deliveries.get(start.sessionId);
        if (id !== undefined) this.opts.onEvent?.({ type: 'delivered', item: start, sessionId: id });
        this.notify();
        return 'done';
      }
      let frozen = current.frozen;
      if (!frozen) {
        // Probing first: while the server is away nothing is frozen.
        await this.sender.listSessions(1, 0);
        const mine = this.items.filter((i) => i.sessionId === start.sessionId && i.key !== start.key && !i.error);
        frozen = { doc: deliveryDocument(current, mine), keys: mine.map((i) => i.key) };
        await this.replace({ ...current, frozen });
      }
      const result = await this.sender.importDocument(frozen.doc);
      const id = result.session_ids?.[0];
      if (id === undefined) throw new ApiError(0, 'Ungültige Antwort vom Server');
      this.deliveries.set(start.sessionId, id);
      await this.afterDelivery(current, frozen, id);
      return 'done';
    });
  }

  /**
   * The server holds the training: the items that went with the document
   * leave, those after it move to the server id, in the same tick as the
   * event; then that is written down.
   */
  private async afterDelivery(start: OutboxItem, frozen: Frozen, id: number) {
    let session: Session | undefined;
    try {
      session = await this.sender.getSession(id);
    } catch {
      // the screen fetches it later
    }
    const gone = new Set([start.key, ...frozen.keys]);
    const moved: OutboxItem[] = [];
    this.items = this.items.flatMap((i) => {
      if (gone.has(i.key)) return [];
      if (i.sessionId !== start.sessionId) return [i];
      const m = { ...i, sessionId: id } as OutboxItem;
      moved.push(m);
      return [m];
    });
    this.opts.onEvent?.(
      session
        ? { type: 'delivered', item: start, sessionId: id, session }
        : { type: 'delivered', item: start, sessionId: id },
    );
    this.notify();
    for (const m of moved) await this.store.put(m);
    for (const key of gone) await this.store.remove(key);
  }

  /**
   * A create answered 409 may have reached the server before: a request whose
   * answer was lost on bad Wi-Fi is sent again. If the server holds the same
   * set, it is ours; otherwise the clash is real and shown.
   */
  private async resolveDuplicate(
    item: Extract<OutboxItem, { kind: 'create' }>,
    conflict: ApiError,
  ): Promise<'done' | 'retry'> {
    let session: Session;
    try {
      session = await this.sender.getSession(item.sessionId);
    } catch (e) {
      if (e instanceof ApiError && e.transient) {
        this.lastError = e.message;
        return 'retry';
      }
      await this.reject(item, conflict.message);
      return 'done';
    }
    const b = item.body;
    const same = (session.logs ?? []).find(
      (l) =>
        l.exercise_id === b.exercise_id &&
        l.set_number === b.set_number &&
        l.weight_kg === b.weight_kg &&
        l.reps === b.reps &&
        l.note === b.note,
    );
    if (!same) {
      await this.reject(item, conflict.message, 'taken');
      return 'done';
    }
    await this.afterCreate(item, same);
    return 'done';
  }

  /**
   * A start sent before without an answer may have reached the server (the
   * answer lost on bad Wi-Fi): an open session of the same set, begun since
   * that attempt (give or take the clocks' difference), is taken as ours
   * instead of making a second one.
   */
  private async startMadeBefore(item: Extract<OutboxItem, { kind: 'start' }>): Promise<Session | undefined> {
    const recent = await this.sender.listSessions(10, 0);
    const since = item.sentAt! - CLOCK_SKEW_MS;
    return recent.find((s) => !s.ended_at && s.set_id === item.setId && Date.parse(s.started_at) >= since);
  }

  /**
   * The server made the session: every item of the local id moves to the real
   * one in the same tick as the event, then the moves are written down before
   * the start itself is taken out.
   */
  private async afterStart(item: Extract<OutboxItem, { kind: 'start' }>, session: Session) {
    const moved: OutboxItem[] = [];
    this.items = this.items.flatMap((i) => {
      if (i.key === item.key) return [];
      if (i.sessionId !== item.sessionId) return [i];
      const m = { ...i, sessionId: session.id };
      moved.push(m);
      return [m];
    });
    this.opts.onEvent?.({ type: 'started', item, session });
    this.notify();
    for (const m of moved) await this.store.put(m);
    await this.store.remove(item.key);
  }

  /** The server has the set; turn a change made meanwhile into its follow-up. */
  private async afterCreate(sent: Extract<OutboxItem, { kind: 'create' }>, log: SessionLog) {
    const now = this.items.find((i) => i.key === sent.key);
    const event: OutboxEvent = { type: 'created', item: sent, log };
    const base = { key: sent.key, queuedAt: sent.queuedAt, sessionId: sent.sessionId, logId: log.id };
    if (now?.discarded) {
      await this.finish(sent, event, { ...base, kind: 'delete' });
      return;
    }
    if (now && now.kind === 'create' && JSON.stringify(now.body) !== JSON.stringify(sent.body)) {
      const { weight_kg, reps, note } = now.body;
      await this.finish(sent, event, { ...base, kind: 'update', body: { weight_kg, reps, note } });
      return;
    }
    await this.finish(sent, event);
  }

  /**
   * Takes a sent item out (or puts its follow-up in its place) in the same
   * tick as the event, so that no screen shows the set twice or not at all;
   * then writes that down. Should the page close in between, the item is sent
   * again and recognised as delivered.
   */
  private async finish(item: OutboxItem, event: OutboxEvent, follow?: OutboxItem) {
    if (follow) this.items = this.items.map((i) => (i.key === item.key ? follow : i));
    else this.items = this.items.filter((i) => i.key !== item.key);
    this.opts.onEvent?.(event);
    this.notify();
    if (follow) await this.store.put(follow);
    else await this.store.remove(item.key);
  }

  private async reject(item: OutboxItem, message: string, reason?: OutboxItem['reason']) {
    const refused: OutboxItem = reason ? { ...item, error: message, reason } : { ...item, error: message };
    await this.replace(refused);
    this.opts.onEvent?.({ type: 'rejected', item: refused, message });
  }

  private async replace(item: OutboxItem) {
    await this.store.put(item);
    this.items = this.items.map((i) => (i.key === item.key ? item : i));
    this.notify();
  }

  private notify() {
    for (const fn of this.listeners) fn();
  }
}

/** Keeps items in memory only: for tests, and when IndexedDB is unavailable. */
export function memoryStore(): OutboxStore {
  let next = 1;
  const rows = new Map<number, OutboxItem>();
  return {
    all: async () => [...rows.values()].sort((a, b) => a.key - b.key).map((r) => structuredClone(r)),
    add: async (item) => {
      const key = next++;
      rows.set(key, structuredClone({ ...item, key } as OutboxItem));
      return key;
    },
    put: async (item) => {
      rows.set(item.key, structuredClone(item));
    },
    remove: async (key) => {
      rows.delete(key);
    },
  };
}

/** The browser's store: one IndexedDB object store with ascending keys. */
export function indexedDbStore(factory: IDBFactory = indexedDB, dbName = 'ferlavo'): OutboxStore {
  const run = objectStore(factory, dbName, 'outbox', { keyPath: 'key', autoIncrement: true });
  return {
    all: () => run('readonly', (s) => s.getAll() as IDBRequest<OutboxItem[]>),
    add: async (item) => Number(await run('readwrite', (s) => s.add(item))),
    put: async (item) => {
      await run('readwrite', (s) => s.put(item));
    },
    remove: async (key) => {
      await run('readwrite', (s) => s.delete(key));
    },
  };
}

/**
 * The session's logs as the user should see them: the server's logs with the
 * waiting changes applied, and the waiting new sets appended.
 */
export interface ShownLog {
  /** Server id, or undefined for a set that waits for the server. */
  id?: number;
  /** Outbox key of the waiting create, when the set is not on the server yet. */
  pendingKey?: number;
  exercise_id: number;
  set_number: number;
  weight_kg: number;
  reps: number;
  note: string;
  /** A change to it is still waiting. */
  pending: boolean;
}

export function applyOutbox(
  serverLogs: readonly SessionLog[],
  items: readonly OutboxItem[],
  sessionId: number,
): ShownLog[] {
  let shown: ShownLog[] = serverLogs.map((l) => ({
    id: l.id,
    exercise_id: l.exercise_id,
    set_number: l.set_number,
    weight_kg: l.weight_kg,
    reps: l.reps,
    note: l.note,
    pending: false,
  }));
  // In send order: a change by exercise and number meets only the sets shown before it.
  const find = (it: Extract<OutboxItem, { kind: 'update' | 'delete' }>): ShownLog | undefined => {
    const t = it.target;
    if (!t) return shown.find((s) => s.id === it.logId);
    return [...shown].reverse().find((s) => s.exercise_id === t.exercise_id && s.set_number === t.set_number);
  };
  for (const it of items) {
    if (it.sessionId !== sessionId || it.error !== undefined || it.kind === 'start' || it.kind === 'end') continue;
    if (it.kind === 'create') {
      if (it.discarded) continue;
      shown.push({ pendingKey: it.key, ...it.body, pending: true });
      continue;
    }
    const s = find(it);
    if (!s) continue;
    if (it.kind === 'delete') {
      shown = shown.filter((x) => x !== s);
      continue;
    }
    if (it.body.weight_kg !== undefined) s.weight_kg = it.body.weight_kg;
    if (it.body.reps !== undefined) s.reps = it.body.reps;
    if (it.body.note !== undefined) s.note = it.body.note;
    s.pending = true;
  }
  return shown;
}
