// An upgrade of the server as the phone sees it: the service worker has kept
// the app of the old server; the server is replaced by one reporting another
// version; the next start of the app takes the new one, without an error page.
// A part of the app that fails to load (a chunk of an older build) reloads the
// page once, and a part that keeps failing shows the error instead of a loop.
//
//   FERLAVO_BIN=/path/to/ferlavo npm run e2e
//
// The upgrade is played by restarting the same binary with FERLAVO_TEST_VERSION
// set to another version: the worker keys on the version the server reports.
// A new build also brings a new sw.js; a small proxy in front of the server
// plays that by appending to it. localhost is a secure context, so the worker
// runs over plain HTTP here.
import assert from 'node:assert/strict';
import { createServer, request as httpRequest } from 'node:http';
import { test } from 'node:test';
import { PHONE, api, ferlavo, stage, waitFor, watch } from './support.mjs';

const BASE = 'http://localhost:8080';
const OLD = 'journey-1.0';
const NEW = 'journey-1.1';

const rig = stage('upgrade', { env: { FERLAVO_TEST_VERSION: OLD } });

async function serve(version) {
  await rig.server.stop();
  rig.server = ferlavo(rig.bin, rig.dir, { FERLAVO_TEST_VERSION: version });
  await rig.server.start();
}

/** A page that counts its loads, so a reload the app does by itself shows. */
async function countingPage(ctx) {
  const page = watch(await ctx.newPage());
  page.loads = 0;
  page.on('load', () => page.loads++);
  page.navigations = 0;
  page.on('request', (r) => {
    if (r.isNavigationRequest() && r.frame() === page.mainFrame()) page.navigations++;
  });
  return page;
}

const versionText = (page) => page.getByTestId('app-version');

/** Passes every request on to the server; `swTail` is appended to /sw.js. */
function swProxy(port) {
  const proxy = { swTail: '', server: null };
  proxy.server = createServer((req, res) => {
    const up = httpRequest(
      { host: '127.0.0.1', port: 8080, method: req.method, path: req.url, headers: req.headers },
      (upRes) => {
        if (req.url !== '/sw.js' || !proxy.swTail) {
          res.writeHead(upRes.statusCode, upRes.headers);
          upRes.pipe(res);
          return;
        }
        const parts = [];
        upRes.on('data', (d) => parts.push(d));
        upRes.on('end', () => {
          const body = Buffer.concat([...parts, Buffer.from(proxy.swTail)]);
          res.writeHead(upRes.statusCode, { ...upRes.headers, 'content-length': String(body.length) });
          res.end(body);
        });
      },
    );
    up.on('error', () => {
      res.writeHead(502);
      res.end();
    });
    req.pipe(up);
  });
  return new Promise((resolve) => proxy.server.listen(port, '127.0.0.1', () => resolve(proxy)));
}

test('the version route and Werkzeuge name the running version', async () => {
  const r = await api('/version');
  assert.equal(r.status, 200);
  assert.deepEqual(r.body, { version: OLD, schema: 3 });
  const ctx = await rig.browser.newContext({ locale: 'de-DE', serviceWorkers: 'block' });
  const page = await countingPage(ctx);
  await page.goto(BASE + '/werkzeuge');
  await versionText(page).getByText(`Ferlavo ${OLD} · Datenbankschema 3`).waitFor();
  await ctx.close();
});

