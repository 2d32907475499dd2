// The import on the Werkzeuge page in headless Chromium against the real binary: a Strong
// CSV file chosen, the preview read, a muscle group changed, imported, then the same file
// again, which adds nothing.
//
//   FERLAVO_BIN=/path/to/ferlavo npm run e2e
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { chromium } from 'playwright-core';

const BIN = process.env.FERLAVO_BIN;
const BASE = (process.env.FERLAVO_URL ?? 'http://localhost:8080').replace(/\/$/, '');
const API = 'http://localhost:8080/api/v1';

const STRONG = [
  'Date;Workout Name;Exercise Name;Set Order;Weight;Weight Unit;Reps;RPE;Distance;Distance Unit;Seconds;Notes;Workout Notes;Workout Duration',
  '2024-03-07 18:00:00;"Push";"Bankdrücken";W;40;kg;10;;;;0;"";"";1h',
  '2024-03-07 18:00:00;"Push";"Bankdrücken";1;80;kg;8;;;;0;"";"";1h',
  '2024-03-07 18:00:00;"Push";"Dips";1;0;kg;12;;;;0;"";"";1h',
  '2024-03-12 18:00:00;"Push";"Bankdrücken";1;82.5;kg;8;;;;0;"";"";1h',
  '2024-03-12 18:00:00;"Push";"Dips";1;10;kg;10;;;;0;"";"";1h',
].join('\n');

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  try {
    return execFileSync('which', ['chromium'], { encoding: 'utf8' }).trim();
  } catch {
    return '/usr/bin/chromium';
  }
}

const portOpen = () =>
  new Promise((resolve) => {
    const s = connect(8080, '127.0.0.1');
    s.once('connect', () => {
      s.destroy();
      resolve(true);
    });
    s.once('error', () => resolve(false));
  });

async function waitFor(cond, what) {
  for (let i = 0; i < 200; i++) {
    if (await cond()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}

const get = async (path) => (await fetch(API + path)).json();

let dir;
let server;
let browser;
let page;

before(async () => {
  assert.ok(BIN, 'FERLAVO_BIN must name the ferlavo binary');
  assert.equal(await portOpen(), false, 'port 8080 is taken: stop the other server first');
  dir = mkdtempSync(join(tmpdir(), 'ferlavo-import-'));
  server = spawn(BIN, [], { cwd: dir, stdio: 'ignore' });
  await waitFor(async () => server.exitCode === null && (await portOpen()), 'the server on :8080');
  browser = await chromium.launch({ executablePath: chromiumPath(), headless: true, args: ['--disable-gpu'] });
  const ctx = await browser.newContext({ locale: 'de-DE', timezoneId: 'Europe/Berlin' });
  page = await ctx.newPage();
  page.setDefaultTimeout(10_000);
  page.on('pageerror', (e) => console.error('pageerror:', e.message));
});

after(async () => {
  await browser?.close();
  if (server?.exitCode === null) {
    const exited = new Promise((r) => server.once('exit', r));
    server.kill('SIGTERM');
    await exited;
  }
  if (dir) rmSync(dir, { recursive: true, force: true });
});

async function choose() {
  await page
    .locator('#import-file')
    .setInputFiles({ name: 'strong.csv', mimeType: 'text/csv', buffer: Buffer.from(STRONG) });
  await page.getByRole('heading', { name: 'Vorschau: strong.csv' }).waitFor();
}

test('a Strong file is previewed, imported once, and a second time adds nothing', async () => {
  const created = await fetch(API + '/exercises', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ name: 'bankdrücken', description: '', muscle_group: 'brust' }),
  });
  assert.equal(created.status, 201);

  await page.goto(BASE + '/werkzeuge');
  await choose();
  const preview = page.locator('[aria-live="polite"]', { hasText: 'Vorschau' });
  const text = await preview.innerText();
  assert.match(text, /Strong \(CSV\) · 2 Trainings mit 5 Sätzen · 1 Set · 2 Übungen · 07\.03\.2024 bis 12\.03\.2024/);
  // Only the exercise the catalogue lacks is offered for a muscle group.
  assert.match(text, /Neue Übungen \(1\)/);
  await page.getByLabel('Dips').selectOption('trizeps');
  await page.getByRole('button', { name: 'Importieren', exact: true }).click();
  const result = page.getByRole('status').filter({ hasText: 'Import abgeschlossen' });
  await result.waitFor();
  assert.match(await result.innerText(), /Trainings\s+2\s+0/);

  const exercises = await get('/exercises');
  assert.deepEqual(exercises.map((e) => [e.name, e.muscle_group]).sort(), [
    ['Dips', 'trizeps'],
    ['bankdrücken', 'brust'],
  ]);
  const sessions = await get('/sessions');
  assert.deepEqual(
    sessions.map((s) => [s.set_name, s.started_at, s.ended_at]),
    [
      ['Push', '2024-03-12T17:00:00Z', '2024-03-12T18:00:00Z'],
      ['Push', '2024-03-07T17:00:00Z', '2024-03-07T18:00:00Z'],
    ],
  );

  await choose();
  await page.getByRole('button', { name: 'Importieren', exact: true }).click();
  await result.waitFor();
  assert.match(await result.innerText(), /Trainings\s+0\s+2/);
  assert.equal((await get('/sessions')).length, 2);
});
