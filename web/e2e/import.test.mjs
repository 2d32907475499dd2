// The import on the Werkzeuge page in headless Chromium against the real binary: a Strong
// CSV from a phone on a 12-hour clock, in pounds, with one broken line. The preview lists
// the line and the name mapping, the rest is imported with one tap, the same file again adds
// nothing, and a training with an imported exercise starts from a weight on its step.
//
//   FERLAVO_BIN=/path/to/ferlavo npm run e2e
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { before, test } from 'node:test';
import { api, card, serverLogs, settled, stage, tab } from './support.mjs';

const BASE = (process.env.FERLAVO_URL ?? 'http://localhost:8080').replace(/\/$/, '');

const PM = '\u202fPM';
const STRONG = [
  'Date;Workout Name;Exercise Name;Set Order;Weight;Weight Unit;Reps;RPE;Distance;Distance Unit;Seconds;Notes;Workout Notes;Workout Duration',
  `2024-03-07 6:00:00${PM};"Push";"Bench Press (Barbell)";W;95;lbs;10;;;;0;"";"";1h`,
  `2024-03-07 6:00:00${PM};"Push";"Bench Press (Barbell)";1;185;lbs;8;8;;;0;"";"";1h`,
  `2024-03-07 6:00:00${PM};"Push";"Dips";1;0;kg;12;;;;0;"";"";1h`,
  // A note whose quote is never closed: only this line is lost.
  `2024-03-07 6:00:00${PM};"Push";"Zercher Squat";1;60;kg;5;;;;0;"kaputt;"";1h`,
  `2024-03-12 6:00:00${PM};"Push";"Bench Press (Barbell)";1;185;lbs;8;;;;0;"";"";1h`,
  `2024-03-12 6:00:00${PM};"Push";"Dips";1;10;kg;10;;;;0;"";"";1h`,
].join('\n');

const rig = stage('import');
let page;

before(async () => {
  page = await rig.open({ timezoneId: 'Europe/Berlin' });
});

async function choose() {
  await page
    .locator('#import-file')
    .setInputFiles({ name: 'strong.csv', mimeType: 'text/csv', buffer: Buffer.from(STRONG) });
  await page.getByRole('heading', { name: 'Vorschau: strong.csv' }).waitFor();
}

const preview = () => page.locator('[aria-live="polite"]', { hasText: 'Vorschau' });
const result = () => page.getByRole('status').filter({ hasText: 'Import abgeschlossen' });

