// The gym over HTTPS, as a phone on the home network sees it: Caddy with its
// local certificate in front of the real binary, under a home-network name
// that Chromium maps to this machine. There the service worker keeps the app,
// so with the server away a reload still works; sets typed meanwhile, and a
// training started meanwhile, reach the server once and in order.
//
//   FERLAVO_BIN=/path/to/ferlavo npm run e2e      (needs caddy on PATH)
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import {
  api,
  caddy,
  card,
  ferlavo,
  launchBrowser,
  rowsText,
  seedSet,
  sendNow,
  serverLogs,
  settled,
} from './support.mjs';

const HOST = 'ferlavo.home.arpa';
const PORT = 8443;
const BASE = `https://${HOST}:${PORT}`;

let dir;
let server;
let proxy;
let browser;
let page;

const nav = (name) => page.getByRole('navigation', { name: 'Hauptnavigation' }).getByRole('link', { name }).click();
const figure = (label) => page.locator('.figure', { hasText: label });

/** The server and its front door go away together, as when the phone leaves home. */
async function away() {
  await proxy.stop();
  await server.stop();
}

async function back() {
  await server.start();
  await proxy.start();
}

before(async () => {
  assert.ok(process.env.FERLAVO_BIN, 'FERLAVO_BIN must name the ferlavo binary');
  dir = mkdtempSync(join(tmpdir(), 'ferlavo-https-'));
  server = ferlavo(resolve(process.env.FERLAVO_BIN), dir);
  proxy = caddy(dir, HOST, PORT);
  await back();
  browser = await launchBrowser([
    `--host-resolver-rules=MAP ${HOST} 127.0.0.1`,
    // Caddy's local root is trusted on a phone once by hand; here the browser accepts it.
    '--ignore-certificate-errors',
  ]);
  const ctx = await browser.newContext({ viewport: { width: 390, height: 844 }, locale: 'de-DE' });
  page = await ctx.newPage();
  page.setDefaultTimeout(10_000);
  page.on('pageerror', (e) => console.error('pageerror:', e.message));
});

after(async () => {
  await browser?.close();
  await proxy?.stop();
  await server?.stop();
  if (process.exitCode) console.error(server?.log, proxy?.log);
  if (dir) rmSync(dir, { recursive: true, force: true });
});

