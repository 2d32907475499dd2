// How fast the progress page of one exercise shows its chart on a long
// history, in headless Chromium against the real binary and a generated
// database (bench_datagen). A measurement, not a test: it prints figures.
//
//   bench_datagen --logs 100000 --out /tmp/100k.db
//   FERLAVO_BIN=… DB=/tmp/100k.db [EXERCISE_ID=41] [RUNS=7] [FERLAVO_URL=…] [SCREENSHOTS=dir] npm run bench:progress
//
// The server keeps ferlavo.db in its working directory: the database is
// copied into a fresh temporary one. Each run goes from the Statistik page
// to the exercise by its link, as a user does, and takes the time from the
// tap to the first chart on screen and to the whole page (chart, records and
// the first table rows). Phone viewport, with and without a 4× slower CPU.
import assert from 'node:assert/strict';
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { ferlavo, launchBrowser, throttledPage } from '../e2e/support.mjs';

const BIN = process.env.FERLAVO_BIN;
const DB = process.env.DB;
const RUNS = Number(process.env.RUNS ?? 7);
const BASE = (process.env.FERLAVO_URL ?? 'http://localhost:8080').replace(/\/$/, '');
assert.ok(BIN && DB, 'FERLAVO_BIN and DB must be set');

const dir = mkdtempSync(join(tmpdir(), 'ferlavo-bench-progress-'));
copyFileSync(DB, join(dir, 'ferlavo.db'));
const server = ferlavo(resolve(BIN), dir);
await server.start();
const browser = await launchBrowser();

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

try {
  const overview = await (await fetch('http://localhost:8080/api/v1/stats/overview')).json();
  const id = Number(
    process.env.EXERCISE_ID ?? overview.exercises.reduce((a, b) => (b.total_sets > a.total_sets ? b : a)).exercise_id,
  );
  const ex = overview.exercises.find((e) => e.exercise_id === id);
  console.log(`exercise ${id} "${ex.exercise_name}": ${ex.total_sets} sets; ${RUNS} runs each`);

  for (const throttle of [1, 4]) {
    const page = await throttledPage(browser, throttle);
    const chart = [];
    const whole = [];
    const api = [];
    const asked = [];
    const answered = [];
    const bytes = [];
    for (let i = 0; i < RUNS; i++) {
      await page.goto(BASE + '/statistik');
      const link = page.getByRole('table').getByRole('link', { name: ex.exercise_name, exact: true });
      await link.waitFor();
      await page.evaluate(() => {
        const w = window;
        w.__marks = {};
        performance.clearResourceTimings();
        new MutationObserver(() => {
          const now = performance.now();
          if (!w.__marks.chart && document.querySelector('.chart canvas')) w.__marks.chart = now;
          if (!w.__marks.whole && document.querySelector('dl.kv') && document.querySelectorAll('tbody tr').length > 0)
            w.__marks.whole = now;
        }).observe(document.body, { childList: true, subtree: true });
        document.addEventListener('click', () => (w.__marks.tap = performance.now()), { capture: true, once: true });
      });
      await link.click();
      await page.locator('.chart canvas').first().waitFor();
      await page.locator('dl.kv').waitFor();
      // Paint: two frames after the last change.
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const m = await page.evaluate(() => {
        // The progress answer; builds before it fetched the whole history instead.
        const h = performance
          .getEntriesByType('resource')
          .find((e) => /\/progress(\?|$)/.test(e.name) || e.name.includes('/history?limit=-1'));
        return {
          ...window.__marks,
          api: h ? h.responseEnd - h.startTime : NaN,
          bytes: h ? h.encodedBodySize : NaN,
          asked: h ? h.startTime - window.__marks.tap : NaN,
          answered: h ? h.responseEnd - window.__marks.tap : NaN,
        };
      });
      chart.push(m.chart - m.tap);
      whole.push(m.whole - m.tap);
      api.push(m.api);
      asked.push(m.asked);
      answered.push(m.answered);
      bytes.push(m.bytes);
      if (i === 0) {
        const rows = await page.locator('tbody tr').count();
        const nodes = await page.evaluate(() => document.querySelectorAll('main *').length);
        const height = await page.evaluate(() => document.documentElement.scrollHeight);
        console.log(`  cpu ${throttle}×: ${rows} table rows, ${nodes} elements in main, page ${height} px tall`);
      }
    }
    const f = (xs) =>
      `median ${median(xs).toFixed(0)} ms (min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)})`;
    console.log(`  cpu ${throttle}×: tap → chart ${f(chart)}; tap → whole page ${f(whole)}; progress answer ${f(api)}`);
    console.log(`  cpu ${throttle}×: tap → progress asked ${f(asked)}; tap → progress answered ${f(answered)}`);
    console.log(`  cpu ${throttle}×: progress answer ${median(bytes)} bytes`);
    if (process.env.SCREENSHOTS && throttle === 1) {
      // The page on the long history, every session shown: years on the axis.
      await page.getByRole('button', { name: 'alles' }).click();
      await page.evaluate(() => window.scrollTo(0, 0));
      await page.screenshot({ path: join(process.env.SCREENSHOTS, 'fortschritt-100k-phone.png') });
      await page.setViewportSize({ width: 1280, height: 800 });
      await page.waitForTimeout(300);
      await page.screenshot({ path: join(process.env.SCREENSHOTS, 'fortschritt-100k-laptop.png') });
    }
    await page.context().close();
  }
} finally {
  await browser.close();
  await server.stop();
  rmSync(dir, { recursive: true, force: true });
}
