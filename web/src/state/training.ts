// The running session, shared by the training screen and the outbox: the
// session as the server has it, the exercises to show, and each exercise's
// history (for "last time", prefill and records), and the actions on it: the
// one place that decides what happens to a shown set. A copy is kept in
// localStorage so that a reload without a connection still shows it; keeping
// it in step with the server and the outbox is state/sync's job.
import { ApiError, api, errorText } from '../api/client';
import type { Exercise, Session, TrainingSet, UpdateLogRequest } from '../api/types';
import { type Active, type ExerciseData, stubExercise } from '../lib/active';
import { docExercise } from '../lib/delivery';
import { useMemo } from 'preact/hooks';
import { applyOutbox, isLocalSession, type OutboxItem, type ShownLog, waitingChanges } from '../lib/queue';
import { KEYS, readJSON, writeJSON } from '../lib/storage';
import { createStore, useStore } from '../lib/store';
import { splitOpenSessions } from '../lib/training';
import { outbox, useOutbox } from './outbox';
import { startRestTimer } from './rest';
import { cached } from './views';

export type { Active, ExerciseData } from '../lib/active';

/** The saved copy keeps this many logs of each exercise's history. */
const SNAPSHOT_HISTORY = 300;

export type TrainingState =
  | { phase: 'loading' }
  | { phase: 'idle'; forgotten: Session[]; error?: string }
  | { phase: 'active'; active: Active; forgotten: Session[] };

const store = createStore<TrainingState>({ phase: 'loading' });
/** The store's value, read often here; replaced only through setState. */
let state: TrainingState = store.get();

/** For state/sync, which brings the server's and the outbox's news in. */
export function setTraining(next: TrainingState) {
  setState(next);
}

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

export function clearSnapshot() {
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
  return true;
}

/** A session started without a connection whose start still waits in the outbox. */
function startPending(sessionId: number | null): boolean {
  return sessionId !== null && isLocalSession(sessionId) && outbox.waiting().some((i) => i.sessionId === sessionId);
}

/** Finds an open session and resumes it; an old one is only offered. */
export async function initTraining(): Promise<void> {
  // A training another tab delivered meanwhile goes by its server id.
  const saved = readJSON<number | null>(KEYS.activeSession, null);
  const preferred = saved === null ? null : outbox.serverIdOf(saved);
  let list: Session[];
  try {
    list = await api.listSessions(50, 0);
  } catch (e) {
    // Unreachable: the start list says so itself, from its saved copy.
    const transient = e instanceof ApiError && e.transient;
    if (!restoreSnapshot([])) setState({ phase: 'idle', forgotten: [], ...(transient ? {} : { error: errorText(e) }) });
    return;
  }
  // A session whose end waits in the outbox is over for the lifter.
  const ending = new Set(outbox.waiting().flatMap((i) => (i.kind === 'end' ? [i.sessionId] : [])));
  const { fresh, forgotten } = splitOpenSessions(
    list.filter((s) => !ending.has(s.id)),
    Date.now(),
  );
  if (startPending(preferred) && restoreSnapshot(forgotten)) return;
  const target = fresh.find((s) => s.id === preferred) ?? fresh[0];
  if (!target) {
    if (preferred !== null) clearSnapshot();
    setState({ phase: 'idle', forgotten });
    return;
  }
  await resumeSession(target.id, forgotten);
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
      return;
    }
    setState({ phase: 'idle', forgotten, error: errorText(e) });
  }
}

/**
 * Starts a session of the set. Without a connection the training is the
 * device's until it is delivered: it waits in the outbox with the device's
 * times, and the screen is built from the last copies of the set and of each
 * exercise's history.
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
  await outbox.enqueue({
    kind: 'start',
    sessionId,
    setId,
    setName: set.name,
    startedAt,
    exercises: set.exercises.map(docExercise),
  });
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

export interface Ended {
  /** The ended session as the server has it; absent while the end waits in the outbox. */
  session?: Session;
}

/**
 * Ends the session with the note. What waits is sent first; a training that
 * is still the device's, or one whose sets or end cannot reach the server
 * now, is ended here and its end waits in the outbox behind them.
 */
