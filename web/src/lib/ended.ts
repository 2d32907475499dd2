// The session just ended on this tab: its detail page then asks whether the
// set should take over the training's exercises. Kept for the tab (a reload
// of the page still asks), not in the address, which stays /verlauf/:id.
import { createStore } from './store';
import type { SummarySource } from './summary';

const KEY = 'ferlavo.justEnded';

/** A training ended without a connection: its summary, from what the device holds, until closed. */
export const endedOffline = createStore<SummarySource | null>(null);

export function markJustEnded(sessionId: number): void {
  try {
    globalThis.sessionStorage?.setItem(KEY, String(sessionId));
  } catch {
    // storage blocked: the question is not asked
  }
}

export function wasJustEnded(sessionId: number): boolean {
  try {
    return globalThis.sessionStorage?.getItem(KEY) === String(sessionId);
  } catch {
    return false;
  }
}

/** Asked once: after an answer the page does not ask again. */
export function clearJustEnded(): void {
  try {
    globalThis.sessionStorage?.removeItem(KEY);
  } catch {
    // nothing kept
  }
}
