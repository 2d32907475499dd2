// End-to-end journey against the real server binary, driven in headless
// Chromium: catalogue, sets, two sessions with prefill, one-tap logging,
// corrections, rest timer and records, history and statistics, and the
// offline queue across a server restart.
//
//   FERLAVO_BIN=/path/to/ferlavo npm run e2e
//
// The binary listens on :8080 and keeps ferlavo.db in its working directory,
// so each run starts it in a fresh temporary directory. FERLAVO_URL may point
// at another origin serving the front end (a `vite preview` proxying /api to
// :8080) when the binary was built without it. CHROMIUM overrides the browser,
// SCREENSHOTS=dir writes phone and laptop screenshots on the way.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { before, test } from 'node:test';
import {
  PHONE,
  api,
  card as cardOf,
  checkAccess as checkPageAccess,
  endTraining,
  portOpen,
  rowsText as rowsOf,
  sendNow,
  settled as settledOf,
  sleep,
  stage,
  tab as tabOf,
  waitFor,
} from './support.mjs';

const BASE = (process.env.FERLAVO_URL ?? 'http://localhost:8080').replace(/\/$/, '');
const SHOTS = process.env.SCREENSHOTS;
const LAPTOP = { width: 1280, height: 800 };

const rig = stage('e2e');
let page;

before(async () => {
  if (SHOTS) mkdirSync(SHOTS, { recursive: true });
  page = await rig.open({ viewport: PHONE, hasTouch: true, timezoneId: 'Europe/Berlin' });
});

/**
 * While our server is stopped, nothing may answer on :8080; another process
 * that takes the port (a second server on this machine) would receive the
 * sets. Turns such a failure into a clear message.
 */
async function whileStopped(step) {
  try {
    return await step();
  } catch (e) {
    if (!rig.server.child && (await portOpen(8080)))
      throw new Error('another process took port 8080 while the server was stopped');
    throw e;
  }
}

async function shot(name) {
  if (!SHOTS) return;
  // Passing messages would cover what the picture is about.
  const hide = await page.addStyleTag({ content: '.toasts { display: none !important; }' });
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    const suffix = scheme === 'dark' ? '-dark' : '';
    await page.screenshot({ path: join(SHOTS, `${name}-phone${suffix}.png`), fullPage: false });
    await page.setViewportSize(LAPTOP);
    await sleep(300);
    await page.screenshot({ path: join(SHOTS, `${name}-laptop${suffix}.png`), fullPage: false });
    await page.setViewportSize(PHONE);
    await sleep(200);
  }
  await page.emulateMedia({ colorScheme: 'light' });
  await hide.evaluate((el) => el.remove());
}

const checkAccess = (where) => checkPageAccess(page, where);

// The journey has one page: these are the shared helpers bound to it.
const tab = (name) => tabOf(page, name);
const card = (exercise) => cardOf(page, exercise);
const loggedRows = (exercise) => card(exercise).locator('ol.sets > li');
const rowsText = (exercise) => rowsOf(page, exercise);
const settled = (exercise, count) => settledOf(page, exercise, count);

async function createExercise(name, group, step, description = '') {
  await page.getByRole('button', { name: '+ Neue Übung' }).click();
  const form = page.getByRole('form', { name: 'Neue Übung' });
  await form.getByLabel('Name').fill(name);
  await form.getByLabel('Muskelgruppe').selectOption({ label: group });
  if (step !== undefined) await form.getByLabel('Gewichtsschritt (kg)').fill(step);
  if (description) await form.getByLabel('Beschreibung').fill(description);
  await form.getByRole('button', { name: 'Speichern' }).click();
  await page.getByRole('list', { name: 'Übungen' }).getByText(name, { exact: true }).waitFor();
}

