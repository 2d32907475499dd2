// The server's answers that the app keeps for a visit without a connection.
import { api } from '../api/client';
import type { Exercise, Session, SessionLog, StatsOverview, TrainingSet } from '../api/types';
import { browserCache, type Loaded, loadCached } from '../lib/cache';

const views = browserCache();

export const cached = {
  listSets: (): Promise<Loaded<TrainingSet[]>> => loadCached(views, 'sets', api.listSets),
  listExercises: (): Promise<Loaded<Exercise[]>> => loadCached(views, 'exercises', () => api.listExercises()),
  /** Every log of the exercise, newest first. */
  exerciseHistory: (id: number): Promise<Loaded<SessionLog[]>> =>
    loadCached(views, `history:${id}`, () => api.exerciseHistory(id, -1)),
  allSessions: (): Promise<Loaded<Session[]>> => loadCached(views, 'sessions', () => api.listSessions(-1)),
  view: <T>(key: string, fetch: () => Promise<T>): Promise<Loaded<T>> => loadCached(views, key, fetch),
  stats: (): Promise<Loaded<StatsOverview>> => loadCached(views, 'stats', api.statsOverview),
  /** The history as the training screen holds it, sets confirmed since the last fetch included. */
  keepHistory: (id: number, history: SessionLog[]): void => {
    void views.put(`history:${id}`, history, Date.now()).catch(() => undefined);
  },
};
