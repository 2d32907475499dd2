// The running session kept in step: the outbox's answers applied as they
// come, the session fetched again so that sets logged or a session ended on
// another device show here too, and the one policy for when to try the
// server again (the browser going online, the page coming into view, and
// every REFRESH_MS while it is in view). The outbox's own back-off between
// failed attempts stays its own.
import { ApiError, api } from '../api/client';
import type { Exercise } from '../api/types';
import { applyOutboxEvent, mergeServerSession } from '../lib/active';
import { isLocalSession, type OutboxEvent, refusalText } from '../lib/queue';
import { KEYS, readJSON, writeJSON } from '../lib/storage';
import { toast } from '../toast';
import { onOutboxEvent, outbox } from './outbox';
import { clearSnapshot, getTraining, moveKey, resumeSession, setTraining } from './training';
import { cached } from './views';

/** While the page is in view the server is tried, and the open session fetched, this often. */
export const REFRESH_MS = 15_000;

/** Counts outbox events, so that a fetch overtaken by one is not applied. */
let eventSeq = 0;
/** A refused set has just told that the session ended elsewhere: the refetch need not say it again. */
let closedToldAt = 0;

function onEvent(e: OutboxEvent) {
  eventSeq++;
  if (e.type === 'rejected') {
    const i = e.item;
    if (i.reason === 'closed' && i.kind === 'create') {
      // In place of its "Rückgängig" (one message at a time): there is nothing to take back.
      toast(
        `${i.exercise?.name ?? 'Übung'} Satz ${i.body.set_number} nicht gespeichert: Die Session wurde auf einem anderen Gerät beendet.`,
        'error',
        6000,
      );
      closedToldAt = Date.now();
    }
    // A taken number or an ended session is offered a way out where it is
    // shown; the other device's sets, or its end, are fetched to go with it.
    if (!i.reason) toast(`Nicht gespeichert: ${refusalText(i)}`, 'error');
    else void refreshActive();
    return;
  }
  if (e.type === 'started' || e.type === 'delivered') {
    const from = e.item.sessionId;
    const to = e.type === 'started' ? e.session.id : e.sessionId;
    if (readJSON<number | null>(KEYS.activeSession, null) === from) writeJSON(KEYS.activeSession, to);
    moveKey<number[]>(KEYS.extraExercises, from, to);
  }
  const state = getTraining();
  if (state.phase !== 'active') return;
  const next = applyOutboxEvent(state.active, e);
  if (next === state.active) return;
  setTraining({ ...state, active: next });
  // The session is the server's now: fetch what it holds for it.
  if (e.type === 'started' || e.type === 'delivered') void refreshActive();
}

let refreshing = false;
/** Asked for while one ran, or the last one was overtaken: one more follows. */
let refreshAgain = false;

/**
 * Fetches the open session again: sets logged or changed on another device
 * appear, and a session ended there ends here too. A screen shown from the
 * saved copy is loaded whole once the server answers.
 */
export async function refreshActive(): Promise<void> {
  if (refreshing) {
    refreshAgain = true;
    return;
  }
  let state = getTraining();
  if (state.phase !== 'active') return;
  const id = state.active.session.id;
  // The outbox delivers it first; its event brings the server id.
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
    state = getTraining();
    if (state.phase !== 'active' || state.active.session.id !== id) return;
    if (server.ended_at) {
      clearSnapshot();
      setTraining({ phase: 'idle', forgotten: state.forgotten });
      if (Date.now() - closedToldAt > 10_000) toast('Diese Session wurde auf einem anderen Gerät beendet.');
      return;
    }
    // An answer of the outbox came in meanwhile: this copy may miss it.
    if (seq !== eventSeq) {
      refreshAgain = true;
      return;
    }
    const wasOffline = state.active.offline;
    setTraining({ ...state, active: mergeServerSession(state.active, server, catalogue) });
    if (wasOffline) void resumeSession(id, state.forgotten, true).catch(() => undefined);
  } catch (e) {
    state = getTraining();
    if (e instanceof ApiError && e.status === 404 && state.phase === 'active' && state.active.session.id === id) {
      clearSnapshot();
      setTraining({ phase: 'idle', forgotten: state.forgotten });
    }
  } finally {
    refreshing = false;
    if (refreshAgain) {
      refreshAgain = false;
      void refreshActive();
    }
  }
}

/** One chance to reach the server: what waits is sent, then the session fetched. */
function tryServer() {
  void outbox.flush();
  void refreshActive();
}

/**
 * Wires the session to the outbox and to the page. Called once by the entry;
 * returns a function that undoes it.
 */
export function startSync(): () => void {
  const off = onOutboxEvent(onEvent);
  const visible = () => document.visibilityState === 'visible';
  const onVisible = () => {
    if (visible()) tryServer();
  };
  document.addEventListener('visibilitychange', onVisible);
  window.addEventListener('online', tryServer);
  const iv = setInterval(onVisible, REFRESH_MS);
  return () => {
    off();
    document.removeEventListener('visibilitychange', onVisible);
    window.removeEventListener('online', tryServer);
    clearInterval(iv);
  };
}
