// The running session, shared by the training screen and the outbox: the
// session as the server has it, the exercises to show, and each exercise's
// history (for "last time", prefill and records). A copy is kept in
// localStorage so that a reload without a connection still shows it, and the
// session is fetched again while the page is in view, so that sets logged or
// a session ended on another device show here too.
import { ApiError, api, errorText } from '../api/client';
import type { Exercise, Session, SessionLog, TrainingSet } from '../api/types';
import { type Active, applyOutboxEvent, type ExerciseData, mergeServerSession, stubExercise } from '../lib/active';
import { isLocalSession, type OutboxEvent, type OutboxItem, refusalText } from '../lib/queue';
import { KEYS, readJSON, writeJSON } from '../lib/storage';
import { createStore, useStore } from '../lib/store';
import { detectRecords, type RecordFlags, splitOpenSessions } from '../lib/training';
import { toast } from '../toast';
import { onOutboxEvent, outbox } from './outbox';
import { startRestTimer } from './rest';
import { cached } from './views';

export type { Active, ExerciseData } from '../lib/active';

/** The saved copy keeps this many logs of each exercise's history. */
const SNAPSHOT_HISTORY = 300;

/** While the page is in view the open session is fetched again this often. */
export const REFRESH_MS = 15_000;

export type TrainingState =
  | { phase: 'loading' }
  | { phase: 'idle'; forgotten: Session[]; error?: string }
  | { phase: 'active'; active: Active; forgotten: Session[] };

const store = createStore<TrainingState>({ phase: 'loading' });
/** The store's value, read often here; replaced only through setState. */
let state: TrainingState = store.get();
let retryTimer: ReturnType<typeof setTimeout> | null = null;

function setState(next: TrainingState) {
  state = next;
  if (next.phase === 'active') saveSnapshot(next.active);
  store.set(next);
}

export function useTraining(): TrainingState {
  return useStore(store);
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
  // A copy shown offline carries no news for a later start; one from the server does.
  if (!a.offline) for (const [id, d] of Object.entries(a.data)) cached.keepHistory(Number(id), d.history);
}

function clearSnapshot() {
  writeJSON(KEYS.snapshot, null);
  writeJSON(KEYS.activeSession, null);
}

function extraIdsOf(sessionId: number): number[] {
  return readJSON<Record<string, number[]>>(KEYS.extraExercises, {})[String(sessionId)] ?? [];
}

function restoreSnapshot(forgotten: Session[]): boolean {
  const snap = readJSON<Active | null>(KEYS.snapshot, null);
  if (!snap) return false;
  setState({ phase: 'active', active: { ...snap, offline: true }, forgotten });
  scheduleReconnect();
  return true;
}

/** A session started without a connection whose start still waits in the outbox. */
function startPending(sessionId: number | null): boolean {
  return sessionId !== null && isLocalSession(sessionId) && outbox.waiting().some((i) => i.sessionId === sessionId);
}

/** Finds an open session and resumes it; an old one is only offered. */
export async function initTraining(): Promise<void> {
  const preferred = readJSON<number | null>(KEYS.activeSession, null);
  let list: Session[];
  try {
    list = await api.listSessions(50, 0);
  } catch (e) {
    // Unreachable: the start list says so itself, from its saved copy.
    const transient = e instanceof ApiError && e.transient;
    if (!restoreSnapshot([])) setState({ phase: 'idle', forgotten: [], ...(transient ? {} : { error: errorText(e) }) });
    return;
  }
  const { fresh, forgotten } = splitOpenSessions(list, Date.now());
  if (startPending(preferred) && restoreSnapshot(forgotten)) return;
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
    const id = state.active.session.id;
    // The outbox makes the session first; its event brings the real id.
    if (isLocalSession(id)) {
      void outbox.flush();
      scheduleReconnect();
      return;
    }
    try {
      await resumeSession(id, state.forgotten, true);
    } catch {
      scheduleReconnect();
    }
  }, 10_000);
}

