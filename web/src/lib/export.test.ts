import { afterEach, describe, expect, it } from 'vitest';
import type { Exercise, Session, TrainingSet } from '../api/types';
import {
  csvField,
  csvNumber,
  csvTime,
  type ExchangeDocument,
  type ExportApi,
  loadAllSessions,
  loadDocument,
  toCSV,
  toDocument,
  toJSON,
} from './export';
import { exercise, sessionLog } from './fixtures';
import { savePlan } from './progression';

const sessions: Session[] = [
  {
    id: 2,
    set_id: 1,
    set_name: 'Push, schwer',
    started_at: '2025-04-08T17:00:00Z',
    ended_at: '2025-04-08T18:00:00Z',
    note: 'gut "drauf"\nzweite Zeile',
    logs: [
      {
        id: 5,
        session_id: 2,
        exercise_id: 3,
        exercise_name: 'Bankdrücken',
        set_number: 1,
        weight_kg: 82.5,
        reps: 8,
        note: '',
        logged_at: '2025-04-08T17:05:00Z',
      },
      {
        id: 6,
        session_id: 2,
        exercise_id: 3,
        exercise_name: 'Bankdrücken',
        set_number: 2,
        weight_kg: 82.5,
        reps: 7,
        note: 'a;b',
        logged_at: '2025-04-08T17:08:00Z',
      },
    ],
  },
  { id: 1, set_id: 1, set_name: 'Push', started_at: '2025-04-07T17:00:00Z', note: '' },
];

describe('toCSV', () => {
  it('writes one row per log for a German spreadsheet, oldest session first, quoted where needed', () => {
    const csv = toCSV(sessions, 'Europe/Berlin');
    expect(csv.startsWith('\uFEFF')).toBe(true);
    const lines = csv.slice(1).split('\r\n');
    expect(lines[0]).toBe(
      'Session;Set;Beginn;Ende;Notiz Session;Satz-ID;Übung-ID;Übung;Satz;Gewicht (kg);Wiederholungen;Notiz Satz;Zeitpunkt',
    );
    expect(lines[1]).toBe('1;Push;07.04.2025 19:00:00;;;;;;;;;;');
    expect(lines[2]).toBe(
      '2;Push, schwer;08.04.2025 19:00:00;08.04.2025 20:00:00;"gut ""drauf""\nzweite Zeile";5;3;Bankdrücken;1;82,5;8;;08.04.2025 19:05:00',
    );
    expect(lines[3]!.split('zweite Zeile"')[1]).toBe(';6;3;Bankdrücken;2;82,5;7;"a;b";08.04.2025 19:08:00');
    expect(lines.at(-1)).toBe('');
  });

  it.each([
    ['2025-01-15T12:00:00Z', '15.01.2025 13:00:00'], // winter time
    ['2025-07-15T12:00:00Z', '15.07.2025 14:00:00'], // summer time
    ['2025-12-31T23:30:00Z', '01.01.2026 00:30:00'], // the local day and year, not UTC's
    ['', ''],
  ])('time %j', (iso, want) => {
    expect(csvTime(iso, 'Europe/Berlin')).toBe(want);
  });

  it.each([
    [82.5, '82,5'],
    [1000, '1000'],
    [61.75, '61,75'],
    [0, '0'],
  ])('number %j', (n, want) => {
    expect(csvNumber(n)).toBe(want);
  });

  it.each([
    ['plain', 'plain'],
    ['a;b', '"a;b"'],
    ['a,b', 'a,b'], // a decimal comma stays as it is
    ['say "hi"', '"say ""hi"""'],
    ['x\ry', '"x\ry"'],
    ['', ''],
  ])('field %j', (v, want) => {
    expect(csvField(v)).toBe(want);
  });
});