export async function endSession(note: string): Promise<Ended> {
  if (state.phase !== 'active') throw new Error('Keine laufende Session');
  await outbox.flush();
  // A training started offline may have been delivered during the flush.
  const current = getTraining();
  if (current.phase !== 'active') throw new Error('Keine laufende Session');
  const id = current.active.session.id;
  let ended: Ended = {};
  if (isLocalSession(id) || waitingFor(id).length > 0) {
    await outbox.enqueue({ kind: 'end', sessionId: id, note });
  } else {
    try {
      ended = { session: await api.endSession(id, note) };
    } catch (e) {
      if (!(e instanceof ApiError) || !e.transient) throw e;
      await outbox.enqueue({ kind: 'end', sessionId: id, note });
    }
  }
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

/**
 * Logs a set through the outbox (so it waits when the server is away) and starts the rest
 * timer; `rest` false leaves it for a set within a superset's round: the rest follows the round.
 */
export async function logSet(
  exerciseId: number,
  setNumber: number,
  weightKg: number,
  reps: number,
  note: string,
  rest = true,
) {
  if (state.phase !== 'active') throw new Error('Keine laufende Session');
  const a = state.active;
  const ex = a.exercises.find((e) => e.id === exerciseId);
  await outbox.enqueue({
    kind: 'create',
    sessionId: a.session.id,
    body: { exercise_id: exerciseId, set_number: setNumber, weight_kg: weightKg, reps, note },
    // The name goes with it: a delivery document names it, a banner shows it.
    ...(ex ? { exercise: docExercise(ex) } : {}),
  });
  if (rest) startRestTimer(exerciseId);
}

/** The sets of the running session as shown: the server's with the outbox's changes. */
export function shownLogs(): ShownLog[] {
  if (state.phase !== 'active') return [];
  const a = state.active;
  return applyOutbox(a.session.logs, outbox.waiting(), a.session.id);
}

/**
 * A session's sets as shown, kept current as the outbox changes; how many of its changes
 * wait for the server; and whether nothing at all waits. No sets for no session.
 */
export function useShownLogs(session: Active['session'] | null): {
  shown: ShownLog[];
  waiting: number;
  allDelivered: boolean;
} {
  const ob = useOutbox();
  return useMemo(
    () => ({
      shown: session ? applyOutbox(session.logs, ob.waiting, session.id) : [],
      waiting: session ? waitingChanges(ob.waiting, session.id) : 0,
      allDelivered: ob.waiting.length === 0,
    }),
    [session, ob.waiting],
  );
}

/** Trainings started without a connection that the server does not have yet. */
export function useUndeliveredTrainings(): { key: number; name: string; at: number }[] {
  return useOutbox().waiting.flatMap((i) =>
    i.kind === 'start' && i.startedAt !== undefined ? [{ key: i.key, name: i.setName, at: i.startedAt }] : [],
  );
}

/** Deletes a shown set: a waiting one is dropped, a delivered one deleted on the server. */
export async function deleteSet(l: ShownLog): Promise<void> {
  if (state.phase !== 'active') return;
  await outbox.deleteShown(state.active.session.id, l);
}

/** Corrects a shown set, the same way round. */
export async function correctSet(l: ShownLog, body: Required<UpdateLogRequest>): Promise<void> {
  if (state.phase !== 'active') return;
  await outbox.correctShown(state.active.session.id, l, body);
}

/** Takes a just logged set back ("Rückgängig"). */
export async function undoSet(sessionId: number, exerciseId: number, setNumber: number): Promise<void> {
  if (state.phase !== 'active' || state.active.session.id !== outbox.serverIdOf(sessionId)) return;
  const l = shownLogs().find((x) => x.exercise_id === exerciseId && x.set_number === setNumber);
  if (l) await deleteSet(l);
}

/** The same map, with a key moved from a local session id to the real one. */
export function moveKey<T>(key: string, from: number, to: number) {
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

/** What the outbox banner offers: send now, drop a refused item, a way out of a refusal. */
export const outboxActions = {
  sendNow: (): Promise<void> => outbox.flush(),
  discard: (key: number): Promise<void> => outbox.discard(key),
  saveAsNumber: (key: number, setNumber: number): Promise<void> => outbox.retryAs(key, setNumber),
  startWithSet: (key: number, set: TrainingSet): Promise<void> =>
    outbox.retryStart(key, set.id, set.name, set.exercises.map(docExercise)),
};
