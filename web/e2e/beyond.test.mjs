// What goes beyond logging a set: warm-ups before the working sets, every
// kind of record as it happens, a superset of two exercises, a progression
// plan, the summary after "Training beenden" with "Set aktualisieren?", and
// the whole app in pounds. One phone-sized browser against the real binary.
//
//   FERLAVO_BIN=/path/to/ferlavo node --test e2e/beyond.test.mjs
//
// SCREENSHOTS=dir saves the screens on the way.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { before, test } from 'node:test';
import {
  PHONE,
  api,
  card,
  checkAccess,
  endTraining,
  rowsText,
  seedSet,
  settled,
  stage,
  tab,
  waitFor,
} from './support.mjs';

const BASE = 'http://localhost:8080';
const SHOTS = process.env.SCREENSHOTS;
const rig = stage('beyond');
let page;

/** The screen in the light and the fully black scheme. */
async function shot(name) {
  if (!SHOTS) return;
  await page.screenshot({ path: join(SHOTS, `${name}.png`), fullPage: true });
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.screenshot({ path: join(SHOTS, `${name}-dark.png`), fullPage: true });
  await page.emulateMedia({ colorScheme: 'light' });
}

before(async () => {
  if (SHOTS) mkdirSync(SHOTS, { recursive: true });
  page = await rig.open({ viewport: PHONE });
});

const iso = (msAgo) => new Date(Date.now() - msAgo).toISOString().replace(/\.\d{3}Z$/, 'Z');
const DAY = 86_400_000;

/** Last time's "Push", three days ago, through the import. */
async function seedLastTime() {
  const log = (exercise_name, set_number, weight_kg, reps, min) => ({
    exercise_name,
    set_number,
    weight_kg,
    reps,
    note: '',
    logged_at: iso(3 * DAY - min * 60_000),
  });
  const r = await api('/import', {
    method: 'POST',
    body: JSON.stringify({
      format: 'ferlavo',
      version: 1,
      exercises: [
        { name: 'Bankdrücken', muscle_group: 'brust' },
        { name: 'Schulterdrücken', muscle_group: 'schultern' },
      ],
      sets: [{ name: 'Push', exercises: ['Bankdrücken', 'Schulterdrücken'] }],
      sessions: [
        {
          set_name: 'Push',
          started_at: iso(3 * DAY),
          ended_at: iso(3 * DAY - 3_600_000),
          note: '',
          logs: [
            log('Bankdrücken', 1, 100, 8, 5),
            log('Bankdrücken', 2, 100, 8, 9),
            log('Schulterdrücken', 1, 50, 10, 20),
            log('Schulterdrücken', 2, 50, 10, 24),
          ],
        },
      ],
    }),
  });
  assert.equal(r.status, 200, JSON.stringify(r.body));
}

const openSession = async () => (await api('/sessions?limit=1')).body[0].id;
const serverSets = async (id) =>
  ((await api(`/sessions/${id}`)).body.logs ?? []).map((l) => [
    l.exercise_name,
    l.set_number,
    l.weight_kg,
    l.reps,
    l.note,
  ]);
const logButton = (c, n) => c.getByRole('button', { name: new RegExp(`^✓ Satz ${n}: `) });
/** Logs the card's next working set with what it is filled with, after the double-tap guard. */
async function logAsFilled(c, n) {
  await logButton(c, n).click();
  await c.getByRole('heading', { name: `Satz ${n + 1}`, exact: true }).waitFor();
  await logButton(c, n + 1).waitFor();
}

