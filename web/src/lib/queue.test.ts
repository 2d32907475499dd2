import { IDBFactory } from 'fake-indexeddb';
import { describe, expect, it } from 'vitest';
import { ApiError } from '../api/client';
import type {
  CreateLogRequest,
  DocExercise,
  DocLog,
  DocSession,
  ExchangeDocument,
  Session,
  SessionLog,
} from '../api/types';
import {
  applyOutbox,
  indexedDbStore,
  memoryDeliveries,
  memoryStore,
  Outbox,
  type OutboxEvent,
  type OutboxItem,
  type OutboxOp,
  type OutboxSender,
  refusalText,
  waitingChanges,
} from './queue';

/** A small stand-in for the server: unique set numbers per exercise, and an off switch. */
function fakeServer() {
  const logs: SessionLog[] = [];
  let nextId = 1;
  const calls: string[] = [];
  const server = {
    up: true,
    /** The server stores the set but the answer is lost on the way back. */
    loseNextAnswer: false,
    logs,
    calls,
    /** Sets that exist; a start for another one is refused. */
    liveSets: new Set([1, 2]),
    /** Sessions made by the server, and those ended (on another device). */
    sessions: [] as number[],
    started: [] as Session[],
    /** The server's clock, as its session times show it. */
    clock: '2025-04-07T18:00:00Z',
    ended: new Set<number>(),
    notes: new Map<number, string>(),
    /** Every document the import received, and the sessions it made from them. */
    documents: [] as ExchangeDocument[],
    imported: [] as { id: number; doc: DocSession }[],
    exerciseIds: { Bankdrücken: 3, Kniebeuge: 4 } as Record<string, number>,
    /** Holds every listing (the delivery's probe) until it resolves. */
    gate: Promise.resolve() as Promise<unknown>,
    sender: {} as OutboxSender,
  };
  let nextSession = 100;
  const reachable = () => {
    if (!server.up) throw new ApiError(0, 'Server nicht erreichbar');
  };
  server.sender = {
    async createLog(sessionId: number, b: CreateLogRequest) {
      reachable();
      calls.push(`POST ${b.exercise_id}/${b.set_number}`);
      if (sessionId < 0) throw new ApiError(400, 'Ungültige ID');
      if (server.ended.has(sessionId)) throw new ApiError(400, 'Session ist bereits beendet');
      if (b.weight_kg > 999) throw new ApiError(400, 'Gewicht muss zwischen 0 und 999 kg liegen');
      if (
        logs.some((l) => l.session_id === sessionId && l.exercise_id === b.exercise_id && l.set_number === b.set_number)
      ) {
        throw new ApiError(409, `UNIQUE_VIOLATION: Satz ${b.set_number} für diese Übung existiert bereits`);
      }
      const log: SessionLog = {
        id: nextId++,
        session_id: sessionId,
        exercise_name: 'Bankdrücken',
        logged_at: '2025-04-07T18:30:05Z',
        ...b,
      };
      logs.push(log);
      if (server.loseNextAnswer) {
        server.loseNextAnswer = false;
        throw new ApiError(0, 'Server nicht erreichbar');
      }
      return log;
    },
    async updateLog(_s: number, logId: number, body) {
      reachable();
      calls.push(`PUT ${logId}`);
      const l = logs.find((x) => x.id === logId);
      if (!l) throw new ApiError(404, 'Log nicht gefunden');
      Object.assign(l, body);
      return { ...l };
    },
    async deleteLog(_s: number, logId: number) {
      reachable();
      calls.push(`DELETE ${logId}`);
      const i = logs.findIndex((x) => x.id === logId);
      if (i < 0) throw new ApiError(404, 'Log nicht gefunden');
      logs.splice(i, 1);
    },
    async startSession(setId: number) {
      reachable();
      calls.push(`START ${setId}`);
      if (!server.liveSets.has(setId)) throw new ApiError(400, `Set ${setId} existiert nicht`);
      const id = nextSession++;
      server.sessions.push(id);
      server.started.push({ id, set_id: setId, set_name: 'Push', started_at: server.clock, note: '' });
      if (server.loseNextAnswer) {
        server.loseNextAnswer = false;
        throw new ApiError(0, 'Server nicht erreichbar');
      }
      return server.started.at(-1)!;
    },
    async listSessions() {
      reachable();
      calls.push('LIST');
      await server.gate;
      return [...server.started].reverse();
    },
    async getSession(id: number) {
      reachable();
      return {
        id,
        set_id: 1,
        set_name: 'Push',
        started_at: server.imported.find((s) => s.id === id)?.doc.started_at ?? '2025-04-07T18:00:00Z',
        note: '',
        logs: logs.filter((l) => l.session_id === id),
      };
    },
    async endSession(id: number, note: string) {
      reachable();
      calls.push(`END ${id}`);
      if (server.ended.has(id)) throw new ApiError(404, 'Session nicht gefunden oder bereits beendet');
      server.ended.add(id);
      server.notes.set(id, note);
      return { id, set_id: 1, set_name: 'Push', started_at: server.clock, ended_at: server.clock, note };
    },
    // As the import route: a session with the same set, start and logs is the stored one.
    async importDocument(doc: ExchangeDocument) {
      reachable();
      calls.push('IMPORT');
      server.documents.push(structuredClone(doc));
      const ids: number[] = [];
      for (const d of doc.sessions) {
        const key = (x: DocSession) => JSON.stringify([x.set_name, x.started_at, [...x.logs].sort(byNumber)]);
        const same = server.imported.find((s) => key(s.doc) === key(d));
        if (same) {
          ids.push(same.id);
          continue;
        }
        const id = nextSession++;
        server.sessions.push(id);
        server.imported.push({ id, doc: structuredClone(d) });
        if (d.ended_at) {
          server.ended.add(id);
          server.notes.set(id, d.note);
        }
        for (const l of d.logs) {
          logs.push({ id: nextId++, session_id: id, exercise_id: server.exerciseIds[l.exercise_name]!, ...l });
        }
        ids.push(id);
      }
      const count = { created: 0, skipped: 0 };
      const result = { exercises: count, sets: count, sessions: count, logs: count, session_ids: ids };
      if (server.loseNextAnswer) {
        server.loseNextAnswer = false;
        throw new ApiError(0, 'Server nicht erreichbar');
      }
      return result;
    },
  };
  return server;
}