describe('toDocument', () => {
  const ex = (id: number, name: string, muscle_group: Exercise['muscle_group'] = 'brust') =>
    exercise(id, name, { muscle_group });
  const log = (id: number, exercise_id: number, exercise_name: string, set_number: number, logged_at: string) =>
    sessionLog({ id, exercise_id, exercise_name, set_number, logged_at });
  // 1 live (logged under its old name), 2 deleted but still in a set, 3 deleted and only logged;
  // set 9 deleted, known from its session alone.
  const exercises = [ex(1, 'Bankdrücken')];
  const sets: TrainingSet[] = [
    {
      id: 4,
      name: 'Push',
      exercises: [ex(1, 'Bankdrücken'), ex(2, 'Dips', 'trizeps')],
      created_at: '2025-01-01T00:00:00Z',
    },
  ];
  const sessionsIn: Session[] = [
    {
      id: 7,
      set_id: 9,
      set_name: 'Alt',
      started_at: '2025-02-01T10:00:00Z',
      ended_at: '2025-02-01T11:00:00Z',
      note: 'n',
      logs: [log(3, 3, 'Rudern', 1, '2025-02-01T10:20:00Z'), log(2, 1, 'Bankdrücken alt', 1, '2025-02-01T10:10:00Z')],
    },
    { id: 6, set_id: 4, set_name: 'Push', started_at: '2025-01-15T10:00:00Z', note: '' },
  ];
  const doc = toDocument(exercises, sets, sessionsIn, new Date('2025-04-09T10:00:00.250Z'));

  it('holds the catalogue, deleted entries recovered from sets and logs', () => {
    expect(doc.format).toBe('ferlavo');
    expect(doc.exported_at).toBe('2025-04-09T10:00:00Z');
    expect(doc.exercises).toEqual([
      { name: 'Bankdrücken', muscle_group: 'brust', description: '', weight_step_kg: 2.5, deleted: false },
      { name: 'Dips', muscle_group: 'trizeps', description: '', weight_step_kg: 2.5, deleted: true },
      { name: 'Rudern', muscle_group: 'sonstiges', description: '', weight_step_kg: 2.5, deleted: true },
    ]);
    expect(doc.sets).toEqual([
      { name: 'Push', description: '', exercises: ['Bankdrücken', 'Dips'], deleted: false },
      { name: 'Alt', description: '', exercises: ['Bankdrücken', 'Rudern'], deleted: true },
    ]);
  });

  it('orders sessions by start and logs by time, naming exercises as the catalogue does', () => {
    expect(doc.sessions.map((s) => s.started_at)).toEqual(['2025-01-15T10:00:00Z', '2025-02-01T10:00:00Z']);
    expect(doc.sessions[0]).toEqual({ set_name: 'Push', started_at: '2025-01-15T10:00:00Z', note: '', logs: [] });
    expect(doc.sessions[1]!.ended_at).toBe('2025-02-01T11:00:00Z');
    expect(doc.sessions[1]!.logs.map((l) => l.exercise_name)).toEqual(['Bankdrücken', 'Rudern']);
    expect(JSON.parse(toJSON(doc))).toEqual(doc);
  });
});

describe('the stable export', () => {
  const ex = (id: number, name: string) => exercise(id, name);
  const log = (id: number, exercise_id: number, exercise_name: string, set_number: number, logged_at: string) =>
    sessionLog({ id, exercise_id, exercise_name, set_number, weight_kg: 60, reps: 8, logged_at });
  const session = (id: number, started_at: string, logs: Session['logs']): Session => ({
    id,
    set_id: 4,
    set_name: 'Push',
    started_at,
    ended_at: started_at.replace('T10', 'T11'),
    note: '',
    logs,
  });
  const a = session(1, '2025-02-01T10:00:00Z', [
    log(1, 1, 'Bankdrücken', 1, '2025-02-01T10:05:00Z'),
    log(2, 2, 'Dips', 1, '2025-02-01T10:05:00Z'),
    log(3, 1, 'Bankdrücken', 2, '2025-02-01T10:09:00Z'),
  ]);
  const b = session(2, '2025-02-03T10:00:00Z', [log(4, 2, 'Dips', 1, '2025-02-03T10:05:00Z')]);
  // The API may list in any order: the file must not show it.
  const fakeApi = (reversed: boolean): ExportApi => {
    const order = <T>(xs: T[]) => (reversed ? [...xs].reverse() : xs);
    return {
      listExercises: async () => order([ex(1, 'Bankdrücken'), ex(2, 'Dips')]),
      listSets: async () => [
        { id: 4, name: 'Push', exercises: [ex(1, 'Bankdrücken'), ex(2, 'Dips')], created_at: '2025-01-01T00:00:00Z' },
      ],
      listSessions: async () => order([a, b]),
      getSession: async (id) => {
        const s = id === 1 ? a : b;
        return { ...s, logs: order(s.logs ?? []) };
      },
    };
  };

  afterEach(() => savePlan(1, null));

  it('is byte-identical for equal data, without its time, with the settings by name', async () => {
    savePlan(1, { min: 6, max: 10, rule: 'double' });
    const one = toJSON(await loadDocument(fakeApi(false), null));
    const two = toJSON(await loadDocument(fakeApi(true), null));
    expect(two).toBe(one);
    const doc = JSON.parse(one) as ExchangeDocument;
    expect(Object.keys(doc)).toEqual(['format', 'version', 'exercises', 'sets', 'sessions', 'settings']);
    expect(doc.settings?.plans).toEqual([{ exercise_name: 'Bankdrücken', min: 6, max: 10, rule: 'double' }]);
    // With its time the file says when it was made, and only there differs.
    const timed = toJSON(await loadDocument(fakeApi(false), new Date('2025-04-09T10:00:00Z')));
    expect(timed).toContain('"exported_at": "2025-04-09T10:00:00Z"');
    expect(timed.replace(/\n {2}"exported_at": "[^"]+",/, '')).toBe(one);
  });
});

describe('loadAllSessions', () => {
  it('fetches every session once and keeps the list order', async () => {
    const asked: number[] = [];
    const all = await loadAllSessions(
      async () => [5, 4, 3, 2, 1].map((id) => ({ ...sessions[1]!, id })),
      async (id) => {
        asked.push(id);
        for (let i = 0; i < (id % 2) * 3; i++) await Promise.resolve(); // odd ids finish later
        return { ...sessions[1]!, id, note: `n${id}` };
      },
      2,
    );
    expect(all.map((s) => s.note)).toEqual(['n5', 'n4', 'n3', 'n2', 'n1']);
    expect(asked.sort()).toEqual([1, 2, 3, 4, 5]);
  });
});