test('beyond the set: warm-ups, records, supersets, a plan, the summary and pounds', async (t) => {
  await seedSet('Push', [
    ['Bankdrücken', 'brust'],
    ['Schulterdrücken', 'schultern'],
  ]);
  await api('/exercises', { method: 'POST', body: JSON.stringify({ name: 'Dips', muscle_group: 'trizeps' }) });
  await seedLastTime();
  await page.goto(BASE + '/');
  await page.getByRole('button', { name: 'Push starten' }).click();
  const bench = card(page, 'Bankdrücken');
  const press = card(page, 'Schulterdrücken');
  await bench.waitFor();
  let sessionId = await openSession();

  await t.test('warm-ups for the first working weight, one tap each, shown apart', async () => {
    await bench.getByRole('button', { name: /^Aufwärmsätze/ }).click();
    const ramp = bench.getByRole('list', { name: 'Aufwärmsätze Bankdrücken' });
    assert.deepEqual(await ramp.getByRole('button').allInnerTexts(), [
      'W1 · 40 kg × 8',
      'W2 · 60 kg × 5',
      'W3 · 80 kg × 3',
    ]);
    await shot('aufwaermen-phone');
    await checkAccess(page, 'the warm-up ramp');
    await bench.getByRole('button', { name: 'W1 loggen: 40 kg × 8' }).click();
    await bench.getByRole('button', { name: 'W2 loggen: 60 kg × 5' }).click();
    await bench.getByRole('button', { name: 'W3 loggen: 80 kg × 3' }).click();
    await settled(page, 'Bankdrücken', 3);
    // The working set is still the first, filled as last time's first.
    await bench.getByRole('heading', { name: 'Satz 1', exact: true }).waitFor();
    await logAsFilled(bench, 1);
    await settled(page, 'Bankdrücken', 4);
    assert.deepEqual(await rowsText(page, 'Bankdrücken'), [
      'W1 40 kg × 8',
      'W2 60 kg × 5',
      'W3 80 kg × 3',
      '1. 100 kg × 8',
    ]);
    assert.equal(await bench.getByRole('list', { name: 'Aufwärmsätze geloggt Bankdrücken' }).locator('li').count(), 3);
    // Stored with unique numbers in order, the warm-ups with their note.
    assert.deepEqual(await serverSets(sessionId), [
      ['Bankdrücken', 1, 40, 8, 'Aufwärmsatz'],
      ['Bankdrücken', 2, 60, 5, 'Aufwärmsatz'],
      ['Bankdrücken', 3, 80, 3, 'Aufwärmsatz'],
      ['Bankdrücken', 4, 100, 8, ''],
    ]);
    // The prefill of set 2 is last time's set 2, not a warm-up.
    assert.equal(await bench.getByLabel('Gewicht (kg)', { exact: true }).inputValue(), '100');
  });

  await t.test('records show the moment a set beats one', async () => {
    await bench.getByLabel('Gewicht (kg)', { exact: true }).fill('102,5');
    await logAsFilled(bench, 2);
    await page
      .locator('.toast-record')
      .filter({ hasText: 'Rekord: Gewicht, 1RM, Satzvolumen, Sessionvolumen – Bankdrücken Satz 2' })
      .waitFor();
    await bench.getByLabel('Gewicht (kg)', { exact: true }).fill('100');
    await bench.getByLabel('Wiederholungen', { exact: true }).fill('9');
    await logAsFilled(bench, 3);
    await settled(page, 'Bankdrücken', 6);
    const rows = await rowsText(page, 'Bankdrücken');
    assert.deepEqual(rows.slice(3), ['1. 100 kg × 8', '2. 102,5 kg × 8 Rekord Gewicht', '3. 100 kg × 9 Rekord 1RM']);
    // Every kind a set beats is named in its badge's title: 102,5 × 8 also took the
    // session past last time's 1.600 kg; 100 × 9 is the most reps at 100 kg or more.
    const titles = await bench.locator('.badge-record').evaluateAll((els) => els.map((e) => e.title));
    assert.deepEqual(titles, [
      'Rekord: schwerstes Gewicht, bestes geschätztes 1RM, größtes Satzvolumen, größtes Volumen einer Session',
      'Rekord: bestes geschätztes 1RM, meiste Wiederholungen bei diesem Gewicht, größtes Satzvolumen',
    ]);
    await shot('rekorde-phone');
  });

  await t.test('a superset of two exercises: the next card comes up, the rest follows the round', async () => {
    await page.getByRole('button', { name: 'Pause beenden' }).click();
    await bench.getByRole('button', { name: 'Supersatz mit nächster Übung' }).click();
    await bench.locator('.badge-superset', { hasText: 'Supersatz A' }).waitFor();
    await press.locator('.badge-superset', { hasText: 'Supersatz A' }).waitFor();
    await logAsFilled(bench, 4);
    await press.locator('.badge-next').waitFor();
    assert.equal(await page.getByRole('timer').count(), 0, 'no rest within the round');
    const box = await press.boundingBox();
    assert.ok(box && box.y >= -1 && box.y < 200, `the next card is brought up (y ${box?.y})`);
    await shot('supersatz-phone');
    // Schulterdrücken: the plan, then its first set ends the round.
    await press.getByRole('button', { name: 'Plan festlegen' }).click();
    await press.getByLabel('Wdh. von').fill('8');
    await press.getByLabel('Wdh. bis').fill('10');
    await press.getByRole('button', { name: 'Doppelte Progression' }).click();
    await checkAccess(page, 'a superset and the plan form');
    await press.getByRole('button', { name: 'Plan speichern' }).click();
    // Last time 50 × 10, 10: the top of the range, so one step up at the bottom.
    assert.match(await press.getByTestId('last-time').innerText(), /^Plan: 52,5 kg × 8 \(\+2,5 kg\)$/);
    await logAsFilled(press, 1);
    await page.getByRole('timer').waitFor();
    await bench.locator('.badge-next').waitFor();
    await settled(page, 'Schulterdrücken', 1);
    await bench.getByRole('button', { name: 'Aus Supersatz lösen' }).click();
    await waitFor(async () => (await page.locator('.badge-superset').count()) === 0, 'the superset to go');
  });

  await t.test('after "Training beenden": the summary, and "Set aktualisieren?" for an added exercise', async () => {
    await page.getByRole('button', { name: '+ Übung hinzufügen' }).click();
    await page.getByRole('button', { name: /^Dips/ }).click();
    const dips = card(page, 'Dips');
    await dips.getByLabel('Gewicht (kg)', { exact: true }).fill('0');
    await dips.getByLabel('Wiederholungen', { exact: true }).fill('12');
    await logAsFilled(dips, 1);
    await settled(page, 'Dips', 1);
    await endTraining(page);
    const summary = page.getByRole('region', { name: 'Training beendet: Zusammenfassung' });
    await summary.waitFor();
    const text = await summary.innerText();
    assert.match(text, /Sätze\s*6 \(\+2\)/);
    assert.match(text, /Bankdrücken 102,5 kg × 8: Gewicht, 1RM, Satzvolumen, Sessionvolumen/);
    const changes = await summary.getByRole('list', { name: 'Übungen im Vergleich' }).locator('li').allInnerTexts();
    assert.deepEqual(
      changes.map((c) => c.split(':')[0]),
      // 52,5 × 8 estimates a little less than last time's 50 × 10.
      ['▲ Bankdrücken', '▼ Schulterdrücken', '• Dips'],
    );
    const ask = page.getByRole('region', { name: 'Set aktualisieren?' });
    await ask.getByText('+ Dips (hinzugefügt)').waitFor();
    await shot('zusammenfassung-phone');
    await checkAccess(page, 'the summary');
    await ask.getByRole('button', { name: 'Set aktualisieren' }).click();
    await page.getByText('Set „Push“ aktualisiert.').waitFor();
    const sets = (await api('/sets')).body;
    assert.deepEqual(
      sets.find((s) => s.name === 'Push').exercises.map((e) => e.name),
      ['Bankdrücken', 'Schulterdrücken', 'Dips'],
    );
    // The detail page of the session shows the summary too, without the question.
    await page.goto(`${BASE}/verlauf/${sessionId}`);
    await page.getByRole('region', { name: 'Zusammenfassung' }).waitFor();
    assert.equal(await page.getByRole('region', { name: 'Set aktualisieren?' }).count(), 0);
    assert.deepEqual(await page.getByRole('article', { name: 'Bankdrücken' }).locator('.n').allInnerTexts(), [
      'W1',
      'W2',
      'W3',
      '1.',
      '2.',
      '3.',
      '4.',
    ]);
  });

  await t.test("the next session's prefill follows the plan", async () => {
    await page.goto(BASE + '/');
    await page.getByRole('button', { name: 'Push starten' }).click();
    await press.waitFor();
    sessionId = await openSession();
    // 52,5 × 8 done, the range 8–10: one rep more at the same weight.
    assert.match(await press.getByTestId('last-time').innerText(), /^Plan: 52,5 kg × 9 \(\+1 Wdh\.\)$/);
    assert.equal(await press.getByLabel('Gewicht (kg)', { exact: true }).inputValue(), '52,5');
    assert.equal(await press.getByLabel('Wiederholungen', { exact: true }).inputValue(), '9');
    await card(page, 'Dips').waitFor();
  });

  await t.test('ended without a connection: the summary from what the device holds', async () => {
    // The second training: one set of Schulterdrücken as the plan asks, then the server goes.
    await logAsFilled(press, 1);
    await settled(page, 'Schulterdrücken', 1);
    await rig.server.stop();
    try {
      await endTraining(page);
      const summary = page.getByRole('region', { name: 'Training beendet: Zusammenfassung' });
      await summary.waitFor();
      const text = await summary.innerText();
      assert.match(text, /Verglichen mit dem letzten Mal „Push“/);
      // 52,5 × 9 after last time's 52,5 × 8: one more rep at the same weight.
      assert.match(text, /Schulterdrücken 52,5 kg × 9: 1RM, Wdh\./);
      assert.match(text, /Sätze\s*1 \(−5\)/);
      await shot('zusammenfassung-offline-phone');
      await page.getByRole('button', { name: 'Zusammenfassung schließen' }).click();
      await page.getByRole('heading', { name: 'Training starten' }).waitFor();
    } finally {
      await rig.server.start();
    }
    // Once the server is back the training arrives, ended, with its set.
    await waitFor(
      async () => {
        const list = (await api('/sessions?limit=1')).body;
        return list[0]?.id === sessionId && list[0].ended_at !== undefined;
      },
      'the training ended on the server',
      30_000,
    );
    await page.getByRole('button', { name: 'Push starten' }).click();
    await bench.waitFor();
    sessionId = await openSession();
  });

  await t.test('in pounds: entry, prefill, warm-ups, plates and figures; stored in kg', async () => {
    await tab(page, 'Werkzeuge');
    await page.getByRole('button', { name: 'Pfund (lb)' }).click();
    // The plate calculator loads pound plates on the 45 lb bar.
    await page.getByLabel('Zielgewicht (lb)').fill('225');
    await page.getByText('Pro Seite: 45 + 45 lb').waitFor();
    await shot('werkzeuge-lb-phone');
    await checkAccess(page, 'Werkzeuge in pounds');
    await tab(page, 'Training');
    await bench.waitFor();
    // Last time's first working set, 100 kg (220,5 lb), on the pound step.
    const weight = bench.getByLabel('Gewicht (lb)', { exact: true });
    assert.equal(await weight.inputValue(), '220');
    await bench.getByRole('button', { name: 'Gewicht um 5 lb erhöhen' }).click();
    assert.equal(await weight.inputValue(), '225');
    // The ramp follows the weight typed for the first working set, on pound plates.
    await bench.getByRole('button', { name: /^Aufwärmsätze/ }).click();
    assert.deepEqual(
      await bench.getByRole('list', { name: 'Aufwärmsätze Bankdrücken' }).getByRole('button').allInnerTexts(),
      ['W1 · 90 lb × 8', 'W2 · 135 lb × 5', 'W3 · 180 lb × 3'],
    );
    await bench.getByLabel('Wiederholungen', { exact: true }).fill('5');
    await logAsFilled(bench, 1);
    await settled(page, 'Bankdrücken', 1);
    assert.deepEqual(await rowsText(page, 'Bankdrücken'), ['1. 225 lb × 5']);
    assert.deepEqual(await serverSets(sessionId), [['Bankdrücken', 1, 102.06, 5, '']]);
    // Last time's set 2, 102,5 kg, is 226 lb, which no pound plates make: 225.
    assert.equal(await weight.inputValue(), '225');
    assert.match(await bench.getByTestId('last-time').innerText(), /^Letztes Mal: 226 lb × 8/);
    // One step more is 5 lb on the 225 lb a pound gym can load, not 231 lb.
    await bench.getByRole('button', { name: 'Tipp: 230 lb × 8 (+5 lb)' }).waitFor();
    assert.match(await page.locator('.session-head').innerText(), /1\.125 lb Volumen/);
    await shot('training-lb-phone');
    await page.goto(BASE + '/statistik');
    // The heaviest Bankdrücken, 102,5 kg, in the table of exercises.
    await page
      .getByRole('row', { name: /Bankdrücken/ })
      .getByText('226 lb', { exact: true })
      .waitFor();
    await page.goto(BASE + '/werkzeuge');
    await page.getByRole('button', { name: 'Kilogramm (kg)' }).click();
    await page.getByLabel('Zielgewicht (kg)').waitFor();
  });
});