test('a Strong file with a broken line: previewed, the rest imported, trained with', async (t) => {
  const created = await api('/exercises', {
    method: 'POST',
    body: JSON.stringify({ name: 'bankdrücken', description: '', muscle_group: 'brust' }),
  });
  assert.equal(created.status, 201);

  await t.test('the preview lists the broken line, the kinds of sets and the mapping', async () => {
    await page.goto(BASE + '/werkzeuge');
    await choose();
    const text = await preview().innerText();
    assert.match(text, /Strong \(CSV\) · 2 Trainings mit 5 Sätzen · 1 Set · 2 Übungen · 07\.03\.2024 bis 12\.03\.2024/);
    assert.match(text, /Zeile 5: Anführungszeichen nicht geschlossen/);
    assert.match(text, /4 Arbeitssätze, 1 Aufwärmsatz\./);
    assert.match(text, /1 Satz mit RPE/);
    // The app's name goes to the catalogue's own exercise; Dips to the starter catalogue's.
    assert.equal(await page.getByLabel('Bench Press (Barbell)').inputValue(), 'e:bankdrücken');
    assert.equal(await page.getByLabel('Dips', { exact: true }).inputValue(), 's:Dips');
    // The lifter wants Dips as a new exercise of their own, for the triceps.
    await page.getByLabel('Dips', { exact: true }).selectOption('new');
    await page.getByLabel('Muskelgruppe für Dips').selectOption('trizeps');
  });

  await t.test('one tap skips the line and imports the rest', async () => {
    await page.getByRole('button', { name: '1 Zeile überspringen und importieren' }).click();
    await result().waitFor();
    assert.match(await result().innerText(), /Trainings\s+2\s+0/);
    const exercises = (await api('/exercises')).body;
    assert.deepEqual(exercises.map((e) => [e.name, e.muscle_group]).sort(), [
      ['Dips', 'trizeps'],
      ['bankdrücken', 'brust'],
    ]);
    const sessions = (await api('/sessions')).body;
    assert.deepEqual(
      sessions.map((s) => [s.set_name, s.started_at, s.ended_at]),
      [
        ['Push', '2024-03-12T17:00:00Z', '2024-03-12T18:00:00Z'],
        ['Push', '2024-03-07T17:00:00Z', '2024-03-07T18:00:00Z'],
      ],
    );
    const first = (await api(`/sessions/${sessions[1].id}`)).body.logs;
    // Pounds kept to 0,01 kg; the warm-up keeps its note and comes after the working set.
    assert.deepEqual(first.map((l) => [l.exercise_name, l.set_number, l.weight_kg, l.reps, l.note]).sort(), [
      ['Dips', 1, 0, 12, ''],
      ['bankdrücken', 1, 83.91, 8, 'RPE 8'],
      ['bankdrücken', 2, 43.09, 10, 'Aufwärmsatz'],
    ]);
  });

  await t.test('the same file again adds nothing', async () => {
    await choose();
    await page.getByRole('button', { name: '1 Zeile überspringen und importieren' }).click();
    await result().waitFor();
    assert.match(await result().innerText(), /Trainings\s+0\s+2/);
    assert.equal((await api('/sessions')).body.length, 2);
  });

  await t.test('the export hands the imported history over as CSV and as the stable JSON', async () => {
    await page.goto(BASE + '/werkzeuge?stable=1');
    const save = async (button) => {
      const [file] = await Promise.all([
        page.waitForEvent('download'),
        page.getByRole('button', { name: button }).click(),
      ]);
      // Both buttons come back once the file is made, ready for the other one.
      await page.getByRole('button', { name: 'CSV herunterladen' }).and(page.locator(':enabled')).waitFor();
      await page.getByRole('button', { name: 'JSON herunterladen' }).and(page.locator(':enabled')).waitFor();
      return { name: file.suggestedFilename(), text: readFileSync(await file.path(), 'utf8') };
    };
    const json = await save('JSON herunterladen');
    assert.equal(json.name, 'ferlavo.json');
    const doc = JSON.parse(json.text);
    assert.deepEqual(
      doc.sessions.map((s) => [s.started_at, s.logs.length]),
      [
        ['2024-03-07T17:00:00Z', 3],
        ['2024-03-12T17:00:00Z', 2],
      ],
    );
    const csv = await save('CSV herunterladen');
    assert.match(csv.name, /^ferlavo-\d{4}-\d{2}-\d{2}\.csv$/);
    // A head line and one line a set.
    const lines = csv.text.trim().split('\r\n');
    assert.equal(lines.length, 6);
    assert.equal(lines.filter((l) => l.includes(';bankdrücken;')).length, 3);
  });

  await t.test('a training with the imported exercise starts from a weight on its step', async () => {
    await tab(page, 'Training');
    await page.getByRole('button', { name: 'Push starten' }).click();
    const c = card(page, 'bankdrücken');
    await c.waitFor();
    // 185 lb is 83,91 kg; the prefill puts it on the 2,5 kg step.
    await c.getByRole('button', { name: /^✓ Satz 1: 85 kg × 8$/ }).click();
    await settled(page, 'bankdrücken', 1);
    const open = (await api('/sessions')).body.find((s) => !s.ended_at);
    assert.deepEqual(await serverLogs(open.id), [['bankdrücken', 1, 85, 8]]);
  });
});
