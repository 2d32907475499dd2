// Export through the page's own code, import into an empty server, and compare: a generated
// database of 3,000 logs (bench_datagen) with a deleted set and a deleted exercise in it.
//
//   FERLAVO_BIN=/path/to/ferlavo FERLAVO_DATAGEN=/path/to/bench_datagen npm run roundtrip
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, expect, it } from 'vitest';
import { api } from '../src/api/client';
import type { StatsOverview } from '../src/api/types';
import { loadDocument } from '../src/lib/export';

const BIN = process.env.FERLAVO_BIN;
const DATAGEN = process.env.FERLAVO_DATAGEN;
const ORIGIN = 'http://localhost:8080';

// The page's client uses relative paths; here they go to the binary.
const realFetch = globalThis.fetch;
globalThis.fetch = (input, init) => realFetch(new URL(String(input), ORIGIN), init);

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const portOpen = (): Promise<boolean> =>
  new Promise((resolve) => {
    const s = connect(8080, '127.0.0.1');
    s.once('connect', () => {
      s.destroy();
      resolve(true);
    });
    s.once('error', () => resolve(false));
  });

async function until(cond: () => Promise<boolean>, what: string) {
  for (let i = 0; i < 200; i++) {
    if (await cond()) return;
    await sleep(50);
  }
  throw new Error(`timed out waiting for ${what}`);
}

let server: ChildProcess | null = null;
const dirs: string[] = [];

async function start(dir: string) {
  expect(await portOpen(), 'port 8080 is taken').toBe(false);
  const proc = spawn(BIN!, [], { cwd: dir, stdio: 'ignore' });
  server = proc;
  await until(async () => proc.exitCode === null && (await portOpen()), 'the server');
}

async function stop() {
  const proc = server;
  server = null;
  if (!proc || proc.exitCode !== null) return;
  const exited = new Promise((r) => proc.once('exit', r));
  proc.kill('SIGTERM');
  await exited;
  await until(async () => !(await portOpen()), 'port 8080 to close');
}

function tempDir(): string {
  const d = mkdtempSync(join(tmpdir(), 'ferlavo-roundtrip-'));
  dirs.push(d);
  return d;
}

afterAll(async () => {
  await stop();
  for (const d of dirs) rmSync(d, { recursive: true, force: true });
});

// Exercise ids differ between the two databases; everything else must not.
const byName = (s: StatsOverview) => ({
  ...s,
  exercises: s.exercises
    .map(({ exercise_id: _, ...rest }) => rest)
    .sort((a, b) => (a.exercise_name < b.exercise_name ? -1 : 1)),
});

it('restores every exercise, set, session and log, and adds nothing the second time', async () => {
  expect(BIN && DATAGEN, 'FERLAVO_BIN and FERLAVO_DATAGEN must name the binaries').toBeTruthy();
  const source = tempDir();
  execFileSync(DATAGEN!, ['--logs', '3000', '--out', join(source, 'ferlavo.db')], { stdio: 'ignore' });
  await start(source);
  // One set deleted, and one exercise of a live set: both still have sessions and logs.
  const sets = await api.listSets();
  await api.deleteSet(sets[0]!.id);
  await api.deleteExercise(sets[1]!.exercises[0]!.id);
  const at = new Date('2026-01-01T00:00:00Z');
  const exported = await loadDocument(api, at);
  const stats = await api.statsOverview();
  await stop();

  expect(exported.sessions.reduce((n, s) => n + s.logs.length, 0)).toBe(3000);
  expect(exported.exercises.filter((e) => e.deleted)).toHaveLength(1);
  expect(exported.sets.filter((s) => s.deleted)).toHaveLength(1);

  await start(tempDir());
  const first = await api.importDocument(exported);
  expect(first).toEqual({
    exercises: { created: exported.exercises.length, skipped: 0 },
    sets: { created: exported.sets.length, skipped: 0 },
    sessions: { created: exported.sessions.length, skipped: 0 },
    logs: { created: 3000, skipped: 0 },
    // a fresh database numbers the sessions in the document's order
    session_ids: exported.sessions.map((_, i) => i + 1),
  });
  const restored = await loadDocument(api, at);
  expect(restored).toEqual(exported);
  expect(byName(await api.statsOverview())).toEqual(byName(stats));

  const second = await api.importDocument(exported);
  expect(second).toEqual({
    exercises: { created: 0, skipped: exported.exercises.length },
    sets: { created: 0, skipped: exported.sets.length },
    sessions: { created: 0, skipped: exported.sessions.length },
    logs: { created: 0, skipped: 3000 },
    session_ids: first.session_ids,
  });
  expect(await loadDocument(api, at)).toEqual(exported);
});

/** The status line's code for a request sent as raw bytes (the body may stay unsent). */
function statusOf(head: string): Promise<number> {
  return new Promise((resolve, reject) => {
    const s = connect(8080, '127.0.0.1');
    let got = '';
    s.once('connect', () => s.write(head));
    s.on('data', (d) => {
      got += d.toString('latin1');
      const m = /^HTTP\/1\.1 (\d{3})/.exec(got);
      if (m) {
        s.destroy();
        resolve(Number(m[1]));
      }
    });
    s.setTimeout(10_000, () => s.destroy(new Error('no answer within 10 s')));
    s.once('error', reject);
    s.once('close', () => reject(new Error('closed without an answer: ' + got)));
  });
}

it('takes a document of 64 MiB and refuses one byte more with 413', async () => {
  expect(BIN, 'FERLAVO_BIN must name the binary').toBeTruthy();
  await stop();
  await start(tempDir());
  const limit = 64 * 1024 * 1024;
  // A valid, empty document padded with blanks to the limit exactly.
  const doc = Buffer.from(JSON.stringify({ format: 'ferlavo', version: 1, exercises: [], sets: [], sessions: [] }));
  const body = Buffer.alloc(limit, ' ');
  doc.copy(body);
  const res = await fetch(`${ORIGIN}/api/v1/import`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body,
  });
  expect(res.status).toBe(200);
  expect((await res.json()).sessions).toEqual({ created: 0, skipped: 0 });

  const head = (length: number) =>
    `POST /api/v1/import HTTP/1.1\r\nHost: localhost:8080\r\nContent-Type: application/json\r\nContent-Length: ${length}\r\n\r\n`;
  expect(await statusOf(head(limit + 1))).toBe(413);
  // The limit is this route's own: another write keeps the common one.
  expect(await statusOf(head(2 * 1024 * 1024).replace('/api/v1/import', '/api/v1/exercises'))).toBe(413);
});