/** Each exercise's history, from the last copy when the server is away. */
async function loadData(ids: number[]): Promise<Record<number, ExerciseData>> {
  const entries = await Promise.all(
    ids.map(async (id) => {
      const { value: history, savedAt } = await cached.exerciseHistory(id);
      // Without any log the server has no last log either (it would answer 404).
      const lastLog =
        history.length === 0
          ? null
          : savedAt === null
            ? await api.lastLog(id)
            : { weight_kg: history[0]!.weight_kg, reps: history[0]!.reps };
      return [id, { history, lastLog }] as const;
    }),
  );
  return Object.fromEntries(entries);
}

/** Loads a session with everything the training screen needs. */
export async function resumeSession(id: number, forgotten: Session[] = [], quiet = false): Promise<void> {
  if (!quiet) setState({ phase: 'loading' });
  try {
    const [session, sets, catalogue] = await Promise.all([
      api.getSession(id),
      cached.listSets().then((r) => r.value),
      cached.listExercises().then((r) => r.value),
    ]);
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

/**
 * Starts a session of the set. Without a connection the start waits in the
 * outbox before the sets logged in it, and the screen is built from the last
 * copies of the set and of each exercise's history.
 */
export async function startSession(setId: number): Promise<void> {
  const forgotten = state.phase === 'idle' ? state.forgotten : [];
  let s: Session;
  try {
    s = await api.startSession(setId);
  } catch (e) {
    if (!(e instanceof ApiError) || !e.transient) throw e;
    await startOffline(setId, forgotten);
    return;
  }
  writeJSON(KEYS.activeSession, s.id);
  writeJSON(KEYS.endNote, null);
  await resumeSession(s.id, forgotten);
}

async function startOffline(setId: number, forgotten: Session[]): Promise<void> {
  const set: TrainingSet | undefined = (await cached.listSets()).value.find((x) => x.id === setId);
  if (!set) throw new Error('Dieses Set ist nicht in der gespeicherten Ansicht.');
  const sessionId = outbox.localSessionId();
  const startedAt = Date.now();
  await outbox.enqueue({ kind: 'start', sessionId, setId, setName: set.name });
  let data: Record<number, ExerciseData> = {};
  try {
    data = await loadData(set.exercises.map((e) => e.id));
  } catch {
    // no saved history: the exercises are loggable, just without last time
  }
  writeJSON(KEYS.activeSession, sessionId);
  writeJSON(KEYS.endNote, null);
  setState({
    phase: 'active',
    active: {
      session: { id: sessionId, set_id: setId, set_name: set.name, started_at: '', note: '', logs: [] },
      exercises: set.exercises,
      data,
      offline: true,
      startedOfflineAt: startedAt,
    },
    forgotten,
  });
  scheduleReconnect();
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
  await outbox.flush();
  // The start, if it waited, may have reached the server during the flush.
  const current = getTraining();
  if (current.phase !== 'active') throw new Error('Keine laufende Session');
  const id = current.active.session.id;
  if (isLocalSession(id)) {
    throw new Error('Die Session ist noch nicht beim Server angekommen. Sie kann erst danach beendet werden.');
  }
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
  const after = getTraining();
  setState({ phase: 'idle', forgotten: after.phase === 'loading' ? [] : after.forgotten });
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
  /** False for a set within a superset's round: the rest follows the round. */
  rest = true,
): Promise<RecordFlags> {
  if (state.phase !== 'active') throw new Error('Keine laufende Session');
  const a = state.active;
  const flags = detectRecords([...priorLogs(a, exerciseId), ...earlierToday], { weight_kg: weightKg, reps });
  await outbox.enqueue({
    kind: 'create',
    sessionId: a.session.id,
    body: { exercise_id: exerciseId, set_number: setNumber, weight_kg: weightKg, reps, note },
  });
  if (rest) startRestTimer(exerciseId);
  return flags;
}

/** The same map, with a key moved from a local session id to the real one. */
function moveKey<T>(key: string, from: number, to: number) {
  const all = readJSON<Record<string, T>>(key, {});
  if (all[String(from)] === undefined) return;
  all[String(to)] = all[String(from)]!;
  delete all[String(from)];
  writeJSON(key, all);
}

/**
 * Keeps sets refused because their session was ended on another device: a
 * new session of the same set is made for them, and it becomes the running one.
 */
export async function keepInNewSession(endedSessionId: number, keys: number[]): Promise<void> {
  const ended = await api.getSession(endedSessionId);
  const sessionId = await outbox.moveToNewSession(keys, ended.set_id, ended.set_name);
  writeJSON(KEYS.activeSession, sessionId);
  await outbox.flush();
  await initTraining();
}

/**
 * Drops a training started offline that the server refused to make, with the
 * sets waiting for it; the screen returns to the start list.
 */
export async function discardOfflineSession(sessionId: number): Promise<void> {
  await outbox.discardSession(sessionId);
  if (state.phase === 'active' && state.active.session.id === sessionId) {
    clearSnapshot();
    setState({ phase: 'idle', forgotten: state.forgotten });
  }
}

/** Counts outbox events, so that a fetch overtaken by one is not applied. */
let eventSeq = 0;

function onEvent(e: OutboxEvent) {
  eventSeq++;
  if (e.type === 'rejected') {
    // A taken number or an ended session is offered a way out where it is
    // shown; the other device's sets, or its end, are fetched to go with it.
    if (!e.item.reason) toast(`Nicht gespeichert: ${refusalText(e.item)}`, 'error');
    else void refreshActive();
    return;
  }
  if (e.type === 'started') {
    const from = e.item.sessionId;
    if (readJSON<number | null>(KEYS.activeSession, null) === from) writeJSON(KEYS.activeSession, e.session.id);
    moveKey<number[]>(KEYS.extraExercises, from, e.session.id);
  }
  if (state.phase !== 'active') return;
  const next = applyOutboxEvent(state.active, e);
  if (next === state.active) return;
  setState({ ...state, active: next });
  // The session is real now: fetch what the server holds for it.
  if (e.type === 'started') void refreshActive();
}

let refreshing = false;
/** Asked for while one ran, or the last one was overtaken: one more follows. */
let refreshAgain = false;

/**
 * Fetches the open session again: sets logged or changed on another device
 * appear, and a session ended there ends here too.
 */
export async function refreshActive(): Promise<void> {
  if (refreshing) {
    refreshAgain = true;
    return;
  }
  if (state.phase !== 'active') return;
  const id = state.active.session.id;
  if (isLocalSession(id)) return;
  refreshing = true;
  const seq = eventSeq;
  try {
    const [server, catalogue] = await Promise.all([
      api.getSession(id),
      cached.listExercises().then(
        (r) => r.value,
        () => [] as Exercise[],
      ),
    ]);
    if (state.phase !== 'active' || state.active.session.id !== id) return;
    if (server.ended_at) {
      clearSnapshot();
      setState({ phase: 'idle', forgotten: state.forgotten });
      toast('Diese Session wurde auf einem anderen Gerät beendet.');
      return;
    }
    // An answer of the outbox came in meanwhile: this copy may miss it.
    if (seq !== eventSeq) {
      refreshAgain = true;
      return;
    }
    const wasOffline = state.active.offline;
    setState({ ...state, active: mergeServerSession(state.active, server, catalogue) });
    if (wasOffline) void resumeSession(id, state.forgotten, true).catch(() => undefined);
  } catch (e) {
    if (e instanceof ApiError && e.status === 404 && state.phase === 'active' && state.active.session.id === id) {
      clearSnapshot();
      setState({ phase: 'idle', forgotten: state.forgotten });
    }
  } finally {
    refreshing = false;
    if (refreshAgain) {
      refreshAgain = false;
      void refreshActive();
    }
  }
}

/**
 * Wires the session to the outbox and to the page: fetched again when the
 * page comes into view or the browser goes online, and every REFRESH_MS while
 * it is in view. Called once by the entry; returns a function that undoes it.
 */
export function startTraining(): () => void {
  const off = onOutboxEvent(onEvent);
  const visible = () => document.visibilityState === 'visible';
  const onVisible = () => {
    if (visible()) void refreshActive();
  };
  const onOnline = () => void refreshActive();
  document.addEventListener('visibilitychange', onVisible);
  window.addEventListener('online', onOnline);
  const iv = setInterval(onVisible, REFRESH_MS);
  return () => {
    off();
    document.removeEventListener('visibilitychange', onVisible);
    window.removeEventListener('online', onOnline);
    clearInterval(iv);
  };
}
