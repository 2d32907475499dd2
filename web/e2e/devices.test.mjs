// Two devices on one session, as a phone and a laptop of the same lifter:
// two browser contexts (each with its own storage) against the real binary.
// The phone's clock is Playwright's, so its 15 s refetch is run by moving
// the clock on instead of waiting.
import assert from 'node:assert/strict';
import { before, test } from 'node:test';
import { PHONE, api, card, endTraining, rowsText, seedSet, serverLogs, settled, stage } from './support.mjs';

const BASE = 'http://localhost:8080';
const rig = stage('devices');
let laptop;
let phone;

before(async () => {
  laptop = await rig.open({ viewport: PHONE });
  phone = await rig.open({ viewport: PHONE });
});

/** The phone's next refetch, without waiting 15 s. */
const nextRefetch = () => phone.clock.fastForward('00:16');

test('two devices agree on one session', async (t) => {
  await seedSet('Push', [['Bankdrücken', 'brust']]);
  await laptop.goto(BASE + '/');
  await laptop.getByRole('button', { name: 'Push starten' }).click();
  await card(laptop, 'Bankdrücken').waitFor();
  const sessionId = (await api('/sessions?limit=1')).body[0].id;
  await phone.clock.install();
  await phone.goto(BASE + '/');
  await card(phone, 'Bankdrücken').waitFor();

  const log = async (page, n, kg, reps) => {
    const c = card(page, 'Bankdrücken');
    await c.getByLabel('Gewicht (kg)', { exact: true }).fill(kg);
    await c.getByLabel('Wiederholungen', { exact: true }).fill(reps);
    await c.getByRole('button', { name: new RegExp(`^✓ Satz ${n}: `) }).click();
  };

  await t.test('a set logged on one shows on the other at its next refetch', async () => {
    await log(laptop, 1, '80', '8');
    await settled(laptop, 'Bankdrücken', 1);
    assert.deepEqual(await rowsText(phone, 'Bankdrücken'), []);
    await nextRefetch();
    await settled(phone, 'Bankdrücken', 1);
    assert.deepEqual(await rowsText(phone, 'Bankdrücken'), ['1. 80 kg × 8']);
    await card(phone, 'Bankdrücken').getByRole('heading', { name: 'Satz 2' }).waitFor();
  });

  await t.test('a number taken meanwhile is kept and saved as the next free one with one tap', async () => {
    await log(laptop, 2, '80', '8');
    await settled(laptop, 'Bankdrücken', 2);
    // The phone has not seen the laptop's set 2 yet and logs its own set 2.
    await log(phone, 2, '82,5', '6');
    const offer = phone.getByRole('button', { name: 'Als Satz 3 speichern' });
    await offer.waitFor();
    const banner = phone.getByRole('alert').filter({ has: offer });
    assert.match(await banner.innerText(), /Bankdrücken, Satz 2 \(82,5 kg × 6\) nicht gespeichert/);
    assert.doesNotMatch(await phone.locator('body').innerText(), /UNIQUE_VIOLATION/);
    await offer.click();
    // The laptop's set 2 came with the refusal, without waiting for a refetch.
    await settled(phone, 'Bankdrücken', 3);
    assert.deepEqual(await rowsText(phone, 'Bankdrücken'), [
      '1. 80 kg × 8',
      '2. 80 kg × 8',
      '3. 82,5 kg × 6 Rekord Gewicht',
    ]);
    assert.deepEqual(await serverLogs(sessionId), [
      ['Bankdrücken', 1, 80, 8],
      ['Bankdrücken', 2, 80, 8],
      ['Bankdrücken', 3, 82.5, 6],
    ]);
  });

  await t.test('a session ended on one ends on the other; a set typed there goes to a new session', async () => {
    await endTraining(laptop, /\/verlauf\/\d+$/);

    // Typed on the phone before it noticed: refused, kept with its values.
    await log(phone, 4, '85', '3');
    const region = phone.getByRole('alert', { name: 'Session anderswo beendet' });
    await region.getByText('Bankdrücken, Satz 4 (85 kg × 3)').waitFor();
    // Said in an error message in place of its "Rückgängig": there is nothing to take back.
    await phone
      .locator('.toast-error', {
        hasText: 'Bankdrücken Satz 4 nicht gespeichert: Die Session wurde auf einem anderen Gerät beendet.',
      })
      .waitFor();
    assert.equal(await phone.getByRole('button', { name: 'Rückgängig' }).count(), 0);
    await phone.getByRole('heading', { name: 'Training starten' }).waitFor();
    await region.getByRole('button', { name: 'In neuer Session speichern' }).click();
    await card(phone, 'Bankdrücken').waitFor();
    await settled(phone, 'Bankdrücken', 1);

    const sessions = (await api('/sessions?limit=-1')).body;
    assert.equal(sessions.length, 2);
    const fresh = sessions.find((s) => s.id !== sessionId);
    assert.equal(fresh.ended_at, undefined);
    assert.deepEqual(await serverLogs(fresh.id), [['Bankdrücken', 1, 85, 3]]);
    assert.equal((await serverLogs(sessionId)).length, 3);
  });

  await t.test('ended elsewhere with nothing waiting: the start screen at the next refetch', async () => {
    await laptop.goto(BASE + '/');
    await card(laptop, 'Bankdrücken').waitFor();
    await endTraining(laptop, /\/verlauf\/\d+$/);
    await nextRefetch();
    await phone.getByRole('heading', { name: 'Training starten' }).waitFor();
  });
});