test('after an upgrade the next start takes the new app at once', async () => {
  const ctx = await rig.browser.newContext({ locale: 'de-DE', viewport: PHONE });
  const page = await countingPage(ctx);
  await page.goto(BASE + '/werkzeuge');
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.reload();
  assert.equal(await page.evaluate(() => !!navigator.serviceWorker.controller), true);
  await versionText(page).getByText(`Ferlavo ${OLD}`).waitFor();
  const knownVersion = () =>
    page.evaluate(async () => {
      for (const name of await caches.keys()) {
        const hit = await (await caches.open(name)).match('/__ferlavo/server-version');
        if (hit) return hit.text();
      }
      return null;
    });
  assert.equal(await knownVersion(), OLD, 'the worker remembers the version its cache was filled under');

  await serve(NEW);
  // The phone opens the app again: the worker answers with the old app at once and finds
  // the new version behind it; the page, just started, reloads by itself.
  const before = page.loads;
  await page.reload();
  await waitFor(async () => page.loads >= before + 2, 'the page to take the new app by itself');
  await versionText(page).getByText(`Ferlavo ${NEW} · Datenbankschema 3`).waitFor();
  assert.equal(await knownVersion(), NEW);
  assert.equal(await page.getByText('Seite konnte nicht geladen werden').count(), 0);
  // Taken once: further starts stay put.
  const settled = page.loads;
  await page.reload();
  await page.waitForTimeout(1500);
  assert.equal(page.loads, settled + 1);
  await ctx.close();
});

test('a new build brings a new service worker: it takes over and the open page takes the new app', async () => {
  const proxy = await swProxy(8090);
  try {
    const ctx = await rig.browser.newContext({ locale: 'de-DE' });
    const page = await countingPage(ctx);
    await page.goto('http://localhost:8090/werkzeuge');
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.reload();
    assert.equal(await page.evaluate(() => !!navigator.serviceWorker.controller), true);
    await versionText(page).getByText(`Ferlavo ${NEW}`).waitFor();

    proxy.swTail = '\n// the next build\n';
    await serve('journey-2.0');
    const before = page.loads;
    await page.reload();
    await waitFor(async () => page.loads >= before + 2, 'the page to take the new worker by itself');
    await versionText(page).getByText('Ferlavo journey-2.0').waitFor();
    assert.equal(await page.getByText('Seite konnte nicht geladen werden').count(), 0);
    const settled = page.loads;
    await page.reload();
    await page.waitForTimeout(1500);
    assert.equal(page.loads, settled + 1, 'taken once');
    await ctx.close();
  } finally {
    await new Promise((r) => proxy.server.close(r));
  }
});

test('a chunk that fails to load reloads the page once, never in a loop', async (t) => {
  const made = await api('/exercises', {
    method: 'POST',
    body: JSON.stringify({ name: 'Kreuzheben', muscle_group: 'ruecken' }),
  });
  assert.equal(made.status, 201);
  const progress = `${BASE}/statistik/uebung/${made.body.id}`;
  // What a new server answers for a file of an older build: the entry page.
  const entryPage = {
    status: 200,
    contentType: 'text/html; charset=utf-8',
    body: '<!doctype html><title>Ferlavo</title>',
  };

  await t.test('failing once: one reload, then the page', async () => {
    const ctx = await rig.browser.newContext({ locale: 'de-DE', serviceWorkers: 'block' });
    const page = await countingPage(ctx);
    // Every request for the chunk from the first page fails (the preload and the import).
    await page.route('**/assets/ExerciseProgress-*.js', (route) =>
      page.navigations < 2 ? route.fulfill(entryPage) : route.continue(),
    );
    await page.goto(progress);
    await waitFor(async () => page.navigations >= 2, 'one reload');
    await page.getByRole('heading', { name: 'Kreuzheben' }).waitFor();
    assert.equal(await page.getByText('Seite konnte nicht geladen werden').count(), 0);
    assert.equal(page.navigations, 2);
    await ctx.close();
  });

  await t.test('failing for good: one reload, then the error page', async () => {
    const ctx = await rig.browser.newContext({ locale: 'de-DE', serviceWorkers: 'block' });
    const page = await countingPage(ctx);
    await page.route('**/assets/ExerciseProgress-*.js', (route) => route.fulfill(entryPage));
    await page.goto(progress);
    await page.getByText('Seite konnte nicht geladen werden. Bitte neu laden.').waitFor();
    await page.waitForTimeout(1500);
    assert.equal(page.navigations, 2, 'exactly one reload');
    await ctx.close();
  });
});
