import { afterEach, describe, expect, it, vi } from 'vitest';
import { api, ApiError, request } from './client';

type Answer = { status: number; body: string } | 'network-error';

function stubFetch(answer: Answer) {
  const fn = vi.fn(async (_url: string, _init?: RequestInit) => {
    if (answer === 'network-error') throw new TypeError('Failed to fetch');
    return new Response(answer.status === 204 ? null : answer.body, { status: answer.status });
  });
  vi.stubGlobal('fetch', fn);
  return fn;
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('request error paths', () => {
  const cases: { name: string; answer: Answer; status: number; message: string; transient: boolean }[] = [
    {
      name: 'envelope 409 keeps the server text with its marker',
      answer: { status: 409, body: '{"error":"UNIQUE_VIOLATION: Satz 3 für diese Übung existiert bereits"}\n' },
      status: 409,
      message: 'UNIQUE_VIOLATION: Satz 3 für diese Übung existiert bereits',
      transient: false,
    },
    {
      name: 'envelope 400',
      answer: { status: 400, body: '{"error":"Session ist bereits beendet"}\n' },
      status: 400,
      message: 'Session ist bereits beendet',
      transient: false,
    },
    {
      name: 'envelope 404',
      answer: { status: 404, body: '{"error":"Übung nicht gefunden"}\n' },
      status: 404,
      message: 'Übung nicht gefunden',
      transient: false,
    },
    {
      name: 'envelope 500 is worth a retry',
      answer: { status: 500, body: '{"error":"Fehler beim Loggen des Satzes"}\n' },
      status: 500,
      message: 'Fehler beim Loggen des Satzes',
      transient: true,
    },
    {
      name: 'gateway without envelope',
      answer: { status: 502, body: '<html>Bad Gateway</html>' },
      status: 502,
      message: 'Server nicht erreichbar (HTTP 502)',
      transient: true,
    },
    {
      name: 'other status without envelope',
      answer: { status: 418, body: '' },
      status: 418,
      message: 'Fehler vom Server (HTTP 418)',
      transient: false,
    },
    {
      name: 'envelope with a non-text error member',
      answer: { status: 400, body: '{"error":42}' },
      status: 400,
      message: 'Fehler vom Server (HTTP 400)',
      transient: false,
    },
    {
      name: 'no answer at all',
      answer: 'network-error',
      status: 0,
      message: 'Server nicht erreichbar',
      transient: true,
    },
    {
      name: 'index page instead of JSON (unknown route falls back to the front end)',
      answer: { status: 200, body: '<!doctype html><html></html>' },
      status: 0,
      message: 'Ungültige Antwort vom Server',
      transient: true,
    },
  ];

  for (const c of cases) {
    it(c.name, async () => {
      stubFetch(c.answer);
      const err = await request('POST', '/sessions/1/logs', { set_number: 3 }).catch((e: unknown) => e);
      expect(err).toBeInstanceOf(ApiError);
      const e = err as ApiError;
      expect(e.status).toBe(c.status);
      expect(e.message).toBe(c.message);
      expect(e.transient).toBe(c.transient);
    });
  }
});

describe('request success paths', () => {
  it('sends JSON to a relative URL and reads the record', async () => {
    const fn = stubFetch({ status: 201, body: '{"id":7,"set_number":2}\n' });
    const log = await api.createLog(12, { exercise_id: 3, set_number: 2, weight_kg: 82.5, reps: 8, note: '' });
    expect(log).toEqual({ id: 7, set_number: 2 });
    const [url, init] = fn.mock.calls[0]!;
    expect(url).toBe('/api/v1/sessions/12/logs');
    expect(init?.method).toBe('POST');
    expect(JSON.parse(String(init?.body))).toEqual({
      exercise_id: 3,
      set_number: 2,
      weight_kg: 82.5,
      reps: 8,
      note: '',
    });
    expect((init?.headers as Record<string, string> | undefined)?.['Content-Type']).toBe('application/json');
  });

  it('answers 204 with undefined', async () => {
    stubFetch({ status: 204, body: '' });
    await expect(api.deleteLog(1, 2)).resolves.toBeUndefined();
  });

  it('builds query strings and leaves out empty filters', async () => {
    const fn = stubFetch({ status: 200, body: '[]' });
    await api.listExercises({ muscle_group: 'brust', q: '' });
    await api.listExercises({ q: 'bank drücken' });
    await api.listSessions(20, 40);
    expect(fn.mock.calls.map((c) => c[0])).toEqual([
      '/api/v1/exercises?muscle_group=brust',
      '/api/v1/exercises?q=bank+dr%C3%BCcken',
      '/api/v1/sessions?limit=20&offset=40',
    ]);
  });

  it('reads a missing last log as null but passes other failures on', async () => {
    stubFetch({ status: 404, body: '{"error":"Noch kein Log für diese Übung"}' });
    await expect(api.lastLog(5)).resolves.toBeNull();
    stubFetch({ status: 500, body: '{"error":"Fehler beim Laden des letzten Logs"}' });
    await expect(api.lastLog(5)).rejects.toThrow('Fehler beim Laden des letzten Logs');
  });
});
