// The running session, shared by the training screen and the outbox: the
// session as the server has it, the exercises to show, and each exercise's
// history (for "last time", prefill and records). A copy is kept in
// localStorage so that a reload without a connection still shows it.
import { useEffect, useState } from 'preact/hooks';
import { api, errorText } from '../api/client';
import type { Exercise, LastLogResponse, Session, SessionLog } from '../api/types';
import type { OutboxItem } from '../lib/queue';
import { KEYS, readJSON, writeJSON } from '../lib/storage';
import { detectRecords, type RecordFlags, splitOpenSessions } from '../lib/training';
import { toast } from '../toast';
import { onOutboxEvent, outbox } from './outbox';
import { startRestTimer } from './rest';

/** The saved copy keeps this many logs of each exercise's history. */
const SNAPSHOT_HISTORY = 300;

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
}

export type TrainingState =
  | { phase: 'loading' }
  | { phase: 'idle'; forgotten: Session[]; error?: string }
  | { phase: 'active'; active: Active; forgotten: Session[] };

let state: TrainingState = { phase: 'loading' };
const listeners = new Set<() => void>();
let retryTimer: ReturnType<typeof setTimeout> | null = null;

function setState(next: TrainingState) {
  state = next;
  if (next.phase === 'active') saveSnapshot(next.active);
  listeners.forEach((fn) => fn());
}

export function useTraining(): TrainingState {
  const [, setTick] = useState(0);
  const rendered = state;
  useEffect(() => {
    const fn = () => setTick((n) => n + 1);
    listeners.add(fn);
    // Effects run after the first frame: the session list can arrive before it (a busy
    // device), and that change would otherwise never be shown.
    if (state !== rendered) fn();
    return () => {
      listeners.delete(fn);
    };
  }, []);
  return state;
}

export function getTraining(): TrainingState {
  return state;
}

function saveSnapshot(a: Active) {
  const data: Record<number, ExerciseData> = {};
  for (const [id, d] of Object.entries(a.data)) {
    data[Number(id)] = { history: d.history.slice(0, SNAPSHOT_HISTORY), lastLog: d.lastLog };
  }
  writeJSON(KEYS.snapshot, { ...a, data, offline: false });
}

function clearSnapshot() {
  writeJSON(KEYS.snapshot, null);
  writeJSON(KEYS.activeSession, null);
}

function extraIdsOf(sessionId: number): number[] {
  return readJSON<Record<string, number[]>>(KEYS.extraExercises, {})[String(sessionId)] ?? [];
}

/** Finds an open session and resumes it; an old one is only offered. */
export async function initTraining(): Promise<void> {
  let list: Session[];
  try {
    list = await api.listSessions(50, 0);
  } catch (e) {
    const snap = readJSON<Active | null>(KEYS.snapshot, null);
    if (snap) {
      setState({ phase: 'active', active: { ...snap, offline: true }, forgotten: [] });
      scheduleReconnect();
    } else {
      setState({ phase: 'idle', forgotten: [], error: errorText(e) });
    }
    return;
  }
  const { fresh, forgotten } = splitOpenSessions(list, Date.now());
  const preferred = readJSON<number | null>(KEYS.activeSession, null);
  const target = fresh.find((s) => s.id === preferred) ?? fresh[0];
  if (!target) {
    if (preferred !== null) clearSnapshot();
    setState({ phase: 'idle', forgotten });
    return;
  }
  await resumeSession(target.id, forgotten);
}

function scheduleReconnect() {
  if (retryTimer) return;
  retryTimer = setTimeout(async () => {
    retryTimer = null;
    if (state.phase !== 'active' || !state.active.offline) return;
    try {
      await resumeSession(state.active.session.id, state.forgotten, true);
    } catch {
      scheduleReconnect();
    }
  }, 10_000);
}

async function loadData(ids: number[]): Promise<Record<number, ExerciseData>> {
  const entries = await Promise.all(
    ids.map(async (id) => {
      const history = await api.exerciseHistory(id, -1);
      // Without any log the server has no last log either (it would answer 404).
      const lastLog = history.length > 0 ? await api.lastLog(id) : null;
      return [id, { history, lastLog }] as const;
    }),
  );
  return Object.fromEntries(entries);
}

