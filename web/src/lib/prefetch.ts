// The progress of an exercise is asked for at the moment its page is routed
// to, not after the page's code has loaded: the request and the download of
// the lazily loaded page (with its chart library) overlap. It asks for the
// points of the first range the chart shows (3 Monate); the page asks for
// more when that shows fewer than two sessions or the lifter widens it.
import { api } from '../api/client';
import type { ExerciseProgress } from '../api/types';
import { rangeFromDay } from './stats';

/** A prefetched answer older than this is not used: the page asks anew. */
const FRESH_MS = 5000;

let pending: { id: number; at: number; answer: Promise<ExerciseProgress> } | null = null;
let last: { id: number; at: number } | null = null;

/** Once per visit: a second render of the same route within moments asks nothing. */
export function prefetchProgress(id: number, now = Date.now()): void {
  if (last && last.id === id && now - last.at < FRESH_MS) return;
  const answer = api.exerciseProgress(id, rangeFromDay('3m', new Date(now)));
  answer.catch(() => undefined); // a failure is reported where the answer is taken
  pending = { id, at: now, answer };
  last = { id, at: now };
}

/** The prefetched progress of `id` when it is fresh (once), else a new request. */
export function takeProgress(id: number, now = Date.now()): Promise<ExerciseProgress> {
  const p = pending;
  pending = null;
  if (p && p.id === id && now - p.at < FRESH_MS) return p.answer;
  return api.exerciseProgress(id, rangeFromDay('3m', new Date(now)));
}
