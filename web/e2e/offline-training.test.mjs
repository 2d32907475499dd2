// A whole training at the gym without the server, over HTTPS through Caddy as
// on the phone: started, logged over twenty minutes of the page's clock,
// corrected and ended while the server is away. Once it is back the training
// arrives as one session with the device's times, and a delivery whose
// answer was lost adds nothing when it is sent again.
//
//   FERLAVO_BIN=/path/to/ferlavo node --test e2e/offline-training.test.mjs   (needs caddy on PATH)
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { before, test } from 'node:test';
import { HOME, PHONE, stage, watch } from './support.mjs';
import { api, card, endTraining, rowsText, seedSet, sendNow, serverLogs, tab, waitFor } from './support.mjs';

const BASE = `https://${HOME.host}:${HOME.port}`;
/** The page's clock starts here: two hours ago, whole minutes, so that the training lies in the past. */
const T0 = Math.floor((Date.now() - 2 * 3600_000) / 60_000) * 60_000;

const rig = stage('offline', { https: HOME });
const { away, back } = rig;
let page;

/** SCREENSHOTS=dir keeps what the lifter saw on the way. */
async function shot(name, fullPage = true) {
  if (process.env.SCREENSHOTS) await page.screenshot({ path: join(process.env.SCREENSHOTS, name), fullPage });
}

/** The outbox banner's button, there while anything waits for the server. */
const sendButton = (p) => p.getByRole('button', { name: 'Jetzt senden' });

const nav = (name) => tab(page, name);

before(async () => {
  page = await rig.open({ viewport: PHONE, timezoneId: 'UTC' });
});

/** Seconds after T0 of an RFC 3339 time. */
const sinceT0 = (iso) => (Date.parse(iso) - T0) / 1000;

async function logSet(exercise, kg, reps) {
  const c = card(page, exercise);
  await c.getByLabel('Gewicht (kg)', { exact: true }).fill(String(kg).replace('.', ','));
  await c.getByLabel('Wiederholungen', { exact: true }).fill(String(reps));
  await c.getByRole('button', { name: /^✓ Satz \d+: / }).click();
  // The double-tap guard ends before the next set of the same card.
  await c.getByRole('button', { name: /^✓ Satz \d+: / }).waitFor();
}