const byNumber = (a: DocLog, b: DocLog) =>
  a.exercise_name.localeCompare(b.exercise_name) || a.set_number - b.set_number;

/** Retries run only when the test says so: no real waiting. */
function manualClock() {
  const pending: { fn: () => void; ms: number }[] = [];
  return {
    pending,
    schedule: (fn: () => void, ms: number) => {
      const entry = { fn, ms };
      pending.push(entry);
      return () => {
        const i = pending.indexOf(entry);
        if (i >= 0) pending.splice(i, 1);
      };
    },
    runNext() {
      pending.shift()?.fn();
    },
  };
}

const set = (exercise_id: number, set_number: number, weight_kg = 80, reps = 8): CreateLogRequest => ({
  exercise_id,
  set_number,
  weight_kg,
  reps,
  note: '',
});

describe('Outbox', () => {
  it('keeps sets while the server is away and sends them in order, with their numbers, when it is back', async () => {
    const server = fakeServer();
    const clock = manualClock();
    const store = memoryStore();
    const outbox = new Outbox(store, server.sender, { schedule: clock.schedule });
    server.up = false;

    await outbox.enqueue({ kind: 'create', sessionId: 12, body: set(3, 1) });
    await outbox.enqueue({ kind: 'create', sessionId: 12, body: set(3, 2, 82.5) });
    await outbox.enqueue({ kind: 'create', sessionId: 12, body: set(5, 1, 40, 12) });
    await outbox.flush();

    expect(outbox.waiting().map((i) => i.kind === 'create' && i.body.set_number)).toEqual([1, 2, 1]);
    expect(outbox.lastError).toBe('Server nicht erreichbar');
    expect(clock.pending).toHaveLength(1); // one retry planned, not one per item
    expect((await store.all()).length).toBe(3);

    server.up = true;
    clock.runNext();
    await outbox.flush();

    expect(server.calls).toEqual(['POST 3/1', 'POST 3/2', 'POST 5/1']);
    expect(server.logs.map((l) => [l.exercise_id, l.set_number, l.weight_kg])).toEqual([
      [3, 1, 80],
      [3, 2, 82.5],
      [5, 1, 40],
    ]);
    expect(outbox.waiting()).toEqual([]);
    expect(outbox.lastError).toBeNull();
    expect(await store.all()).toEqual([]);
  });

  it('a sent set leaves the waiting list in the same moment its event arrives (never shown twice)', async () => {
    const server = fakeServer();
    const stillWaiting: boolean[] = [];
    let outbox!: Outbox;
    outbox = new Outbox(memoryStore(), server.sender, {
      schedule: manualClock().schedule,
      onEvent: (e) => stillWaiting.push(outbox.waiting().some((i) => i.key === e.item.key)),
    });
    await outbox.enqueue({ kind: 'create', sessionId: 1, body: set(1, 1) });
    await outbox.enqueue({ kind: 'create', sessionId: 1, body: set(1, 2) });
    await outbox.flush();
    await outbox.enqueue({ kind: 'update', sessionId: 1, logId: 1, body: { reps: 5 } });
    await outbox.flush();
    expect(stillWaiting).toEqual([false, false, false]);
  });

  it('backs off between retries and starts over after success', async () => {
    const server = fakeServer();
    const clock = manualClock();
    const outbox = new Outbox(memoryStore(), server.sender, { schedule: clock.schedule });
    server.up = false;
    await outbox.enqueue({ kind: 'create', sessionId: 1, body: set(1, 1) });
    await outbox.flush();
    const delays: number[] = [];
    for (let i = 0; i < 6; i++) {
      delays.push(clock.pending[0]!.ms);
      clock.runNext();
      await outbox.flush();
    }
    expect(delays).toEqual([1000, 2000, 4000, 8000, 10000, 10000]);
  });

  it('a resent set whose first answer was lost counts as delivered', async () => {
    const server = fakeServer();
    const clock = manualClock();
    const events: OutboxEvent[] = [];
    const outbox = new Outbox(memoryStore(), server.sender, {
      schedule: clock.schedule,
      onEvent: (e) => events.push(e),
    });
    server.loseNextAnswer = true;
    await outbox.enqueue({ kind: 'create', sessionId: 12, body: set(3, 1) });
    await outbox.flush();
    expect(outbox.waiting()).toHaveLength(1);

    clock.runNext();
    await outbox.flush();
    expect(server.logs).toHaveLength(1);
    expect(outbox.waiting()).toEqual([]);
    expect(outbox.rejected()).toEqual([]);
    expect(events.map((e) => e.type)).toEqual(['created']);
  });

  it('a refused item is kept with the server text and does not block the ones behind it', async () => {
    const server = fakeServer();
    server.logs.push({
      id: 99,
      session_id: 12,
      exercise_id: 3,
      exercise_name: 'x',
      set_number: 1,
      weight_kg: 70,
      reps: 5,
      note: '',
      logged_at: '',
    });
    const outbox = new Outbox(memoryStore(), server.sender, { schedule: manualClock().schedule });

    await outbox.enqueue({ kind: 'create', sessionId: 12, body: set(3, 1, 80) }); // clashes with a different set 1
    await outbox.enqueue({ kind: 'create', sessionId: 12, body: set(3, 2, 1000) }); // refused by validation
    await outbox.enqueue({ kind: 'create', sessionId: 12, body: set(3, 3) });
    await outbox.flush();

    expect(outbox.rejected().map((i) => i.error)).toEqual([
      'UNIQUE_VIOLATION: Satz 1 für diese Übung existiert bereits',
      'Gewicht muss zwischen 0 und 999 kg liegen',
    ]);
    expect(server.logs.map((l) => l.set_number)).toEqual([1, 3]);
    expect(outbox.waiting()).toEqual([]);

    await outbox.discard(outbox.rejected()[0]!.key);
    expect(outbox.rejected()).toHaveLength(1);
  });

  it('a taken number is offered as the next one; sets of a session ended elsewhere move to a new session', async () => {
    const server = fakeServer();
    server.logs.push({ ...set(3, 1, 70, 5), id: 99, session_id: 12, exercise_name: 'x', logged_at: '' });
    server.ended.add(13);
    const events: OutboxEvent[] = [];
    const outbox = new Outbox(memoryStore(), server.sender, {
      schedule: manualClock().schedule,
      onEvent: (e) => events.push(e),
    });
    await outbox.enqueue({ kind: 'create', sessionId: 12, body: set(3, 1, 80) });
    await outbox.enqueue({ kind: 'create', sessionId: 13, body: set(3, 4, 60) });
    await outbox.enqueue({ kind: 'create', sessionId: 13, body: set(5, 2, 20) });
    await outbox.enqueue({ kind: 'create', sessionId: 13, body: set(3, 5, 62.5) });
    await outbox.flush();
    expect(outbox.rejected().map((i) => [i.reason, refusalText(i)])).toEqual([
      ['taken', 'Satz 1 für diese Übung existiert bereits'],
      ['closed', 'Session ist bereits beendet'],
      ['closed', 'Session ist bereits beendet'],
      ['closed', 'Session ist bereits beendet'],
    ]);

    // The event says why, so that the screen can offer the way out at once.
    expect(events.map((e) => e.type === 'rejected' && e.item.reason)).toEqual(['taken', 'closed', 'closed', 'closed']);
    const [taken, ...closed] = outbox.rejected();
    await outbox.retryAs(taken!.key, 2);
    await outbox.flush();
    await outbox.moveToNewSession(
      closed.map((i) => i.key),
      1,
      'Push',
    );
    await outbox.flush();
    await outbox.flush();
    expect(outbox.rejected()).toEqual([]);
    expect(outbox.waiting()).toEqual([]);
    expect(server.logs.map((l) => [l.session_id, l.exercise_id, l.set_number, l.weight_kg])).toEqual([
      [12, 3, 1, 70],
      [12, 3, 2, 80],
      [100, 3, 1, 60],
      [100, 5, 1, 20],
      [100, 3, 2, 62.5],
    ]);
  });

  it('an edit or a discard made while the set is on its way follows it to the server', async () => {
    const server = fakeServer();
    const outbox = new Outbox(memoryStore(), server.sender, { schedule: manualClock().schedule });
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const create = server.sender.createLog;
    server.sender.createLog = async (s, b) => {
      await gate;
      return create(s, b);
    };

    const a = await outbox.enqueue({ kind: 'create', sessionId: 1, body: set(1, 1, 80, 8) });
    const b = await outbox.enqueue({ kind: 'create', sessionId: 1, body: set(1, 2, 80, 8) });
    // the first is in flight now; change it, and throw the second away before it goes
    await outbox.editCreate(a.key, { reps: 6 });
    await outbox.discard(b.key);
    release();
    await outbox.flush();

    expect(server.calls).toEqual(['POST 1/1', 'PUT 1']);
    expect(server.logs.map((l) => [l.set_number, l.reps])).toEqual([[1, 6]]);

    let release2!: () => void;
    const gate2 = new Promise<void>((r) => (release2 = r));
    server.sender.createLog = async (s, body) => {
      await gate2;
      return create(s, body);
    };
    const c = await outbox.enqueue({ kind: 'create', sessionId: 1, body: set(1, 3) });
    await outbox.discard(c.key);
    expect(outbox.waiting()).toEqual([]);
    release2();
    await outbox.flush();
    expect(server.logs.map((l) => l.set_number)).toEqual([1]);
    expect(server.calls.slice(2)).toEqual(['POST 1/3', 'DELETE 2']);
  });

  it('survives a reload: a new outbox over the same IndexedDB sends what the old one left', async () => {
    const factory = new IDBFactory();
    const server = fakeServer();
    server.up = false;
    const first = new Outbox(indexedDbStore(factory, 'reload'), server.sender, { schedule: manualClock().schedule });
    await first.enqueue({ kind: 'create', sessionId: 4, body: set(2, 1) });
    await first.enqueue({ kind: 'create', sessionId: 4, body: set(2, 2) });
    await first.flush();

    server.up = true;
    const second = new Outbox(indexedDbStore(factory, 'reload'), server.sender, { schedule: manualClock().schedule });
    await second.load();
    expect(second.waiting().map((i) => i.kind === 'create' && i.body.set_number)).toEqual([1, 2]);
    await second.flush();
    expect(server.calls).toEqual(['POST 2/1', 'POST 2/2']);
    expect(await indexedDbStore(factory, 'reload').all()).toEqual([]);
  });
});

