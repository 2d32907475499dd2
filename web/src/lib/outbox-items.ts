// What the outbox holds: one change to the server's data each, in send order.
import type { CreateLogRequest, DocExercise, ExchangeDocument, UpdateLogRequest } from '../api/types';

/** A set named by exercise and number, for a change to a set whose server id is not known yet. */
export interface SetRef {
  exercise_id: number;
  set_number: number;
}

export type OutboxOp =
  | {
      kind: 'start';
      sessionId: number;
      setId: number;
      setName: string;
      /**
       * The device's clock at the start. With it the training is delivered whole
       * through the import, with its own times; without it (a start kept from an
       * older version, or a new session for sets refused elsewhere) the server
       * starts the session itself.
       */
      startedAt?: number;
      /** The set's exercises, as the document names them. */
      exercises?: DocExercise[];
    }
  | { kind: 'create'; sessionId: number; body: CreateLogRequest; exercise?: DocExercise }
  | { kind: 'update'; sessionId: number; logId: number; body: UpdateLogRequest; target?: SetRef }
  | { kind: 'delete'; sessionId: number; logId: number; target?: SetRef }
  | { kind: 'end'; sessionId: number; note: string };

/** A document being delivered: sent again, unchanged, until an answer arrives. */
export interface Frozen {
  doc: ExchangeDocument;
  /** The items it holds; they leave with the answer. */
  keys: number[];
}

export type OutboxItem = OutboxOp & {
  /** Ascending with the order of enqueueing; the send order. */
  key: number;
  queuedAt: number;
  /** The server refused the item (a 4xx answer); it is kept for the user to see. */
  error?: string;
  /**
   * Why it was refused, where the app can offer a way out: the set number is
   * taken (logged on another device), or the session was ended meanwhile.
   */
  reason?: 'taken' | 'closed';
  /** Discarded by the user while it was on its way. */
  discarded?: boolean;
  /** A start: when it was last sent without an answer coming back. */
  sentAt?: number;
  /** A start being delivered: the document as it was first sent. */
  frozen?: Frozen;
};
