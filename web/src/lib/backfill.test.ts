import { describe, expect, it } from 'vitest';
import { type BackfillInput, backfillDocument, localMoment } from './backfill';
import { utcText } from './export';
import { exercise } from './fixtures';

const BENCH = exercise(1, 'Bankdrücken');
const ROW = exercise(2, 'Rudern');
const NOW = new Date(2025, 3, 7, 20, 0);

const input = (patch: Partial<BackfillInput> = {}): BackfillInput => ({
  setName: 'Push',
  date: '2025-04-07',
  time: '18:00',
  durationMin: '60',
  note: ' müde ',
  exercises: [
    {
      exercise: BENCH,
      rows: [
        { weight: '80', reps: '8' },
        { weight: '82,5', reps: '6' },
        { weight: '', reps: '' },
      ],
    },
    { exercise: ROW, rows: [{ weight: '60', reps: '10' }] },
  ],
  ...patch,
});

describe('backfillDocument', () => {
  it('makes one ended session with the given times, its sets spread over it in the order entered', () => {
    const r = backfillDocument(input(), NOW);
    if ('error' in r) throw new Error(r.error);
    const s = r.doc.sessions[0]!;
    expect(s).toMatchObject({
      set_name: 'Push',
      started_at: utcText(new Date(2025, 3, 7, 18, 0)),
      ended_at: utcText(new Date(2025, 3, 7, 19, 0)),
      note: 'müde',
    });
    // Three sets in 60 minutes: at 15, 30 and 45; the empty row is no set.
    expect(s.logs.map((l) => [l.exercise_name, l.set_number, l.weight_kg, l.reps, l.logged_at])).toEqual([
      ['Bankdrücken', 1, 80, 8, utcText(new Date(2025, 3, 7, 18, 15))],
      ['Bankdrücken', 2, 82.5, 6, utcText(new Date(2025, 3, 7, 18, 30))],
      ['Rudern', 1, 60, 10, utcText(new Date(2025, 3, 7, 18, 45))],
    ]);
    expect(r.doc.sets).toEqual([
      { name: 'Push', description: '', exercises: ['Bankdrücken', 'Rudern'], deleted: false },
    ]);
    expect(r.doc.exercises.map((e) => e.name)).toEqual(['Bankdrücken', 'Rudern']);
  });

  it('hangs free exercises on a set of their own', () => {
    const r = backfillDocument(input({ setName: null }), NOW);
    if ('error' in r) throw new Error(r.error);
    expect(r.doc.sessions[0]!.set_name).toBe('Freies Training');
    expect(r.doc.sets[0]!.name).toBe('Freies Training');
  });

  it.each([
    { name: 'a start in the future', patch: { time: '20:30' }, error: /Beginn liegt in der Zukunft/ },
    { name: 'an end in the future', patch: { time: '19:30' }, error: /Ende .* liegt in der Zukunft/ },
    { name: 'a later day', patch: { date: '2025-04-08', time: '08:00' }, error: /Zukunft/ },
    { name: 'a date that does not exist', patch: { date: '2025-02-31' }, error: /Datum und Uhrzeit/ },
    { name: 'no time', patch: { time: '' }, error: /Datum und Uhrzeit/ },
    { name: 'a duration of 0', patch: { durationMin: '0' }, error: /Dauer/ },
    { name: 'a duration that is no number', patch: { durationMin: 'eine Stunde' }, error: /Dauer/ },
    {
      name: 'a weight out of bounds',
      patch: {
        exercises: [
          {
            exercise: ROW,
            rows: [
              { weight: '60', reps: '10' },
              { weight: '1200', reps: '1' },
            ],
          },
        ],
      },
      error: /^Rudern, Satz 2: Gewicht muss zwischen 0 und 999 kg liegen$/,
    },
    {
      name: 'reps missing',
      patch: { exercises: [{ exercise: ROW, rows: [{ weight: '60', reps: '' }] }] },
      error: /^Rudern, Satz 1: Wiederholungen/,
    },
    {
      name: 'no set at all',
      patch: { exercises: [{ exercise: ROW, rows: [{ weight: '', reps: '' }] }] },
      error: /mindestens einen Satz/,
    },
  ])('refuses $name', ({ patch, error }) => {
    const r = backfillDocument(input(patch), NOW);
    expect('error' in r && r.error).toMatch(error);
  });

  it('reads the date and time fields as local time', () => {
    expect(localMoment('2025-04-07', '07:05')?.getTime()).toBe(new Date(2025, 3, 7, 7, 5).getTime());
    expect(localMoment('7.4.2025', '07:05')).toBeNull();
  });
});