test('a training started, corrected and ended without the server arrives whole, with its own times', async (t) => {
  await seedSet('Push', [
    ['Bankdrücken', 'brust'],
    ['Schulterdrücken', 'schultern'],
  ]);
  // Time runs from T0 as it would; fastForward jumps it on between sets.
  await page.clock.install({ time: T0 });

  await t.test('seen once online, the set can be started at the gym', async () => {
    await page.goto(BASE + '/');
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.reload();
    await page.getByRole('button', { name: 'Push starten' }).waitFor();
    await away();
    await page.reload();
    await page.getByTestId('saved-view').waitFor();
    await page.getByRole('button', { name: 'Push starten' }).click();
    await card(page, 'Bankdrücken').waitFor();
    await page.getByText(/ohne Verbindung begonnen um \d\d:\d\d/).waitFor();
  });

  await t.test('logged over twenty minutes, corrected, one set deleted, ended with a note', async () => {
    await logSet('Bankdrücken', 80, 8);
    await page.clock.fastForward('05:00');
    await logSet('Bankdrücken', 80, 7);
    await page.clock.fastForward('05:00');
    await logSet('Schulterdrücken', 40, 10);
    await page.clock.fastForward('05:00');
    await logSet('Schulterdrücken', 40, 9);
    // One message at a time, over the app bar: the next card's fields stay free.
    assert.equal(await page.locator('.toast').count(), 1);
    const toastBox = await page.locator('.toast').boundingBox();
    for (const input of await page.locator('main input').all()) {
      const b = await input.boundingBox();
      if (b)
        assert.ok(b.y >= toastBox.y + toastBox.height || b.y + b.height <= toastBox.y, 'a field under the message');
    }
    await shot('offline-toast.png', false);

    // A typo in set 2, corrected; the last set was not one.
    const bench = card(page, 'Bankdrücken');
    await bench.getByRole('button', { name: 'Satz 2 korrigieren' }).click();
    await bench.getByLabel('Satz 2: Gewicht (kg)').fill('82,5');
    await bench.getByRole('button', { name: 'Speichern' }).click();
    const press = card(page, 'Schulterdrücken');
    await press.getByRole('button', { name: 'Satz 2 löschen' }).click();
    await press.getByRole('group', { name: 'Löschen?' }).getByRole('button', { name: 'Ja' }).click();
    const benchRows = ['1. 80 kg × 8 wartet', '2. 82,5 kg × 7 Rekord Gewicht wartet'];
    assert.deepEqual(await rowsText(page, 'Bankdrücken'), benchRows);
    assert.deepEqual(await rowsText(page, 'Schulterdrücken'), ['1. 40 kg × 10 wartet']);
    await shot('offline-training.png');

    // The page survives a reload without the server, the training with it.
    await page.reload();
    await card(page, 'Bankdrücken').waitFor();
    assert.deepEqual(await rowsText(page, 'Bankdrücken'), benchRows);

    await page.clock.fastForward('05:00');
    await page.getByLabel('Notiz zur Session').fill('Gut trotz Funkloch');
    await endTraining(page);
    await page.getByRole('button', { name: 'Push starten' }).waitFor();
    await page.getByText('3 Sätze warten', { exact: true }).waitFor();
    await shot('offline-beendet.png');
    await nav('Verlauf');
    await page.getByText(/„Push“ vom .* wartet auf den Server/).waitFor();
    await nav('Training');
  });

  await t.test('the server back: one session with the device times; the lost answer adds nothing', async () => {
    let imports = 0;
    // The first delivery reaches the server, its answer does not reach the page.
    await page.route('**/api/v1/import', async (route) => {
      imports++;
      if (imports === 1) {
        // Straight to the server: the test's side cannot resolve the phone's name for the proxy.
        const r = await api('/import', { method: 'POST', body: route.request().postData() });
        assert.equal(r.status, 200, JSON.stringify(r.body));
        await route.abort('connectionreset');
        return;
      }
      await route.continue();
    });
    await back();
    await sendNow(page);
    await waitFor(async () => imports >= 2, 'the document sent again', 30_000);
    await sendButton(page).waitFor({ state: 'detached', timeout: 20_000 });
    await page.unroute('**/api/v1/import');

    const sessions = (await api('/sessions?limit=-1')).body;
    assert.equal(sessions.length, 1, 'one session, although the document went twice');
    const s = (await api(`/sessions/${sessions[0].id}`)).body;
    assert.equal(s.set_name, 'Push');
    assert.equal(s.note, 'Gut trotz Funkloch');
    assert.ok(sinceT0(s.started_at) >= 0 && sinceT0(s.started_at) < 60, `start ${s.started_at}`);
    assert.ok(sinceT0(s.ended_at) >= 20 * 60 && sinceT0(s.ended_at) < 21 * 60, `end ${s.ended_at}`);
    const logs = s.logs.map((l) => [
      l.exercise_name,
      l.set_number,
      l.weight_kg,
      l.reps,
      Math.floor(sinceT0(l.logged_at) / 300),
    ]);
    // Each set in the five minutes it was logged in.
    assert.deepEqual(logs, [
      ['Bankdrücken', 1, 80, 8, 0],
      ['Bankdrücken', 2, 82.5, 7, 1],
      ['Schulterdrücken', 1, 40, 10, 2],
    ]);

    await nav('Verlauf');
    const item = page.getByRole('list', { name: 'Sessions' }).getByRole('link').first();
    await item.getByText('20 min').waitFor();
    assert.match(await item.innerText(), /Gut trotz Funkloch/);
    await shot('offline-verlauf.png');
  });
});

test('a missed training entered afterwards appears with its times; one in the future is refused', async () => {
  const day = (offsetDays) => new Date(T0 + offsetDays * 86_400_000).toISOString().slice(0, 10);
  await page.goto(BASE + '/verlauf');
  await page.getByRole('button', { name: 'Training nachtragen' }).click();
  await page.getByLabel('Set', { exact: true }).selectOption({ label: 'Push' });
  // Each exercise starts with its sets of last time.
  const weight = (ex, n) => page.getByLabel(`${ex} Satz ${n}: Gewicht (kg)`);
  const reps = (ex, n) => page.getByLabel(`${ex} Satz ${n}: Wiederholungen`);
  await weight('Bankdrücken', 2).waitFor();
  assert.equal(await weight('Bankdrücken', 2).inputValue(), '82,5');
  assert.equal(await reps('Schulterdrücken', 1).inputValue(), '10');
  await reps('Bankdrücken', 2).fill('8');

  await page.getByLabel('Datum').fill(day(1));
  await page.getByLabel('Beginn').fill('07:30');
  await page.getByLabel('Dauer (min)').fill('45');
  await page.getByLabel('Notiz zur Session').fill('nachgetragen');
  await page.getByRole('button', { name: 'Training speichern' }).click();
  await page.getByText('Der Beginn liegt in der Zukunft.', { exact: false }).waitFor();
  assert.equal((await api('/sessions?limit=-1')).body.length, 1, 'nothing saved');

  await page.getByLabel('Datum').fill(day(-1));
  await shot('nachtragen.png');
  await page.getByRole('button', { name: 'Training speichern' }).click();
  await page.waitForURL(/\/verlauf\/\d+$/);
  const id = Number(new URL(page.url()).pathname.split('/').pop());
  const s = (await api(`/sessions/${id}`)).body;
  assert.equal(s.started_at, `${day(-1)}T07:30:00Z`);
  assert.equal(s.ended_at, `${day(-1)}T08:15:00Z`);
  assert.equal(s.note, 'nachgetragen');
  assert.deepEqual(
    s.logs.map((l) => [l.exercise_name, l.set_number, l.weight_kg, l.reps]),
    [
      ['Bankdrücken', 1, 80, 8],
      ['Bankdrücken', 2, 82.5, 8],
      ['Schulterdrücken', 1, 40, 10],
    ],
  );
  // Within the training, in the order entered.
  const times = s.logs.map((l) => Date.parse(l.logged_at));
  assert.ok(
    times.every((t, i) => t > Date.parse(s.started_at) && t < Date.parse(s.ended_at) && (i === 0 || t > times[i - 1])),
  );

  await nav('Verlauf');
  await page
    .getByRole('list', { name: 'Sessions' })
    .getByRole('link', { hasText: 'nachgetragen' })
    .getByText('45 min')
    .waitFor();
});

