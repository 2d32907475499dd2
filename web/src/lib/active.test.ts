import { describe, expect, it } from 'vitest';
import type { Session, SessionLog } from '../api/types';
import { type Active, applyOutboxEvent, mergeServerSession } from './active';
import { exercise, sessionLog } from './fixtures';
import type { OutboxEvent, OutboxItem } from './queue';

const log = (id: number, exercise_id: number, set_number: number, weight_kg = 80, session_id = 7): SessionLog =>
  sessionLog({ id, session_id, exercise_id, set_number, weight_kg, reps: 8, logged_at: '2025-04-07T18:00:00Z' });

/** Session 7 with set 1 of exercise 3 logged; exercise 3 was trained in session 5 before. */
function active(): Active {
  const earlier = log(1, 3, 1, 75, 5);
  const today = log(2, 3, 1, 80);
  return {
    session: { id: 7, set_id: 1, set_name: 'Push', started_at: '2025-04-07T17:55:00Z', note: '', logs: [today] },
    exercises: [exercise(3)],
    data: { 3: { history: [today, earlier], lastLog: { weight_kg: 80, reps: 8 } } },
    offline: false,
  };
}

const create = (sessionId: number): OutboxItem => ({
  key: 1,
  queuedAt: 0,
  kind: 'create',
  sessionId,
  body: { exercise_id: 3, set_number: 2, weight_kg: 82.5, reps: 8, note: '' },
});

/** logs as [id, set, kg]; history of exercise 3 as ids; its last log's kg. */
const summary = (a: Active) => ({
  logs: a.session.logs.map((l) => [l.id, l.set_number, l.weight_kg]),
  history: a.data[3]?.history.map((l) => l.id),
  lastKg: a.data[3]?.lastLog?.weight_kg,
});

describe('applyOutboxEvent', () => {
  const cases: { name: string; event: OutboxEvent; want: ReturnType<typeof summary> | 'unchanged' }[] = [
    {
      name: 'a created set joins the logs, the history and the last log',
      event: { type: 'created', item: create(7), log: log(3, 3, 2, 82.5) },
      want: {
        logs: [
          [2, 1, 80],
          [3, 2, 82.5],
        ],
        history: [3, 2, 1],
        lastKg: 82.5,
      },
    },
    {
      name: 'an update replaces the older copy everywhere and keeps the last log',
      event: {
        type: 'updated',
        item: { key: 1, queuedAt: 0, kind: 'update', sessionId: 7, logId: 2, body: { weight_kg: 77.5 } },
        log: log(2, 3, 1, 77.5),
      },
      want: { logs: [[2, 1, 77.5]], history: [2, 1], lastKg: 80 },
    },
    {
      name: 'a deleted set leaves the logs and the history',
      event: { type: 'deleted', item: { key: 1, queuedAt: 0, kind: 'delete', sessionId: 7, logId: 2 } },
      want: { logs: [], history: [1], lastKg: 80 },
    },
    {
      name: 'a refusal changes nothing the server holds',
      event: { type: 'rejected', item: create(7), message: 'Gewicht muss zwischen 0 und 999 kg liegen' },
      want: 'unchanged',
    },
    {
      name: "another session's event is not this one's",
      event: { type: 'created', item: create(8), log: log(9, 3, 2, 90, 8) },
      want: 'unchanged',
    },
    {
      name: "another session's start is not this one's",
      event: {
        type: 'started',
        item: { key: 1, queuedAt: 0, kind: 'start', sessionId: -4, setId: 1, setName: 'Push' },
        session: { id: 12, set_id: 1, set_name: 'Push', started_at: '', note: '' },
      },
      want: 'unchanged',
    },
  ];

  it.each(cases)('$name', ({ event, want }) => {
    const before = active();
    const after = applyOutboxEvent(before, event);
    if (want === 'unchanged') expect(after).toBe(before);
    else expect(summary(after)).toEqual(want);
    expect(before).toEqual(active()); // the old state is left as it was
  });

  it('a session started offline takes the real id and the server start time when the server made it', () => {
    const a: Active = {
      ...active(),
      session: { id: -4, set_id: 1, set_name: 'Push', started_at: '', note: '', logs: [] },
      offline: true,
      startedOfflineAt: 1,
    };
    const session: Session = { id: 12, set_id: 1, set_name: 'Push', started_at: '2025-04-07T18:00:00Z', note: '' };
    const after = applyOutboxEvent(a, {
      type: 'started',
      item: { key: 1, queuedAt: 0, kind: 'start', sessionId: -4, setId: 1, setName: 'Push' },
      session,
    });
    expect(after.session).toEqual({ ...session, logs: [] });
    expect(after.startedOfflineAt).toBeUndefined();
    expect(after.offline).toBe(false);
  });
});

describe('mergeServerSession', () => {
  it('takes the logs another device wrote, changed or deleted, and an exercise first seen there', () => {
    const server: Session = {
      id: 7,
      set_id: 1,
      set_name: 'Push',
      started_at: '2025-04-07T17:55:00Z',
      note: '',
      logs: [log(2, 3, 1, 80), log(5, 3, 2, 85), log(6, 4, 1, 20)],
    };
    const after = mergeServerSession(active(), server, [exercise(3), exercise(4)]);
    expect(summary(after)).toEqual({
      logs: [
        [2, 1, 80],
        [5, 2, 85],
        [6, 1, 20],
      ],
      history: [5, 2, 1],
      lastKg: 85,
    });
    expect(after.exercises.map((e) => e.id)).toEqual([3, 4]);
    expect(after.data[4]?.history.map((l) => l.id)).toEqual([6]);

    const emptied = mergeServerSession(after, { ...server, logs: undefined });
    expect(summary(emptied).logs).toEqual([]);
    expect(summary(emptied).history).toEqual([1]);
  });
});