describe('Outbox: a session started without a connection', () => {
  type Step =
    | { do: 'start'; local: number; setId: number }
    | { do: 'log'; local: number; exercise: number; n: number; kg?: number }
    | { do: 'down' | 'up' | 'flush' | 'loseAnswer' | 'openedAnHourAgo' }
    | { do: 'deleteSet'; setId: number }
    | { do: 'retryStart'; setId: number };
  const cases: {
    name: string;
    steps: Step[];
    calls: string[];
    sessions: number[];
    logs: [number, number, number][];
    waiting: string[];
    rejected: string[];
  }[] = [
    {
      name: 'started and logged offline, then the server is back: one session, its sets in order',
      steps: [
        { do: 'down' },
        { do: 'start', local: -5, setId: 1 },
        { do: 'log', local: -5, exercise: 3, n: 1 },
        { do: 'log', local: -5, exercise: 3, n: 2, kg: 82.5 },
        { do: 'log', local: -5, exercise: 4, n: 1, kg: 40 },
        { do: 'flush' },
        { do: 'up' },
        { do: 'flush' },
        { do: 'flush' },
      ],
      // The start went out once without an answer: the server is asked before it is sent again.
      calls: ['LIST', 'START 1', 'POST 3/1', 'POST 3/2', 'POST 4/1'],
      sessions: [100],
      logs: [
        [100, 3, 1],
        [100, 3, 2],
        [100, 4, 1],
      ],
      waiting: [],
      rejected: [],
    },
    {
      name: 'the set was deleted meanwhile: the start is refused, the sets wait behind it untouched',
      steps: [
        { do: 'down' },
        { do: 'start', local: -5, setId: 2 },
        { do: 'log', local: -5, exercise: 3, n: 1 },
        { do: 'log', local: -5, exercise: 3, n: 2 },
        { do: 'deleteSet', setId: 2 },
        { do: 'up' },
        { do: 'flush' },
      ],
      calls: ['LIST', 'START 2'],
      sessions: [],
      logs: [],
      waiting: ['create -5 3/1', 'create -5 3/2'],
      rejected: ['start -5: Set 2 existiert nicht'],
    },
    {
      name: 'kept by starting them with another set: one session, the same sets in order',
      steps: [
        { do: 'down' },
        { do: 'start', local: -5, setId: 2 },
        { do: 'log', local: -5, exercise: 3, n: 1 },
        { do: 'log', local: -5, exercise: 3, n: 2 },
        { do: 'deleteSet', setId: 2 },
        { do: 'up' },
        { do: 'flush' },
        { do: 'retryStart', setId: 1 },
        { do: 'flush' },
      ],
      calls: ['LIST', 'START 2', 'START 1', 'POST 3/1', 'POST 3/2'],
      sessions: [100],
      logs: [
        [100, 3, 1],
        [100, 3, 2],
      ],
      waiting: [],
      rejected: [],
    },
    {
      name: 'a set of an older, real session in front goes first; the new session follows',
      steps: [
        { do: 'down' },
        { do: 'log', local: 7, exercise: 3, n: 4 },
        { do: 'start', local: -9, setId: 1 },
        { do: 'log', local: -9, exercise: 3, n: 1 },
        { do: 'up' },
        { do: 'flush' },
      ],
      calls: ['POST 3/4', 'START 1', 'POST 3/1'],
      sessions: [100],
      logs: [
        [7, 3, 4],
        [100, 3, 1],
      ],
      waiting: [],
      rejected: [],
    },
    {
      name: 'the answer to the start was lost: the session it made is found, no second one',
      steps: [
        { do: 'loseAnswer' },
        { do: 'start', local: -5, setId: 1 },
        { do: 'log', local: -5, exercise: 3, n: 1 },
        { do: 'flush' },
      ],
      calls: ['START 1', 'LIST', 'POST 3/1'],
      sessions: [100],
      logs: [[100, 3, 1]],
      waiting: [],
      rejected: [],
    },
    {
      name: 'an open session of the set from before the attempt is not taken for it',
      steps: [
        { do: 'openedAnHourAgo' },
        { do: 'down' },
        { do: 'start', local: -5, setId: 1 },
        { do: 'log', local: -5, exercise: 3, n: 1 },
        { do: 'up' },
        { do: 'flush' },
      ],
      calls: ['LIST', 'START 1', 'POST 3/1'],
      sessions: [100],
      logs: [[100, 3, 1]],
      waiting: [],
      rejected: [],
    },
  ];

  it.each(cases)('$name', async (c) => {
    const server = fakeServer();
    // The device's clock agrees with the server's.
    const outbox = new Outbox(memoryStore(), server.sender, {
      schedule: manualClock().schedule,
      now: () => Date.parse(server.clock),
    });
    for (const st of c.steps) {
      if (st.do === 'down') server.up = false;
      else if (st.do === 'up') server.up = true;
      else if (st.do === 'flush') {
        await outbox.flush();
        await outbox.flush();
      } else if (st.do === 'deleteSet') server.liveSets.delete(st.setId);
      else if (st.do === 'loseAnswer') server.loseNextAnswer = true;
      else if (st.do === 'openedAnHourAgo')
        server.started.push({ id: 50, set_id: 1, set_name: 'Push', started_at: '2025-04-07T17:00:00Z', note: '' });
      else if (st.do === 'start')
        await outbox.enqueue({ kind: 'start', sessionId: st.local, setId: st.setId, setName: 'Push' });
      else if (st.do === 'log')
        await outbox.enqueue({ kind: 'create', sessionId: st.local, body: set(st.exercise, st.n, st.kg) });
      else if (st.do === 'retryStart') {
        const start = outbox.rejected().find((i) => i.kind === 'start')!;
        await outbox.retryStart(start.key, st.setId, 'Pull');
      }
    }
    // A flush that meets one in progress ends with it; the next one drains.
    await outbox.flush();
    await outbox.flush();
    const describe = (i: OutboxItem) =>
      i.kind === 'create'
        ? `create ${i.sessionId} ${i.body.exercise_id}/${i.body.set_number}`
        : `${i.kind} ${i.sessionId}`;
    expect(server.calls).toEqual(c.calls);
    expect(server.sessions).toEqual(c.sessions);
    expect(server.logs.map((l) => [l.session_id, l.exercise_id, l.set_number])).toEqual(c.logs);
    expect(outbox.waiting().map(describe)).toEqual(c.waiting);
    expect(outbox.rejected().map((i) => `${describe(i)}: ${i.error}`)).toEqual(c.rejected);
  });
});