test('offline at the gym over HTTPS', async (t) => {
  const { setId } = await seedSet('Beine', [['Kniebeuge', 'beine']]);
  let sessionId;

  await t.test('a secure context: the service worker keeps the app', async () => {
    await page.goto(BASE + '/');
    assert.equal(await page.evaluate(() => window.isSecureContext), true);
    assert.equal(await page.evaluate(() => location.protocol), 'https:');
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.reload();
    assert.equal(await page.evaluate(() => !!navigator.serviceWorker.controller), true);
    assert.equal(await page.getByTestId('insecure-note').count(), 0);

    await page.getByRole('button', { name: 'Beine starten' }).click();
    const c = card(page, 'Kniebeuge');
    await c.waitFor();
    // Seen once online, so that it is there without a connection.
    await page.getByRole('navigation', { name: 'Hauptnavigation' }).getByRole('link', { name: 'Verlauf' }).click();
    await page.getByRole('list', { name: 'Sessions' }).getByText('Beine').waitFor();
    await page.getByRole('navigation', { name: 'Hauptnavigation' }).getByRole('link', { name: 'Training' }).click();
    await c.getByLabel('Gewicht (kg)', { exact: true }).fill('100');
    await c.getByLabel('Wiederholungen', { exact: true }).fill('5');
    await c.getByRole('button', { name: /^✓ Satz 1: 100 kg × 5$/ }).click();
    await settled(page, 'Kniebeuge', 1);
    sessionId = (await api('/sessions?limit=1')).body[0].id;
  });

  await t.test(
    'server away: sets wait, the page reloads and works, then every set arrives once, in order',
    async () => {
      await away();
      const c = card(page, 'Kniebeuge');
      await c.getByRole('button', { name: /^✓ Satz 2: 100 kg × 5$/ }).click();
      await page.getByText('1 Satz wartet', { exact: true }).waitFor();
      // The session is the server's: these sets get the time they arrive, and the app says so.
      await page.getByTestId('arrival-note').waitFor();
      await c.getByRole('button', { name: 'Gewicht um 2,5 kg erhöhen' }).click();
      await c.getByRole('button', { name: /^✓ Satz 3: 102,5 kg × 5$/ }).click();
      await page.getByText('2 Sätze warten', { exact: true }).waitFor();

      await page.reload();
      await card(page, 'Kniebeuge').waitFor();
      assert.deepEqual(await rowsText(page, 'Kniebeuge'), [
        '1. 100 kg × 5',
        '2. 100 kg × 5 wartet',
        '3. 102,5 kg × 5 Rekord Gewicht wartet',
      ]);
      // Still loggable after the offline reload.
      await card(page, 'Kniebeuge')
        .getByRole('button', { name: /^✓ Satz 4: 102,5 kg × 5$/ })
        .click();
      await page.getByText('3 Sätze warten', { exact: true }).waitFor();

      await back();
      await sendNow(page);
      await settled(page, 'Kniebeuge', 4);
      assert.deepEqual(await serverLogs(sessionId), [
        ['Kniebeuge', 1, 100, 5],
        ['Kniebeuge', 2, 100, 5],
        ['Kniebeuge', 3, 102.5, 5],
        ['Kniebeuge', 4, 102.5, 5],
      ]);
    },
  );

  await t.test('a training started without the server is made when it is back, its sets behind it', async () => {
    await page.getByRole('button', { name: 'Training beenden' }).click();
    await page.getByRole('button', { name: 'Beenden', exact: true }).click();
    await page.waitForURL(/\/verlauf\/\d+$/);
    await nav('Statistik');
    await figure('Trainings gesamt').getByText('1', { exact: true }).waitFor();
    await nav('Training');
    await page.getByRole('button', { name: 'Beine starten' }).waitFor();
    await away();

    await page.reload();
    await page.getByTestId('saved-view').waitFor();
    await page.getByRole('button', { name: 'Beine starten' }).click();
    const c = card(page, 'Kniebeuge');
    // Last time comes from the saved history; the start time is the device's, and says so.
    assert.match(await c.getByTestId('last-time').innerText(), /Letztes Mal: 100 kg × 5/);
    await page.getByText(/ohne Verbindung begonnen um \d\d:\d\d/).waitFor();
    await c.getByRole('button', { name: /^✓ Satz 1: 100 kg × 5$/ }).click();
    await c.getByRole('button', { name: /^✓ Satz 2: 100 kg × 5$/ }).click();
    await page.getByText('2 Sätze warten', { exact: true }).waitFor();

    await page.reload();
    await card(page, 'Kniebeuge').waitFor();
    assert.deepEqual(await rowsText(page, 'Kniebeuge'), ['1. 100 kg × 5 wartet', '2. 100 kg × 5 wartet']);

    // Verlauf without the server: the saved view with its date, not zeros.
    await page.getByRole('navigation', { name: 'Hauptnavigation' }).getByRole('link', { name: 'Verlauf' }).click();
    await page.getByTestId('saved-view').waitFor();
    await page.getByRole('list', { name: 'Sessions' }).getByText('Beine').first().waitFor();
    await nav('Statistik');
    await page.getByTestId('saved-view').waitFor();
    await figure('Trainings gesamt').getByText('1', { exact: true }).waitFor();
    await nav('Training');

    await back();
    await sendNow(page);
    await settled(page, 'Kniebeuge', 2);
    const sessions = (await api('/sessions?limit=-1')).body;
    assert.equal(sessions.length, 2, 'one session made for the offline start');
    const made = sessions.find((s) => s.id !== sessionId);
    assert.equal(made.set_id, setId);
    assert.equal(made.ended_at, undefined);
    assert.deepEqual(await serverLogs(made.id), [
      ['Kniebeuge', 1, 100, 5],
      ['Kniebeuge', 2, 100, 5],
    ]);
    // The server's start time replaces the device's.
    await page.getByText(/^seit \d\d:\d\d/).waitFor();
  });

  await t.test('plain HTTP to the same name: no offline copy, and the banner says so once', async () => {
    const ctx = await browser.newContext({ viewport: { width: 390, height: 844 }, locale: 'de-DE' });
    const plain = await ctx.newPage();
    plain.setDefaultTimeout(10_000);
    await plain.goto(`http://${HOST}:8080/`);
    assert.equal(await plain.evaluate(() => window.isSecureContext), false);
    const c = card(plain, 'Kniebeuge');
    await c.waitFor();
    await server.stop();
    await c.getByRole('button', { name: /^✓ Satz 3: / }).click();
    await plain.getByText('1 Satz wartet', { exact: true }).waitFor();
    const note = plain.getByTestId('insecure-note');
    assert.equal(await note.count(), 1);
    assert.match(await note.innerText(), /Ohne HTTPS .* Neuladen braucht die Verbindung/);
    assert.equal(await note.getByRole('link').getAttribute('href'), '/anleitung-https.html');
    await server.start();
    await sendNow(plain);
    await settled(plain, 'Kniebeuge', 3);
    await plain.goto(`http://${HOST}:8080/anleitung-https.html`);
    await plain.getByRole('heading', { name: 'Offline trainieren: HTTPS im Heimnetz' }).waitFor();
    await ctx.close();
  });
});
