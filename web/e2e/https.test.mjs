// The gym over HTTPS, as a phone on the home network sees it: Caddy with its
// local certificate in front of the real binary, under a home-network name
// that Chromium maps to this machine. There the service worker keeps the app,
// so with the server away a reload still works; sets typed meanwhile, and a
// training started meanwhile, reach the server once and in order.
//
//   FERLAVO_BIN=/path/to/ferlavo npm run e2e      (needs caddy on PATH)
import assert from 'node:assert/strict';
import { before, test } from 'node:test';
import { HOME, PHONE, stage } from './support.mjs';
import { api, card, endTraining, rowsText, seedSet, sendNow, serverLogs, settled, tab } from './support.mjs';

const BASE = `https://${HOME.host}:${HOME.port}`;

const rig = stage('https', { https: HOME });
const { away, back } = rig;
let page;

before(async () => {
  page = await rig.open({ viewport: PHONE });
});

const nav = (name) => tab(page, name);
const figure = (label) => page.locator('.figure', { hasText: label });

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
    await nav('Verlauf');
    await page.getByRole('list', { name: 'Sessions' }).getByText('Beine').waitFor();
    await nav('Training');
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
    await endTraining(page, /\/verlauf\/\d+$/);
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
    await nav('Verlauf');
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
    const plain = await rig.open({ viewport: PHONE });
    await plain.goto(`http://${HOME.host}:8080/`);
    assert.equal(await plain.evaluate(() => window.isSecureContext), false);
    const c = card(plain, 'Kniebeuge');
    await c.waitFor();
    await rig.server.stop();
    await c.getByRole('button', { name: /^✓ Satz 3: / }).click();
    await plain.getByText('1 Satz wartet', { exact: true }).waitFor();
    const note = plain.getByTestId('insecure-note');
    assert.equal(await note.count(), 1);
    assert.match(await note.innerText(), /Ohne HTTPS .* Neuladen braucht die Verbindung/);
    assert.equal(await note.getByRole('link').getAttribute('href'), '/anleitung-https.html');
    await rig.server.start();
    await sendNow(plain);
    await settled(plain, 'Kniebeuge', 3);
    await plain.goto(`http://${HOME.host}:8080/anleitung-https.html`);
    await plain.getByRole('heading', { name: 'Offline trainieren: HTTPS im Heimnetz' }).waitFor();
    await plain.context().close();
  });
});
