// The one typed client of the API. Every call goes through request<T>(), which
// does the fetch, reads JSON and turns the error envelope {"error": "..."}
// into an ApiError carrying the server's German message as it came.
import type {
  ExerciseProgress,
  CreateExerciseRequest,
  CreateLogRequest,
  CreateSetRequest,
  Exercise,
  ExchangeDocument,
  ImportResult,
  LastLogResponse,
  Session,
  SessionLog,
  StatsOverview,
  TrainingSet,
  UpdateLogRequest,
  UpdateSetRequest,
  VersionInfo,
} from './types';

/** Relative on purpose: the server refuses writes from another origin than the page. */
export const API_BASE = '/api/v1';

/** A request that got no usable answer from the server has status 0. */
export class ApiError extends Error {
  constructor(
    readonly status: number,
    message: string,
  ) {
    super(message);
    this.name = 'ApiError';
  }

  /** Worth trying again later: no answer at all, or the server failed (5xx). */
  get transient(): boolean {
    return this.status === 0 || this.status >= 500;
  }
}

export const MSG_UNREACHABLE = 'Server nicht erreichbar';
export const MSG_BAD_ANSWER = 'Ungültige Antwort vom Server';

/** Bad gym Wi-Fi can leave a request hanging; give up and let the caller queue it. */
const TIMEOUT_MS = 10_000;
const IMPORT_TIMEOUT_MS = 300_000;

export async function request<T>(method: string, path: string, body?: unknown, timeoutMs = TIMEOUT_MS): Promise<T> {
  const init: RequestInit = { method, cache: 'no-store', headers: {} };
  if (body !== undefined) {
    init.body = JSON.stringify(body);
    init.headers = { 'Content-Type': 'application/json' };
  }
  const ctrl = typeof AbortController === 'function' ? new AbortController() : undefined;
  if (ctrl) init.signal = ctrl.signal;
  const timer = ctrl ? setTimeout(() => ctrl.abort(), timeoutMs) : undefined;

  let res: Response;
  let text: string;
  try {
    res = await fetch(API_BASE + path, init);
    text = await res.text();
  } catch {
    throw new ApiError(0, MSG_UNREACHABLE);
  } finally {
    if (timer !== undefined) clearTimeout(timer);
  }

  if (!res.ok) throw new ApiError(res.status, errorMessage(res.status, text));
  if (res.status === 204) return undefined as T;
  // Paths the API does not know fall through to the front end's index page:
  // an HTML answer with 200 is a wrong answer, not data.
  try {
    return JSON.parse(text) as T;
  } catch {
    throw new ApiError(0, MSG_BAD_ANSWER);
  }
}

function errorMessage(status: number, text: string): string {
  try {
    const parsed: unknown = JSON.parse(text);
    if (parsed && typeof parsed === 'object' && 'error' in parsed) {
      const msg = (parsed as { error: unknown }).error;
      if (typeof msg === 'string' && msg !== '') return msg;
    }
  } catch {
    // not the envelope: a proxy or gateway answered
  }
  if (status === 502 || status === 503 || status === 504) return `${MSG_UNREACHABLE} (HTTP ${status})`;
  return `Fehler vom Server (HTTP ${status})`;
}

function query(params: Record<string, string | number | undefined>): string {
  const q = new URLSearchParams();
  for (const [k, v] of Object.entries(params)) {
    if (v !== undefined && v !== '') q.set(k, String(v));
  }
  const s = q.toString();
  return s ? '?' + s : '';
}

export const api = {
  listExercises: (filter: { muscle_group?: string; q?: string } = {}) =>
    request<Exercise[]>('GET', '/exercises' + query(filter)),
  createExercise: (req: CreateExerciseRequest) => request<Exercise>('POST', '/exercises', req),
  updateExercise: (id: number, req: CreateExerciseRequest) => request<Exercise>('PUT', `/exercises/${id}`, req),
  deleteExercise: (id: number) => request<void>('DELETE', `/exercises/${id}`),

  listSets: () => request<TrainingSet[]>('GET', '/sets'),
  createSet: (req: CreateSetRequest) => request<TrainingSet>('POST', '/sets', req),
  updateSet: (id: number, req: UpdateSetRequest) => request<TrainingSet>('PUT', `/sets/${id}`, req),
  deleteSet: (id: number) => request<void>('DELETE', `/sets/${id}`),

  startSession: (setId: number) => request<Session>('POST', '/sessions', { set_id: setId }),
  /** limit -1 lists every session. */
  listSessions: (limit: number, offset = 0) => request<Session[]>('GET', '/sessions' + query({ limit, offset })),
  getSession: (id: number) => request<Session>('GET', `/sessions/${id}`),
  endSession: (id: number, note: string) => request<Session>('PUT', `/sessions/${id}/end`, { note }),

  createLog: (sessionId: number, req: CreateLogRequest) =>
    request<SessionLog>('POST', `/sessions/${sessionId}/logs`, req),
  updateLog: (sessionId: number, logId: number, req: UpdateLogRequest) =>
    request<SessionLog>('PUT', `/sessions/${sessionId}/logs/${logId}`, req),
  deleteLog: (sessionId: number, logId: number) => request<void>('DELETE', `/sessions/${sessionId}/logs/${logId}`),

  /** null when the exercise has no log yet (the server answers 404). */
  lastLog: async (exerciseId: number): Promise<LastLogResponse | null> => {
    try {
      return await request<LastLogResponse>('GET', `/exercises/${exerciseId}/last-log`);
    } catch (e) {
      if (e instanceof ApiError && e.status === 404) return null;
      throw e;
    }
  },
  /** Newest first; limit -1 gives every log of the exercise. */
  exerciseHistory: (exerciseId: number, limit = 30) =>
    request<SessionLog[]>('GET', `/exercises/${exerciseId}/history` + query({ limit })),
  statsOverview: () => request<StatsOverview>('GET', '/stats/overview'),
  /**
   * One point per session (only those since the UTC day `from`, YYYY-MM-DD, when given), the
   * records and rep maxes over all sessions; also for a deleted exercise.
   */
  exerciseProgress: (exerciseId: number, from?: string) =>
    request<ExerciseProgress>('GET', `/stats/exercises/${exerciseId}/progress` + query({ from })),

  /** Years of history take longer than one set: the import gets its own time limit. */
  importDocument: (doc: ExchangeDocument) => request<ImportResult>('POST', '/import', doc, IMPORT_TIMEOUT_MS),

  version: () => request<VersionInfo>('GET', '/version'),
};

export type Api = typeof api;

/** The text to show for any failure: the server's own message when there is one. */
export function errorText(e: unknown): string {
  if (e instanceof ApiError) return e.message;
  if (e instanceof Error) return e.message;
  return String(e);
}
