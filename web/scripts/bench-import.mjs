// How fast the import's preview shows a long Strong history, in headless Chromium against
// the real binary: a generated CSV (years of sets, pounds, a 12-hour clock, one broken
// line) is chosen, and the time from choosing to the preview on screen is taken, then the
// time from changing one exercise's mapping to the preview redrawn. A measurement, not a
// test: it prints figures. Phone viewport, with and without a 4× slower CPU.
//
//   FERLAVO_BIN=… [ROWS=50000] [RUNS=5] node scripts/bench-import.mjs
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { ferlavo, launchBrowser, throttledPage } from '../e2e/support.mjs';

const BIN = process.env.FERLAVO_BIN;
const ROWS = Number(process.env.ROWS ?? 50_000);
const RUNS = Number(process.env.RUNS ?? 5);
assert.ok(BIN, 'FERLAVO_BIN must be set');

const NAMES = [
  'Bench Press (Barbell)',
  'Squat (Barbell)',
  'Deadlift (Barbell)',
  'Lat Pulldown (Cable)',
  'Overhead Press (Barbell)',
  'Bicep Curl (Dumbbell)',
  'Zercher Squat',
  'Cable Twist',
];

function strongFile() {
  const rows = [
    'Date,Workout Name,Duration,Exercise Name,Set Order,Weight,Reps,Distance,Seconds,Notes,Workout Notes,RPE',
  ];
  for (let i = 0; i < ROWS; i++) {
    // 20 sets a workout, one workout every two days.
    const day = new Date(Date.UTC(2016, 0, 1 + 2 * Math.floor(i / 20)));
    const date = `${day.toISOString().slice(0, 10)} 6:${String(i % 60).padStart(2, '0')}:00\u202fPM`.replace(
      /6:\d\d/,
      '6:00',
    );
    const order = i % 5 === 0 ? 'W' : String(i % 5);
    const note = i === 1000 ? '"offen' : i % 50 === 0 ? '"gut, sauber"' : '';
    rows.push(
      `${date},Push,1h 5m,${NAMES[i % NAMES.length]},${order},${95 + (i % 9) * 5},${5 + (i % 4)},0,0,${note},,8`,
    );
  }
  return Buffer.from(rows.join('\n'));
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const f = (xs) =>
  `median ${median(xs).toFixed(0)} ms (min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)})`;

const dir = mkdtempSync(join(tmpdir(), 'ferlavo-bench-import-'));
const server = ferlavo(resolve(BIN), dir);
await server.start();
const browser = await launchBrowser();
const file = strongFile();
console.log(`Strong CSV: ${ROWS} rows, ${(file.length / 1e6).toFixed(1)} MB; ${RUNS} runs each`);
try {
  for (const throttle of [1, 4]) {
    const page = await throttledPage(browser, throttle);
    const shown = [];
    const remapped = [];
    for (let i = 0; i < RUNS; i++) {
      await page.goto('http://localhost:8080/werkzeuge');
      await page.locator('#import-file').waitFor();
      const t0 = Date.now();
      await page.locator('#import-file').setInputFiles({ name: 'strong.csv', mimeType: 'text/csv', buffer: file });
      await page.getByRole('heading', { name: 'Vorschau: strong.csv' }).waitFor({ timeout: 120_000 });
      shown.push(Date.now() - t0);
      const select = page.getByLabel('Zercher Squat', { exact: true });
      await select.waitFor();
      const t1 = Date.now();
      await select.selectOption('s:Kniebeugen');
      await page.getByText(/Übungen der Datei \(8\): 7 zugeordnet/).waitFor({ timeout: 60_000 });
      remapped.push(Date.now() - t1);
    }
    console.log(`  cpu ${throttle}×: file chosen → preview ${f(shown)}; mapping changed → redrawn ${f(remapped)}`);
    await page.context().close();
  }
} finally {
  await browser.close();
  await server.stop();
  rmSync(dir, { recursive: true, force: true });
}
