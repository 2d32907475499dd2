// The running session as the training screen holds it, and the pure steps
// that change it: a server answer the outbox received, and a fresh copy of the
// session fetched from the server (sets logged on another device).
import type { Exercise, LastLogResponse, Session, SessionLog } from '../api/types';
import { utcText } from './export';
import type { OutboxEvent } from './queue';

export interface ExerciseData {
  /** All logs of the exercise, newest first, this session's included. */
  history: SessionLog[];
  lastLog: LastLogResponse | null;
}

export interface Active {
  session: Session & { logs: SessionLog[] };
  /** In display order: the set's, then those added during the session, then others with logs. */
  exercises: Exercise[];
  data: Record<number, ExerciseData>;
  /** Shown from the saved copy: the server was not reached. */
  offline: boolean;
  /**
   * Started without a connection and not delivered yet: the device's clock
   * at the tap, which becomes the session's start on the server.
   */
  startedOfflineAt?: number;
}

function withLogs(a: Active, logs: SessionLog[]): Active {
  return { ...a, session: { ...a.session, logs: [...logs].sort((x, y) => x.id - y.id) } };
}

function withoutLog(a: Active, logId: number): Active {
  const data: Record<number, ExerciseData> = {};
  for (const [k, d] of Object.entries(a.data)) {
    data[Number(k)] = { ...d, history: d.history.filter((h) => h.id !== logId) };
  }
  return {
    ...withLogs(
      a,
      a.session.logs.filter((l) => l.id !== logId),
    ),
    data,
  };
}

/**
 * The session after an outbox event. Returns the same object when the event
 * does not concern it (another session's, or a refusal, which changes
 * nothing the server holds).
 */
export function applyOutboxEvent(a: Active, e: OutboxEvent): Active {
  if (e.type === 'started') {
    if (e.item.sessionId !== a.session.id) return a;
    const { startedOfflineAt: _gone, ...rest } = a;
    const logs = a.session.logs.map((l) => ({ ...l, session_id: e.session.id }));
    return { ...rest, offline: false, session: { ...e.session, logs } };
  }
  if (e.type === 'delivered') {
    if (e.item.sessionId !== a.session.id) return a;
    const { startedOfflineAt, ...rest } = a;
    const startedAt = startedOfflineAt === undefined ? a.session.started_at : utcText(new Date(startedOfflineAt));
    const base: Active = {
      ...rest,
      offline: false,
      session: { ...a.session, id: e.sessionId, started_at: startedAt, logs: [] },
    };
    return e.session ? mergeServerSession(base, e.session) : base;
  }
  if (e.type === 'rejected' || e.item.sessionId !== a.session.id) return a;
  if (e.type === 'created' || e.type === 'updated') {
    const log = e.log;
    const data = { ...a.data };
    const d = data[log.exercise_id] ?? { history: [], lastLog: null };
    data[log.exercise_id] = {
      history: [log, ...d.history.filter((h) => h.id !== log.id)],
      lastLog: e.type === 'created' ? { weight_kg: log.weight_kg, reps: log.reps } : d.lastLog,
    };
    return { ...withLogs(a, [...a.session.logs.filter((l) => l.id !== log.id), log]), data };
  }
  return e.item.kind === 'delete' ? withoutLog(a, e.item.logId) : a;
}

/**
 * The session after a fresh copy from the server: its logs replace ours
 * (another device may have logged, corrected or deleted sets), each
 * exercise's history follows, and an exercise first seen in a log is added
 * (from the catalogue when known).
 */
export function mergeServerSession(a: Active, server: Session, catalogue: readonly Exercise[] = []): Active {
  const logs = [...(server.logs ?? [])].sort((x, y) => x.id - y.id);
  const data: Record<number, ExerciseData> = {};
  for (const [k, d] of Object.entries(a.data)) {
    const id = Number(k);
    const mine = logs.filter((l) => l.exercise_id === id).reverse();
    const history = [...mine, ...d.history.filter((h) => h.session_id !== server.id)];
    const newest = mine[0];
    data[id] = { history, lastLog: newest ? { weight_kg: newest.weight_kg, reps: newest.reps } : d.lastLog };
  }
  const exercises = [...a.exercises];
  for (const l of logs) {
    if (exercises.some((e) => e.id === l.exercise_id)) continue;
    exercises.push(catalogue.find((e) => e.id === l.exercise_id) ?? stubExercise(l));
    const mine = logs.filter((x) => x.exercise_id === l.exercise_id).reverse();
    data[l.exercise_id] = { history: mine, lastLog: { weight_kg: mine[0]!.weight_kg, reps: mine[0]!.reps } };
  }
  const { logs: _old, ...fields } = a.session;
  return { ...a, offline: false, session: { ...fields, ...server, logs }, exercises, data };
}

/** An exercise known only from a log (deleted since, or not in the saved catalogue). */
export function stubExercise(log: SessionLog): Exercise {
  return {
    id: log.exercise_id,
    name: log.exercise_name,
    description: '',
    muscle_group: 'sonstiges',
    weight_step_kg: 2.5,
    created_at: log.logged_at,
    updated_at: log.logged_at,
  };
}