test('the whole journey', async (t) => {
  await page.goto(BASE + '/');
  const title = await page.title();
  assert.equal(title, 'Ferlavo', `no front end at ${BASE} (title "${title}"); set FERLAVO_URL`);

  await t.test('an empty catalogue offers the starter exercises, created in one tap', async () => {
    await tab('Training');
    const offer = page.getByRole('region', { name: 'Startkatalog' });
    await offer.getByRole('button', { name: 'Startkatalog anlegen' }).click();
    await page.getByText(/^\d+ Übungen angelegt$/).waitFor({ timeout: 20_000 });
    const created = (await api('/exercises')).body;
    assert.ok(created.length >= 35, `only ${created.length} starter exercises`);
    assert.equal(new Set(created.map((e) => e.muscle_group)).size, 9, 'all nine muscle groups');
    const step = Object.fromEntries(created.map((e) => [e.name, e.weight_step_kg]));
    assert.deepEqual([step['Kreuzheben'], step['Seitheben'], step['Bankdrücken']], [5, 1, 2.5]);

    // The catalogue filters what it holds, whatever the case and the accents.
    await tab('Übungen');
    const list = page.getByRole('list', { name: 'Übungen' });
    for (const q of ['über', 'ÜBER', 'uber']) {
      await page.getByPlaceholder('Nach Namen suchen …').fill(q);
      await list.getByText('Überkopf-Trizepsstrecken').waitFor();
      assert.deepEqual(await list.locator('li strong').allInnerTexts(), ['Überkopf-Trizepsstrecken'], q);
    }
    await page.getByPlaceholder('Nach Namen suchen …').fill('');
    await checkAccess('Übungen with the starter catalogue');

    // The rest of the journey builds its own catalogue: remove these again.
    for (const e of created) assert.equal((await api(`/exercises/${e.id}`, { method: 'DELETE' })).status, 204);
    await page.reload();
    await page.getByRole('region', { name: 'Startkatalog' }).waitFor();
  });

  await t.test('catalogue: create, filter, search, edit, delete', async () => {
    await tab('Übungen');
    await createExercise('Bankdrücken', 'Brust', undefined, 'Langhantel');
    await createExercise('Rudern', 'Rücken', '1,25');
    await createExercise('Seitheben', 'Schultern', '1');
    await createExercise('Wegwerf', 'Sonstiges');
    const list = page.getByRole('list', { name: 'Übungen' });
    await list.getByText('Schritt 1,25 kg').waitFor(); // the German comma was read

    await page.getByRole('group', { name: 'Muskelgruppe' }).getByRole('button', { name: 'Brust' }).click();
    await list.getByText('Rudern').waitFor({ state: 'detached' });
    assert.deepEqual(await list.locator('li strong').allInnerTexts(), ['Bankdrücken']);
    await page.getByRole('group', { name: 'Muskelgruppe' }).getByRole('button', { name: 'Alle' }).click();
    await page.getByPlaceholder('Nach Namen suchen …').fill('rud');
    await list.getByText('Bankdrücken').waitFor({ state: 'detached' });
    assert.deepEqual(await list.locator('li strong').allInnerTexts(), ['Rudern']);
    await page.getByPlaceholder('Nach Namen suchen …').fill('');
    await list.getByText('Bankdrücken').waitFor();

    await page.getByRole('button', { name: 'Bankdrücken bearbeiten' }).click();
    const edit = page.getByRole('form', { name: 'Bankdrücken bearbeiten' });
    await edit.getByLabel('Beschreibung').fill('Langhantel, Flachbank');
    await edit.getByRole('button', { name: 'Speichern' }).click();
    await list.getByText('Langhantel, Flachbank').waitFor();

    await page.getByRole('button', { name: 'Wegwerf löschen' }).click();
    await page.getByRole('button', { name: 'Löschen', exact: true }).click();
    await list.getByText('Wegwerf', { exact: true }).waitFor({ state: 'detached' });
    const live = await api('/exercises');
    assert.deepEqual(
      live.body.map((e) => [e.name, e.weight_step_kg]),
      [
        ['Bankdrücken', 2.5],
        ['Rudern', 1.25],
        ['Seitheben', 1],
      ],
    );
    await checkAccess('Übungen');
    await shot('uebungen');
  });

  await t.test('sets: build one with the picker and reorder it', async () => {
    await tab('Sets');
    await page.getByRole('button', { name: '+ Neues Set' }).click();
    const form = page.getByRole('form', { name: 'Neues Set' });
    await form.getByLabel('Name des Sets').fill('Oberkörper');
    await form.getByRole('button', { name: 'Rudern hinzufügen' }).click();
    await form.getByRole('button', { name: 'Bankdrücken hinzufügen' }).click();
    const order = form.getByRole('list', { name: 'Übungen im Set' });
    assert.deepEqual(await order.locator('li .grow').allInnerTexts(), ['1. Rudern', '2. Bankdrücken']);
    await form.getByRole('button', { name: 'Bankdrücken nach oben' }).click();
    assert.deepEqual(await order.locator('li .grow').allInnerTexts(), ['1. Bankdrücken', '2. Rudern']);
    await form.getByRole('button', { name: 'Speichern' }).click();
    await page.getByRole('list', { name: 'Sets' }).getByText('Oberkörper').waitFor();
    const sets = await api('/sets');
    assert.deepEqual(
      sets.body[0].exercises.map((e) => e.name),
      ['Bankdrücken', 'Rudern'],
    );
    await checkAccess('Sets');
  });

  let firstId;
  await t.test('first session: typed values, Enter, prefill from the last log', async () => {
    await tab('Training');
    await page.getByRole('button', { name: 'Oberkörper starten' }).click();
    await card('Bankdrücken').waitFor();
    const c = card('Bankdrücken');
    assert.match(await c.getByTestId('last-time').innerText(), /Noch kein Satz geloggt/);
    await c.getByLabel('Gewicht (kg)', { exact: true }).fill('80');
    await c.getByLabel('Wiederholungen', { exact: true }).fill('8');
    await c.getByLabel('Wiederholungen', { exact: true }).press('Enter');
    await settled('Bankdrücken', 1);
    // Set 2 starts from set 1: one tap logs it.
    await c.getByRole('button', { name: /^✓ Satz 2: 80 kg × 8$/ }).click();
    await settled('Bankdrücken', 2);
    assert.deepEqual(await rowsText('Bankdrücken'), ['1. 80 kg × 8', '2. 80 kg × 8']);
    await page.getByRole('timer', { name: 'Pause' }).waitFor();

    const r = card('Rudern');
    await r.getByLabel('Gewicht (kg)', { exact: true }).fill('60,5');
    await r.getByLabel('Wiederholungen', { exact: true }).fill('10');
    await r.getByRole('button', { name: /^✓ Satz 1: 60,5 kg × 10$/ }).click();
    await settled('Rudern', 1);

    await page.getByLabel('Notiz zur Session').fill('erste Einheit');
    await endTraining(page, /\/verlauf\/\d+$/);
    firstId = Number(page.url().split('/').pop());
    const s = await api(`/sessions/${firstId}`);
    assert.equal(s.body.note, 'erste Einheit');
    assert.ok(s.body.ended_at);
    assert.deepEqual(
      s.body.logs.map((l) => [l.exercise_name, l.set_number, l.weight_kg, l.reps]),
      [
        ['Bankdrücken', 1, 80, 8],
        ['Bankdrücken', 2, 80, 8],
        ['Rudern', 1, 60.5, 10],
      ],
    );
  });

  let sessionId;
  await t.test('second session: last time, one tap, steps, record, correct and delete, rest timer', async () => {
    await tab('Training');
    await page.getByRole('button', { name: 'Oberkörper starten' }).click();
    const c = card('Bankdrücken');
    await c.waitFor();
    sessionId = (await api('/sessions?limit=1')).body[0].id;
    assert.notEqual(sessionId, firstId);

    assert.match(await c.getByTestId('last-time').innerText(), /Letztes Mal: 80 kg × 8/);
    // Every set of last time reached 8 reps: the hint is one weight step more.
    await c.getByRole('button', { name: /Tipp: 82,5 kg × 8 \(\+2,5 kg\)/ }).waitFor();
    // One tap: set 1 exactly as last time.
    await c.getByRole('button', { name: /^✓ Satz 1: 80 kg × 8$/ }).click();
    await settled('Bankdrücken', 1);

    const timer = page.getByRole('timer', { name: 'Pause' });
    await timer.waitFor();
    assert.match(await timer.locator('.clock').innerText(), /^(2:00|1:5\d)\b/);
    await timer.getByRole('button', { name: 'Pause 15 Sekunden länger' }).click();
    assert.match(await timer.innerText(), /von 2:15/);

    // + moves the weight by the exercise's step; then it beats every earlier set.
    await c.getByRole('button', { name: 'Gewicht um 2,5 kg erhöhen' }).click();
    assert.equal(await c.getByLabel('Gewicht (kg)', { exact: true }).inputValue(), '82,5');
    await c.getByRole('button', { name: /^✓ Satz 2: 82,5 kg × 8$/ }).click();
    await page.locator('.toast-record').waitFor();
    await c.locator('.badge-record').first().waitFor();
    assert.match(await timer.innerText(), /letzte \d+:\d\d/);

    // Keyboard: + and − in the fields, Enter logs (once the double-tap guard of set 2 is over).
    await c.getByRole('button', { name: /^✓ Satz 3: / }).waitFor();
    const reps = c.getByLabel('Wiederholungen', { exact: true });
    await reps.focus();
    await page.keyboard.press('-');
    await page.keyboard.press('-');
    assert.equal(await reps.inputValue(), '6');
    await page.keyboard.press('Enter');
    await settled('Bankdrücken', 3);
    assert.deepEqual(await rowsText('Bankdrücken'), [
      '1. 80 kg × 8',
      '2. 82,5 kg × 8 Rekord Gewicht',
      '3. 82,5 kg × 6',
    ]);

    // Correct set 1, delete set 3.
    await c.getByRole('button', { name: 'Satz 1 korrigieren' }).click();
    const fix = c.getByRole('form', { name: 'Satz 1 korrigieren' });
    await fix.getByLabel('Wiederholungen', { exact: true }).fill('7');
    await fix.getByRole('button', { name: 'Speichern' }).click();
    await c.getByRole('button', { name: 'Satz 3 löschen' }).click();
    await c.getByRole('button', { name: 'Ja', exact: true }).click();
    await waitFor(async () => {
      const s = await api(`/sessions/${sessionId}`);
      const logs = (s.body.logs ?? []).map((l) => [l.set_number, l.weight_kg, l.reps]);
      return (
        JSON.stringify(logs) ===
        JSON.stringify([
          [1, 80, 7],
          [2, 82.5, 8],
        ])
      );
    }, 'the correction and the deletion on the server');
    await settled('Bankdrücken', 2);
    assert.deepEqual(await rowsText('Bankdrücken'), ['1. 80 kg × 7', '2. 82,5 kg × 8 Rekord Gewicht']);
    // The next number follows the highest left: 3 again.
    await c.getByRole('heading', { name: 'Satz 3' }).waitFor();

    // An exercise outside the set, for this session only.
    await page.getByRole('button', { name: '+ Übung hinzufügen' }).click();
    await page.getByRole('button', { name: /^Seitheben/ }).click();
    const side = card('Seitheben');
    await side.getByLabel('Gewicht (kg)', { exact: true }).fill('10');
    await side.getByLabel('Wiederholungen', { exact: true }).fill('12');
    await side.getByLabel('Wiederholungen', { exact: true }).press('Enter');
    await settled('Seitheben', 1);
    assert.deepEqual(
      (await api('/sets')).body[0].exercises.map((e) => e.name),
      ['Bankdrücken', 'Rudern'],
    );
    await page.evaluate(() => window.scrollTo(0, 0));
    await checkAccess('Training');
    await shot('training');
  });

  await t.test('a double tap logs one set, and a logged set can be taken back', async () => {
    const side = card('Seitheben');
    for (const [gap, set] of [
      [40, 2],
      [400, 3],
    ]) {
      const button = side.getByRole('button', { name: new RegExp(`^✓ Satz ${set}: 10 kg × 12$`) });
      await button.scrollIntoViewIfNeeded();
      const box = await button.boundingBox();
      await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
      await sleep(gap);
      await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
      await settled('Seitheben', set);
      await side.getByRole('button', { name: new RegExp(`^✓ Satz ${set + 1}: `) }).waitFor();
      await settled('Seitheben', set);
    }
    const logged = async () =>
      (await api(`/sessions/${sessionId}`)).body.logs
        .filter((l) => l.exercise_name === 'Seitheben')
        .map((l) => l.set_number);
    assert.deepEqual(await logged(), [1, 2, 3]);

    await side.getByRole('button', { name: /^✓ Satz 4: / }).click();
    await page
      .getByRole('status')
      .filter({ hasText: 'Seitheben Satz 4' })
      .getByRole('button', { name: 'Rückgängig' })
      .click();
    await settled('Seitheben', 3);
    await waitFor(async () => (await logged()).length === 3, 'the undone set to leave the server');
    assert.deepEqual(await logged(), [1, 2, 3]);

    // Away and back within the guard: the card is new, the guard is not. What
    // the button shows must be what a tap does. The trip can outlast the guard
    // on a busy machine; then the button must be ready and the tap must log.
    await side.getByRole('button', { name: /^✓ Satz 4: / }).click();
    await tab('Verlauf');
    await tab('Training');
    const shown = await card('Seitheben')
      .locator('button[type="submit"]')
      .evaluate((b) => {
        const text = b.textContent;
        b.click();
        return text;
      });
    if (shown === '✓ Satz 4 geloggt') {
      await side.getByRole('button', { name: /^✓ Satz 5: 10 kg × 12$/ }).waitFor();
      assert.equal(await loggedRows('Seitheben').count(), 4, 'a tap on the logged button sends nothing');
      await side.getByRole('button', { name: /^✓ Satz 5: 10 kg × 12$/ }).click();
    } else {
      assert.equal(shown, '✓ Satz 5: 10 kg × 12');
    }
    await settled('Seitheben', 5);
    await waitFor(async () => (await logged()).length === 5, 'both sets on the server');
    for (const set of [5, 4]) {
      await side.getByRole('button', { name: `Satz ${set} löschen` }).click();
      await side.getByRole('button', { name: 'Ja', exact: true }).click();
      await settled('Seitheben', set - 1);
    }
    await waitFor(async () => (await logged()).length === 3, 'the deleted sets to leave the server');
    assert.deepEqual(await logged(), [1, 2, 3]);
  });

  await t.test(
    'a weight far above the best is asked about once; a reload keeps typed values and the place',
    async () => {
      const side = card('Seitheben');
      await side.getByLabel('Gewicht (kg)', { exact: true }).fill('100,004');
      await side.getByRole('button', { name: /^✓ Satz 4: 100 kg × 12$/ }).click();
      await side.getByText(/^Tippfehler\? 100 kg liegt mehr als 20 % über deinem Bestwert von 10 kg/).waitFor();
      assert.equal(await loggedRows('Seitheben').count(), 3, 'nothing sent before the answer');

      await side.getByLabel('Gewicht (kg)', { exact: true }).fill('12,5');
      await side.getByLabel('Wiederholungen', { exact: true }).fill('9');
      await side.getByRole('button', { name: 'Notiz zum Satz' }).click();
      await side.getByLabel('Notiz zum Satz').fill('langsam');
      await page.evaluate(() => window.scrollTo(0, 600));
      await sleep(400);
      await page.reload();
      await card('Seitheben').waitFor();
      assert.equal(await side.getByLabel('Gewicht (kg)', { exact: true }).inputValue(), '12,5');
      assert.equal(await side.getByLabel('Wiederholungen', { exact: true }).inputValue(), '9');
      assert.equal(await side.getByLabel('Notiz zum Satz').inputValue(), 'langsam');
      await waitFor(async () => Math.abs((await page.evaluate(() => window.scrollY)) - 600) < 5, 'the scroll position');
      // Put the card back to its prefill for the steps that follow.
      await side.getByLabel('Gewicht (kg)', { exact: true }).fill('10');
      await side.getByLabel('Wiederholungen', { exact: true }).fill('12');
      await side.getByLabel('Notiz zum Satz').fill('');
    },
  );

  await t.test('offline: sets wait in the browser, survive a reload and arrive after the restart', async () => {
    // The app shell must be cached before the server goes away.
    await page.evaluate(() => navigator.serviceWorker?.ready);
    await rig.server.stop();

    await whileStopped(async () => {
      const r = card('Rudern');
      assert.match(await r.getByTestId('last-time').innerText(), /Letztes Mal: 60,5 kg × 10/);
      await r.getByRole('button', { name: /^✓ Satz 1: 60,5 kg × 10$/ }).click();
      await page.getByText('1 Satz wartet', { exact: true }).waitFor();
      await r.getByRole('button', { name: 'Gewicht um 1,25 kg erhöhen' }).click();
      await r.getByRole('button', { name: /^✓ Satz 2: 61,75 kg × 10$/ }).click();
      await page.getByText('2 Sätze warten', { exact: true }).waitFor();
      assert.equal(await r.locator('.badge-wait').count(), 2);

      await page.reload();
      await card('Rudern').waitFor();
      await page.getByText('2 Sätze warten', { exact: true }).waitFor();
      assert.deepEqual(await rowsText('Rudern'), ['1. 60,5 kg × 10 wartet', '2. 61,75 kg × 10 Rekord Gewicht wartet']);
      await card('Rudern').locator('ol.sets').scrollIntoViewIfNeeded();
      await shot('offline');
    });

    await rig.server.start();
    // The outbox retries by itself; the button only saves waiting for the next attempt.
    await sendNow(page);
    await page.locator('.banner strong', { hasText: /wartet|warten/ }).waitFor({ state: 'detached', timeout: 20_000 });
    const s = await api(`/sessions/${sessionId}`);
    assert.deepEqual(
      s.body.logs.filter((l) => l.exercise_name === 'Rudern').map((l) => [l.set_number, l.weight_kg, l.reps]),
      [
        [1, 60.5, 10],
        [2, 61.75, 10],
      ],
    );
  });

  await t.test(
    'an exercise deleted during a session: shown as deleted, no logging, removable from its set',
    async () => {
      await tab('Übungen');
      await page.getByRole('button', { name: 'Rudern löschen' }).click();
      await page
        .getByText('„Rudern“ löschen? Sie steht im Set „Oberkörper“ und wird dort als gelöscht gezeigt.')
        .waitFor();
      await page.getByRole('button', { name: 'Löschen', exact: true }).click();
      await page
        .getByRole('list', { name: 'Übungen' })
        .getByText('Rudern', { exact: true })
        .waitFor({ state: 'detached' });

      await tab('Training');
      const r = card('Rudern');
      await r.locator('.badge-deleted').waitFor();
      assert.equal(await r.getByRole('button', { name: /^✓ Satz/ }).count(), 0, 'no logging for a deleted exercise');
      assert.deepEqual(await rowsText('Rudern'), ['1. 60,5 kg × 10', '2. 61,75 kg × 10 Rekord Gewicht']);

      await tab('Sets');
      const sets = page.getByRole('list', { name: 'Sets' });
      await sets.locator('.badge-deleted').waitFor();
      await page.getByRole('button', { name: 'Oberkörper bearbeiten' }).click();
      const form = page.getByRole('form', { name: 'Oberkörper bearbeiten' });
      await form.getByRole('button', { name: 'Speichern' }).click();
      await form.getByText('„Rudern“ ist gelöscht: bitte aus dem Set entfernen.').waitFor();
      assert.doesNotMatch(await page.locator('main').innerText(), /Übung \d+/);
      await form.getByRole('button', { name: 'Rudern entfernen' }).click();
      // A new exercise, made in place and put into the set.
      await form.getByRole('button', { name: '+ Neue Übung anlegen' }).click();
      const fresh = form.getByRole('form', { name: 'Neue Übung' });
      await fresh.getByLabel('Name').fill('Kreuzheben');
      await fresh.getByLabel('Muskelgruppe').selectOption({ label: 'Rücken' });
      await fresh.getByLabel('Gewichtsschritt (kg)').fill('5');
      await fresh.getByRole('button', { name: 'Speichern' }).click();
      await fresh.waitFor({ state: 'detached' });
      const order = form.getByRole('list', { name: 'Übungen im Set' });
      assert.deepEqual(await order.locator('li .grow').allInnerTexts(), ['1. Bankdrücken', '2. Kreuzheben']);
      await form.getByRole('button', { name: 'Speichern' }).click();
      await sets.getByText('Oberkörper').waitFor();
      assert.deepEqual(
        (await api('/sets')).body[0].exercises.map((e) => [e.name, e.weight_step_kg]),
        [
          ['Bankdrücken', 2.5],
          ['Kreuzheben', 5],
        ],
      );
      await tab('Training');
      await card('Rudern').waitFor();
    },
  );

  await t.test('end with a note, then history and statistics', async () => {
    await page.getByLabel('Notiz zur Session').fill('schwer, aber gut');
    await endTraining(page, new RegExp(`/verlauf/${sessionId}$`));
    await page.getByRole('article', { name: 'Bankdrücken' }).waitFor();
    await page.getByText('schwer, aber gut').waitFor();
    await page.getByRole('article', { name: 'Seitheben' }).waitFor();
    const rudern = page.getByRole('article', { name: 'Rudern' }).locator('ol.sets li');
    assert.deepEqual(
      (await rudern.allInnerTexts()).map((t) => t.replace(/\s+/g, ' ').trim()),
      ['1. 60,5 kg × 10', '2. 61,75 kg × 10'],
    );
    await checkAccess('Session');

    await tab('Verlauf');
    const list = page.getByRole('list', { name: 'Sessions' });
    await list.getByText('schwer, aber gut').waitFor();
    await list.getByText('erste Einheit').waitFor();
    assert.equal(await list.locator('li').count(), 2);
    await page.getByRole('img', { name: /Trainingstage der letzten 26 Wochen: 1/ }).waitFor();
    await page.getByText('Diese Woche:').waitFor();
    await list
      .getByText(/kg Volumen/)
      .first()
      .waitFor();
    await checkAccess('Verlauf');
    await shot('verlauf');

    await tab('Statistik');
    await page.locator('.figure', { hasText: 'Trainings gesamt' }).getByText('2', { exact: true }).waitFor();
    const table = page.getByRole('table');
    await table.getByRole('link', { name: 'Bankdrücken' }).waitFor();
    assert.match(await table.innerText(), /82,5 kg/);
    await page.getByRole('list', { name: 'Sätze je Muskelgruppe' }).getByText('Brust').waitFor();
    await checkAccess('Statistik');
    await shot('statistik');

    await table.getByRole('link', { name: 'Bankdrücken' }).click();
    await page.getByRole('heading', { name: 'Bankdrücken' }).waitFor();
    await page.locator('.chart canvas').first().waitFor();
    await page.getByText(/Epley: Gewicht × \(1 \+ Wiederholungen \/ 30\)/).waitFor();
    await page.getByText('Schwerstes Gewicht').waitFor();
    const repMaxes = page.getByRole('table', { name: 'Bestwerte nach Wiederholungen' });
    assert.equal(await repMaxes.locator('tbody tr').count(), 12);
    // The single sets only when asked for.
    const all = page.locator('.card', { has: page.getByRole('heading', { name: 'Alle Sätze' }) });
    assert.equal(await all.locator('tbody tr').count(), 0);
    await all.getByRole('button', { name: 'Mehr anzeigen (4 Sätze)' }).click();
    await all.locator('tbody tr').nth(3).waitFor();
    assert.equal(await all.locator('tbody tr').count(), 4);
    await checkAccess('Fortschritt');
    await shot('fortschritt');

    await page.goto(BASE + '/statistik/uebung/99999');
    await page.getByText('Übung nicht gefunden.').waitFor();

    await tab('Werkzeuge');
    await page.getByLabel('Zielgewicht (kg)').fill('15');
    await page.getByText('15 kg liegt unter der Stange (20 kg).').waitFor();
    await page.getByLabel('Zielgewicht (kg)').fill('100');
    await checkAccess('Werkzeuge');
  });

  await t.test('a session forgotten for more than 12 hours is offered to be ended', async () => {
    const started = await api('/sessions', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ set_id: (await api('/sets')).body[0].id }),
    });
    assert.equal(started.status, 201);
    const later = Date.now() + 13 * 60 * 60 * 1000;
    await page.clock.install({ time: later });
    // The page's timers stand still until the session list has arrived: the screen must
    // show an answer that comes before its first frame (a busy phone, a loaded machine).
    await page.clock.pauseAt(later + 1000);
    const listed = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/v1/sessions');
    await page.goto(BASE + '/');
    await listed;
    await page.clock.resume();
    const banner = page.getByRole('region', { name: 'Vergessene Session' });
    await banner.getByText(/ist noch offen/).waitFor();
    // Not resumed on its own: the start list shows.
    await page.getByRole('heading', { name: 'Training starten' }).waitFor();
    await banner.getByRole('button', { name: 'Beenden' }).click();
    await banner.waitFor({ state: 'detached' });
    const s = await api(`/sessions/${started.body.id}`);
    assert.ok(s.body.ended_at, 'the forgotten session is ended');
  });
});
