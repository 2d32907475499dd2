// Typed but unlogged values of the training cards, kept across a reload.
import { KEYS, readJSON, writeJSON } from './storage';

export interface Draft {
  setNumber: number;
  weight: string;
  reps: string;
  note: string;
}

type Drafts = Record<string, Draft>;

const keyOf = (sessionId: number, exerciseId: number) => `${sessionId}:${exerciseId}`;

/** The draft of a card, only while it is still for the same set number. */
export function pickDraft(all: Drafts, sessionId: number, exerciseId: number, setNumber: number): Draft | null {
  const d = all[keyOf(sessionId, exerciseId)];
  return d && d.setNumber === setNumber ? d : null;
}

/** Stores (or with null removes) a card's draft; drafts of other sessions are dropped. */
export function withDraft(all: Drafts, sessionId: number, exerciseId: number, draft: Draft | null): Drafts {
  const out: Drafts = {};
  const prefix = `${sessionId}:`;
  for (const [k, v] of Object.entries(all)) if (k.startsWith(prefix)) out[k] = v;
  const k = keyOf(sessionId, exerciseId);
  if (draft) out[k] = draft;
  else delete out[k];
  return out;
}

export function loadDraft(sessionId: number, exerciseId: number, setNumber: number): Draft | null {
  return pickDraft(readJSON<Drafts>(KEYS.drafts, {}), sessionId, exerciseId, setNumber);
}

export function saveDraft(sessionId: number, exerciseId: number, draft: Draft | null): void {
  writeJSON(KEYS.drafts, withDraft(readJSON<Drafts>(KEYS.drafts, {}), sessionId, exerciseId, draft));
}