test('two tabs on one training started offline: delivered once, with the sets of both', async () => {
  const before = (await api('/sessions?limit=-1')).body.length;
  const a = await rig.open({ viewport: PHONE });
  const tabs = a.context();
  await a.goto(BASE + '/');
  await a.evaluate(() => navigator.serviceWorker.ready);
  await a.reload();
  await a.getByRole('button', { name: 'Push starten' }).waitFor();
  await away();
  await a.getByRole('button', { name: 'Push starten' }).click();
  const logIn = async (p, exercise, kg, reps) => {
    const c = card(p, exercise);
    await c.getByLabel('Gewicht (kg)', { exact: true }).fill(String(kg));
    await c.getByLabel('Wiederholungen', { exact: true }).fill(String(reps));
    await c.getByRole('button', { name: /^✓ Satz \d+: / }).click();
  };
  await card(a, 'Bankdrücken').waitFor();
  await logIn(a, 'Bankdrücken', 70, 10);
  await a.getByText('1 Satz wartet', { exact: true }).waitFor();

  // A second tab opens the same training from the saved copy and logs into it.
  const b = watch(await tabs.newPage());
  await b.goto(BASE + '/');
  await card(b, 'Schulterdrücken').waitFor();
  await logIn(b, 'Schulterdrücken', 30, 12);
  await b.getByText('2 Sätze warten', { exact: true }).waitFor();

  await back();
  await Promise.all([sendNow(a), sendNow(b)]);
  for (const p of [a, b]) await sendButton(p).waitFor({ state: 'detached', timeout: 20_000 });
  const sessions = (await api('/sessions?limit=-1')).body;
  assert.equal(sessions.length, before + 1, 'one session for the training of both tabs');
  const made = sessions[0];
  assert.equal(made.ended_at, undefined, 'delivered open');
  assert.deepEqual(await serverLogs(made.id), [
    ['Bankdrücken', 1, 70, 10],
    ['Schulterdrücken', 1, 30, 12],
  ]);

  // The second tab goes on under the server id.
  await card(b, 'Schulterdrücken').locator('ol.sets > li').first().waitFor();
  await logIn(b, 'Schulterdrücken', 30, 11);
  await waitFor(async () => (await serverLogs(made.id)).length === 3, 'the next set on the server');
  assert.deepEqual((await serverLogs(made.id))[2], ['Schulterdrücken', 2, 30, 11]);
  await tabs.close();
});

test('a training started online and ended without the server: its last sets and its end follow on their routes', async () => {
  // The two tabs left theirs open.
  for (const open of (await api('/sessions?limit=-1')).body.filter((x) => !x.ended_at)) {
    await api(`/sessions/${open.id}/end`, { method: 'PUT', body: '{}' });
  }
  await page.goto(BASE + '/');
  await page.getByRole('button', { name: 'Push starten' }).click();
  await card(page, 'Bankdrücken').waitFor();
  await page.getByText(/^seit \d\d:\d\d/).waitFor();
  await logSet('Bankdrücken', 60, 12);
  await waitFor(async () => (await api('/sessions?limit=1')).body[0]?.ended_at === undefined, 'the session');
  const id = (await api('/sessions?limit=1')).body[0].id;
  await waitFor(async () => (await serverLogs(id)).length === 1, 'the first set on the server');

  await away();
  await logSet('Bankdrücken', 60, 10);
  await page.getByText('1 Satz wartet', { exact: true }).waitFor();
  await page.getByTestId('arrival-note').waitFor();
  await page.getByLabel('Notiz zur Session').fill('kurz');
  await endTraining(page);
  await page.getByRole('button', { name: 'Push starten' }).waitFor();

  await back();
  await sendNow(page);
  await sendButton(page).waitFor({ state: 'detached', timeout: 20_000 });
  const s = (await api(`/sessions/${id}`)).body;
  assert.equal(s.note, 'kurz');
  assert.ok(s.ended_at, 'ended');
  assert.deepEqual(await serverLogs(id), [
    ['Bankdrücken', 1, 60, 12],
    ['Bankdrücken', 2, 60, 10],
  ]);
});