describe('Outbox: a training started offline is delivered whole', () => {
  const EX: Record<number, DocExercise> = {
    3: { name: 'Bankdrücken', muscle_group: 'brust', description: '', weight_step_kg: 2.5, deleted: false },
    4: { name: 'Kniebeuge', muscle_group: 'beine', description: '', weight_step_kg: 2.5, deleted: false },
  };
  const T0 = Date.parse('2025-04-07T17:00:00Z');
  type Tab = 'a' | 'b';
  type Step =
    | { do: 'down' | 'up' | 'loseAnswer' | 'start'; at?: number }
    | { do: 'log'; exercise: number; n: number; kg?: number; at: number; tab?: Tab }
    | { do: 'correct' | 'delete'; exercise: number; n: number; kg?: number; tab?: Tab }
    | { do: 'end'; note: string; at: number }
    | { do: 'flush'; tab?: Tab | 'both' }
    | { do: 'loadB' };
  const min = (m: number) => T0 + m * 60_000;
  const cases: {
    name: string;
    steps: Step[];
    calls: string[];
    /** Server logs: [session, exercise, number, kg, time]. */
    logs: [number, number, number, number, string][];
    ended: [number, string][];
    /** How many documents went out, and whether each was the first one again. */
    documents: number;
    waiting: string[];
  }[] = [
    {
      name: 'ended offline: one document with the device times; after a lost answer the same one again adds nothing',
      steps: [
        { do: 'down' },
        { do: 'start', at: min(0) },
        { do: 'log', exercise: 3, n: 1, at: min(2) },
        { do: 'flush' },
        { do: 'log', exercise: 3, n: 2, at: min(6) },
        { do: 'correct', exercise: 3, n: 2, kg: 85 },
        { do: 'log', exercise: 4, n: 1, at: min(12) },
        { do: 'log', exercise: 4, n: 2, at: min(15) },
        { do: 'delete', exercise: 4, n: 2 },
        { do: 'end', note: 'gut', at: min(20) },
        { do: 'up' },
        { do: 'loseAnswer' },
        { do: 'flush' },
      ],
      // The probe before freezing; the second document is the frozen one again.
      calls: ['LIST', 'IMPORT', 'IMPORT'],
      logs: [
        [100, 3, 1, 80, '2025-04-07T17:02:00Z'],
        [100, 3, 2, 85, '2025-04-07T17:06:00Z'],
        [100, 4, 1, 80, '2025-04-07T17:12:00Z'],
      ],
      ended: [[100, 'gut']],
      documents: 2,
      waiting: [],
    },
    {
      name: 'delivered open: the training goes on under the server id through the log and end routes',
      steps: [
        { do: 'down' },
        { do: 'start', at: min(0) },
        { do: 'log', exercise: 3, n: 1, at: min(3) },
        { do: 'up' },
        { do: 'flush' },
        { do: 'log', exercise: 3, n: 2, at: min(8) },
        { do: 'end', note: '', at: min(30) },
        { do: 'flush' },
      ],
      calls: ['LIST', 'IMPORT', 'POST 3/2', 'END 100'],
      logs: [
        [100, 3, 1, 80, '2025-04-07T17:03:00Z'],
        [100, 3, 2, 80, '2025-04-07T18:30:05Z'],
      ],
      ended: [[100, '']],
      documents: 1,
      waiting: [],
    },
    {
      name: 'changes after the freeze wait on top of the document and are applied with the server id',
      steps: [
        { do: 'down' },
        { do: 'start', at: min(0) },
        { do: 'log', exercise: 3, n: 1, at: min(1) },
        { do: 'log', exercise: 3, n: 2, at: min(4) },
        { do: 'up' },
        { do: 'loseAnswer' },
        { do: 'flush' },
        { do: 'down' },
        // The first document is on the server, its answer lost; the lifter goes on.
        { do: 'correct', exercise: 3, n: 1, kg: 90 },
        { do: 'delete', exercise: 3, n: 2 },
        { do: 'log', exercise: 3, n: 2, kg: 70, at: min(9) },
        { do: 'end', note: 'müde', at: min(25) },
        { do: 'up' },
        { do: 'flush' },
      ],
      calls: ['LIST', 'IMPORT', 'IMPORT', 'PUT 1', 'DELETE 2', 'POST 3/2', 'END 100'],
      logs: [
        [100, 3, 1, 90, '2025-04-07T17:01:00Z'],
        [100, 3, 2, 70, '2025-04-07T18:30:05Z'],
      ],
      ended: [[100, 'müde']],
      documents: 2,
      waiting: [],
    },
    {
      name: 'two tabs: one delivery holds the sets of both; the other tab takes it over and goes on with the server id',
      steps: [
        { do: 'down' },
        { do: 'start', at: min(0) },
        { do: 'log', exercise: 3, n: 1, at: min(2) },
        { do: 'loadB' },
        { do: 'log', exercise: 4, n: 1, at: min(5), tab: 'b' },
        { do: 'up' },
        { do: 'flush', tab: 'both' },
        { do: 'log', exercise: 4, n: 2, at: min(9), tab: 'b' },
        { do: 'flush', tab: 'both' },
      ],
      calls: ['LIST', 'IMPORT', 'POST 4/2'],
      logs: [
        [100, 3, 1, 80, '2025-04-07T17:02:00Z'],
        [100, 4, 1, 80, '2025-04-07T17:05:00Z'],
        [100, 4, 2, 80, '2025-04-07T18:30:05Z'],
      ],
      ended: [],
      documents: 1,
      waiting: [],
    },
  ];

  /** One at a time, in order, as Web Locks give it to the tabs. */
  function mutex() {
    let tail: Promise<unknown> = Promise.resolve();
    return <T>(fn: () => Promise<T>): Promise<T> => {
      const run = tail.then(fn);
      tail = run.catch(() => undefined);
      return run;
    };
  }

  it('two tabs: a set logged in the second while the first probes the server goes on top, not into a second document', async () => {
    const server = fakeServer();
    const store = memoryStore();
    const shared = { schedule: manualClock().schedule, now: () => T0, lock: mutex(), deliveries: memoryDeliveries() };
    const a = new Outbox(store, server.sender, shared);
    const b = new Outbox(store, server.sender, shared);
    server.up = false;
    const start: OutboxOp = {
      kind: 'start',
      sessionId: -5,
      setId: 1,
      setName: 'Push',
      startedAt: T0,
      exercises: [EX[3]!],
    };
    await a.enqueue(start);
    await a.enqueue({ kind: 'create', sessionId: -5, body: set(3, 1), exercise: EX[3]! });
    await b.load();
    server.up = true;
    let open!: () => void;
    server.gate = new Promise<void>((r) => (open = r));
    const first = a.flush();
    await new Promise((r) => setTimeout(r, 0));
    // While the first tab waits for the server's answer to its probe:
    await b.enqueue({ kind: 'create', sessionId: -5, body: set(3, 2), exercise: EX[3]! });
    const second = b.flush();
    open();
    await Promise.all([first, second]);
    await a.flush();
    await b.flush();
    expect(server.sessions).toEqual([100]);
    expect(server.logs.map((l) => [l.session_id, l.set_number])).toEqual([
      [100, 1],
      [100, 2],
    ]);
    expect(await store.all()).toEqual([]);
  });

  it.each(cases)('$name', async (c) => {
    const server = fakeServer();
    let now = T0;
    const store = memoryStore();
    const shared = { schedule: manualClock().schedule, now: () => now, lock: mutex(), deliveries: memoryDeliveries() };
    const events: OutboxEvent[] = [];
    const tabs: Record<Tab, Outbox> = {
      a: new Outbox(store, server.sender, { ...shared, onEvent: (e) => events.push(e) }),
      b: new Outbox(store, server.sender, shared),
    };
    const local = -5;
    // Each tab goes on under the server id once it heard of the delivery, as the screen does.
    const sessionOf = (tab: Outbox) => tab.serverIdOf(local);
    const shown = (tab: Outbox, exercise: number, n: number) => {
      const sid = sessionOf(tab);
      const serverLogs = server.logs.filter((l) => l.session_id === sid);
      return applyOutbox(serverLogs, tab.waiting(), sid).find((l) => l.exercise_id === exercise && l.set_number === n)!;
    };
    for (const st of c.steps) {
      const tab = tabs[(st as { tab?: Tab }).tab === 'b' ? 'b' : 'a'];
      if ('at' in st && st.at !== undefined) now = st.at;
      if (st.do === 'down') server.up = false;
      else if (st.do === 'up') server.up = true;
      else if (st.do === 'loseAnswer') server.loseNextAnswer = true;
      else if (st.do === 'loadB') await tabs.b.load();
      else if (st.do === 'start')
        await tab.enqueue({
          kind: 'start',
          sessionId: local,
          setId: 1,
          setName: 'Push',
          startedAt: now,
          exercises: [EX[3]!, EX[4]!],
        });
      else if (st.do === 'log')
        await tab.enqueue({
          kind: 'create',
          sessionId: sessionOf(tab),
          body: set(st.exercise, st.n, st.kg),
          exercise: EX[st.exercise]!,
        });
      else if (st.do === 'correct')
        await tab.correctShown(sessionOf(tab), shown(tab, st.exercise, st.n), { weight_kg: st.kg!, reps: 8, note: '' });
      else if (st.do === 'delete') await tab.deleteShown(sessionOf(tab), shown(tab, st.exercise, st.n));
      else if (st.do === 'end') await tab.enqueue({ kind: 'end', sessionId: sessionOf(tab), note: st.note });
      else if ((st as { tab?: string }).tab === 'both') await Promise.all([tabs.a.flush(), tabs.b.flush()]);
      else {
        // A flush that meets one in progress ends with it; the next one drains.
        await tab.flush();
        await tab.flush();
      }
    }
    await tabs.a.flush();
    await tabs.b.flush();
    expect(server.calls).toEqual(c.calls);
    expect(server.logs.map((l) => [l.session_id, l.exercise_id, l.set_number, l.weight_kg, l.logged_at])).toEqual(
      c.logs,
    );
    expect([...server.notes]).toEqual(c.ended);
    expect(server.sessions).toEqual([100]);
    expect(server.imported[0]!.doc.started_at).toBe('2025-04-07T17:00:00Z');
    expect(server.documents).toHaveLength(c.documents);
    // The same document again, to the byte, after a lost answer.
    for (const d of server.documents) expect(d).toEqual(server.documents[0]);
    expect(events.filter((e) => e.type === 'delivered').map((e) => e.type === 'delivered' && e.sessionId)).toEqual([
      100,
    ]);
    expect(tabs.a.waiting().map((i) => `${i.kind} ${i.sessionId}`)).toEqual(c.waiting);
    expect(tabs.b.waiting()).toEqual([]);
    expect(await store.all()).toEqual([]);
  });
});