function stubExercise(log: SessionLog): Exercise {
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

/** Loads a session with everything the training screen needs. */
export async function resumeSession(id: number, forgotten: Session[] = [], quiet = false): Promise<void> {
  if (!quiet) setState({ phase: 'loading' });
  try {
    const [session, sets, catalogue] = await Promise.all([api.getSession(id), api.listSets(), api.listExercises()]);
    const byId = new Map<number, Exercise>(catalogue.map((e) => [e.id, e]));
    const setExercises = sets.find((s) => s.id === session.set_id)?.exercises ?? [];
    for (const e of setExercises) if (!byId.has(e.id)) byId.set(e.id, e);
    const exercises: Exercise[] = [...setExercises];
    const seen = new Set(exercises.map((e) => e.id));
    for (const xid of extraIdsOf(id)) {
      const e = byId.get(xid);
      if (e && !seen.has(xid)) {
        exercises.push(e);
        seen.add(xid);
      }
    }
    const logs = session.logs ?? [];
    for (const l of logs) {
      if (seen.has(l.exercise_id)) continue;
      exercises.push(byId.get(l.exercise_id) ?? stubExercise(l));
      seen.add(l.exercise_id);
    }
    const data = await loadData(exercises.map((e) => e.id));
    writeJSON(KEYS.activeSession, id);
    setState({
      phase: 'active',
      active: { session: { ...session, logs }, exercises, data, offline: false },
      forgotten: forgotten.filter((s) => s.id !== id),
    });
  } catch (e) {
    if (quiet) throw e;
    const snap = readJSON<Active | null>(KEYS.snapshot, null);
    if (snap && snap.session.id === id) {
      setState({ phase: 'active', active: { ...snap, offline: true }, forgotten });
      scheduleReconnect();
      return;
    }
    setState({ phase: 'idle', forgotten, error: errorText(e) });
  }
}

export async function startSession(setId: number): Promise<void> {
  const s = await api.startSession(setId);
  writeJSON(KEYS.activeSession, s.id);
  writeJSON(KEYS.endNote, null);
  await resumeSession(s.id, state.phase === 'idle' ? state.forgotten : []);
}

/** Ends an open session left over from an earlier day, without a note. */
export async function endForgotten(id: number): Promise<void> {
  await api.endSession(id, '');
  if (state.phase === 'idle' || state.phase === 'active') {
    setState({ ...state, forgotten: state.forgotten.filter((s) => s.id !== id) });
  }
}

function waitingFor(sessionId: number): OutboxItem[] {
  return outbox.waiting().filter((i) => i.sessionId === sessionId);
}

/** Sends what waits, then ends the session with the note. */
export async function endSession(note: string): Promise<Session> {
  if (state.phase !== 'active') throw new Error('Keine laufende Session');
  const id = state.active.session.id;
  await outbox.flush();
  const left = waitingFor(id).length;
  if (left > 0) {
    throw new Error(
      `${left === 1 ? 'Ein Satz wartet' : `${left} Sätze warten`} noch auf den Server. Die Session kann erst danach beendet werden.`,
    );
  }
  const ended = await api.endSession(id, note);
  const extras = readJSON<Record<string, number[]>>(KEYS.extraExercises, {});
  delete extras[String(id)];
  writeJSON(KEYS.extraExercises, extras);
  writeJSON(KEYS.endNote, null);
  clearSnapshot();
  state = { phase: 'idle', forgotten: state.forgotten };
  listeners.forEach((fn) => fn());
  return ended;
}

/** Adds an exercise that is not in the set, for this session only. */
export async function addExercise(ex: Exercise): Promise<void> {
  if (state.phase !== 'active') return;
  const a = state.active;
  if (a.exercises.some((e) => e.id === ex.id)) return;
  const extras = readJSON<Record<string, number[]>>(KEYS.extraExercises, {});
  extras[String(a.session.id)] = [...(extras[String(a.session.id)] ?? []), ex.id];
  writeJSON(KEYS.extraExercises, extras);
  let d: ExerciseData = { history: [], lastLog: null };
  try {
    d = (await loadData([ex.id]))[ex.id]!;
  } catch {
    // without a connection the exercise is still loggable, just without last time
  }
  if (state.phase !== 'active') return;
  setState({
    ...state,
    active: { ...state.active, exercises: [...state.active.exercises, ex], data: { ...state.active.data, [ex.id]: d } },
  });
}

/** Everything logged for the exercise before this session (the base of records). */
export function priorLogs(a: Active, exerciseId: number): SessionLog[] {
  return (a.data[exerciseId]?.history ?? []).filter((l) => l.session_id !== a.session.id);
}

/**
 * Logs a set through the outbox (so it waits when the server is away), starts
 * the rest timer and tells whether it is a record against everything before.
 */
export async function logSet(
  exerciseId: number,
  setNumber: number,
  weightKg: number,
  reps: number,
  note: string,
  earlierToday: { weight_kg: number; reps: number }[],
): Promise<RecordFlags> {
  if (state.phase !== 'active') throw new Error('Keine laufende Session');
  const a = state.active;
  const flags = detectRecords([...priorLogs(a, exerciseId), ...earlierToday], { weight_kg: weightKg, reps });
  await outbox.enqueue({
    kind: 'create',
    sessionId: a.session.id,
    body: { exercise_id: exerciseId, set_number: setNumber, weight_kg: weightKg, reps, note },
  });
  startRestTimer(exerciseId);
  return flags;
}

function withLogs(a: Active, logs: SessionLog[]): Active {
  return { ...a, session: { ...a.session, logs: logs.sort((x, y) => x.id - y.id) } };
}

onOutboxEvent((e) => {
  if (e.type === 'rejected') {
    toast(`Nicht gespeichert: ${e.message}`, 'error');
    return;
  }
  if (state.phase !== 'active' || e.item.sessionId !== state.active.session.id) return;
  const a = state.active;
  const logs = a.session.logs;
  if (e.type === 'created' || e.type === 'updated') {
    const log = e.log;
    const data = { ...a.data };
    const d = data[log.exercise_id] ?? { history: [], lastLog: null };
    data[log.exercise_id] = {
      history: [log, ...d.history.filter((h) => h.id !== log.id)],
      lastLog: e.type === 'created' ? { weight_kg: log.weight_kg, reps: log.reps } : d.lastLog,
    };
    setState({ ...state, active: { ...withLogs(a, [...logs.filter((l) => l.id !== log.id), log]), data } });
  } else if (e.item.kind === 'delete') {
    const logId = e.item.logId;
    const data = { ...a.data };
    for (const [k, d] of Object.entries(data)) {
      data[Number(k)] = { ...d, history: d.history.filter((h) => h.id !== logId) };
    }
    setState({
      ...state,
      active: {
        ...withLogs(
          a,
          logs.filter((l) => l.id !== logId),
        ),
        data,
      },
    });
  }
});