describe('applyOutbox', () => {
  const server: SessionLog[] = [
    {
      id: 1,
      session_id: 7,
      exercise_id: 3,
      exercise_name: 'B',
      set_number: 1,
      weight_kg: 80,
      reps: 8,
      note: '',
      logged_at: '',
    },
    {
      id: 2,
      session_id: 7,
      exercise_id: 3,
      exercise_name: 'B',
      set_number: 2,
      weight_kg: 80,
      reps: 8,
      note: '',
      logged_at: '',
    },
  ];

  it('shows waiting corrections, deletions and new sets of this session only', () => {
    const shown = applyOutbox(
      server,
      [
        { key: 1, queuedAt: 0, kind: 'update', sessionId: 7, logId: 1, body: { reps: 6 } },
        { key: 2, queuedAt: 0, kind: 'delete', sessionId: 7, logId: 2 },
        { key: 3, queuedAt: 0, kind: 'create', sessionId: 7, body: set(3, 3, 85, 5) },
        { key: 4, queuedAt: 0, kind: 'create', sessionId: 8, body: set(3, 1) },
        { key: 5, queuedAt: 0, kind: 'create', sessionId: 7, body: set(3, 4), error: 'abgelehnt' },
      ],
      7,
    );
    expect(shown.map((s) => [s.id ?? `k${s.pendingKey}`, s.set_number, s.weight_kg, s.reps, s.pending])).toEqual([
      [1, 1, 80, 6, true],
      ['k3', 3, 85, 5, true],
    ]);
  });

  it('a change by exercise and number meets the set shown before it, not one logged after it', () => {
    const items: OutboxItem[] = [
      { key: 1, queuedAt: 0, kind: 'create', sessionId: -5, body: set(3, 1) },
      { key: 2, queuedAt: 0, kind: 'create', sessionId: -5, body: set(3, 2) },
      // Both in a document on its way: corrected and deleted by number, then number 2 logged anew.
      {
        key: 3,
        queuedAt: 0,
        kind: 'update',
        sessionId: -5,
        logId: 0,
        body: { reps: 5 },
        target: { exercise_id: 3, set_number: 1 },
      },
      { key: 4, queuedAt: 0, kind: 'delete', sessionId: -5, logId: 0, target: { exercise_id: 3, set_number: 2 } },
      { key: 5, queuedAt: 0, kind: 'create', sessionId: -5, body: set(3, 2, 70) },
      { key: 6, queuedAt: 0, kind: 'end', sessionId: -5, note: '' },
    ];
    const shown = applyOutbox([], items, -5);
    expect(shown.map((s) => [`k${s.pendingKey}`, s.set_number, s.weight_kg, s.reps])).toEqual([
      ['k1', 1, 80, 5],
      ['k5', 2, 70, 8],
    ]);
    // The header and the end panel count the same: sets and corrections, not the start and the end.
    expect(waitingChanges(items)).toBe(5);
    expect(waitingChanges(items, 7)).toBe(0);
  });
});
