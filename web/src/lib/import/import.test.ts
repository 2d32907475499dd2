import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Exercise } from '../../api/types';
import type { ExchangeDocument } from '../export';
import { STARTER } from '../starter';
import {
  applyChoices,
  defaultChoices,
  ImportFileError,
  parseDuration,
  parseImportFile,
  parseLocalDateTime,
  readCSV,
  summarize,
} from '.';
import { APP_NAME_COUNT, NAME_TABLE, stepFromName } from './names';

declare const process: { env: Record<string, string | undefined> };

// Berlin in winter: local wall-clock time is UTC+1.
const berlinWinter = (y: number, mo: number, d: number, h: number, mi: number, s: number) =>
  new Date(Date.UTC(y, mo - 1, d, h - 1, mi, s));
const opts = { localTime: berlinWinter, now: new Date('2025-01-01T00:00:00Z') };

const STRONG_SEMICOLON = [
  'Date;Workout Name;Exercise Name;Set Order;Weight;Weight Unit;Reps;RPE;Distance;Distance Unit;Seconds;Notes;Workout Notes;Workout Duration',
  '2024-03-07 18:00:00;"Push";"Bench Press (Barbell)";W;45;lbs;10;;;;0;"";"gut; ""locker""";1h 5m',
  '2024-03-07 18:00:00;"Push";"Bench Press (Barbell)";1;135;lbs;8;8;;;0;"Griff ""eng""; langsam";"";',
  '2024-03-07 18:00:00;"Push";"Bench Press (Barbell)";2;137.5;lbs;6;;;;0;;;',
  '2024-03-07 18:00:00;"Push";"Plank";1;0;lbs;0;;;;60;;;',
  '2024-03-09 10:00:00;"Leer";"";;;;;;;;;;;',
  '2024-03-12 18:00:00;"Push";"Dips";1;10;kg;12;;;;0;;;',
].join('\n');

// Strong on a phone set to a 12-hour clock, a German locale's decimal commas, a BOM and CRLF;
// drop and failure sets, RPE, a rest timer row and a distance.
const STRONG_12H = [
  '\uFEFFDate;Workout Name;Duration;Exercise Name;Set Order;Weight;Reps;Distance;Seconds;Notes;Workout Notes;RPE',
  '2024-08-13 7:32:05\u202fPM;Beine;45m;Squat (Barbell);W;60;5;0;0;;;',
  '2024-08-13 7:32:05\u202fPM;Beine;45m;Squat (Barbell);1;102,5;5;0;0;;;8,5',
  '2024-08-13 7:32:05\u202fPM;Beine;45m;Squat (Barbell);D;80;8;0;0;;;',
  '2024-08-13 7:32:05\u202fPM;Beine;45m;Squat (Barbell);Rest Timer;0;0;0;90;;;',
  '2024-08-13 7:32:05\u202fPM;Beine;45m;Leg Press;F;200;12;0;0;;;',
  '2024-08-13 7:32:05\u202fPM;Beine;45m;Rowing (Machine);1;0;0;2,5;600;;;',
  '2024-08-14 12:05:00 AM;Beine;30m;Squat (Barbell);1;100;5;0;0;;;',
].join('\r\n');

const STRONG_COMMA = [
  'Date,Workout Name,Duration,Exercise Name,Set Order,Weight,Reps,Distance,Seconds,Notes,Workout Notes,RPE',
  '2025-06-01 09:30:00,Beine,45m,Squat (Barbell),1,100,5,0,0,"tief, sauber",,',
  '2025-06-01 09:30:00,Beine,45m,Squat (Barbell),2,100,5,0,0,,,',
].join('\r\n');

const HEVY_LBS = [
  '"title","start_time","end_time","description","exercise_title","superset_id","exercise_notes","set_index","set_type","weight_lbs","reps","distance_miles","duration_seconds","rpe"',
  '"Oberkörper","7 Mar 2024, 18:00","7 Mar 2024, 19:10","Notiz ""mit"" Zitat; und Semikolon","Bench Press (Barbell)",,"Schulter; vorsichtig",0,"warmup",45,10,,,',
  '"Oberkörper","7 Mar 2024, 18:00","7 Mar 2024, 19:10","Notiz ""mit"" Zitat; und Semikolon","Bench Press (Barbell)",,"Schulter; vorsichtig",1,"normal",185,8,,,8',
  '"Oberkörper","7 Mar 2024, 18:00","7 Mar 2024, 19:10","Notiz ""mit"" Zitat; und Semikolon","Bench Press (Barbell)",,"Schulter; vorsichtig",2,"failure",185,6,,,10',
  '"Oberkörper","7 Mar 2024, 18:00","7 Mar 2024, 19:10","Notiz ""mit"" Zitat; und Semikolon","Pull Up",,"",0,"dropset",0,10,,,',
  '"Leer","8 Mar 2024, 08:00","8 Mar 2024, 08:05","","",,"",,,,,,,',
].join('\n');

const HEVY_KG = [
  'title,start_time,end_time,description,exercise_title,superset_id,exercise_notes,set_index,set_type,weight_kg,reps,distance_km,duration_seconds,rpe',
  'Beine,"1 Jun 2025, 09:30","1 Jun 2025, 10:00",,Squat (Barbell),,,0,normal,100,5,,,',
  'Beine,"1 Jun 2025, 09:30","1 Jun 2025, 10:00",,Plank,,,0,normal,,,,45,',
].join('\n');

const FITNOTES = [
  'Date,Exercise,Category,Weight (kgs),Reps,Distance,Distance Unit,Time,Comment',
  '2024-05-02,Flat Barbell Bench Press,Chest,80.0,8,,,,',
  '2024-05-02,Flat Barbell Bench Press,Chest,80.0,7,,,,"zu schnell"',
  '2024-05-02,Zercher Squat,Legs,60.0,5,,,,',
  '2024-05-02,Treadmill,Cardio,,,2.5,km,0:15:00,',
  '2024-05-04,Zercher Squat,Legs,62.5,5,,,,',
].join('\n');

// Logs as [exercise, set number, kg, reps, note].
type LogRow = [string, number, number, number, string];
const logRows = (doc: ExchangeDocument, i: number): LogRow[] =>
  doc.sessions[i]!.logs.map((l) => [l.exercise_name, l.set_number, l.weight_kg, l.reps, l.note]);
// A session as it should come out: start, end, note and set name on one line, then its logs.
const session = (start: string, end: string, note: string, set: string, logs: LogRow[]) => ({
  start,
  end,
  note,
  set,
  logs,
});

describe('CSV conversion', () => {
  const cases: {
    name: string;
    file: string;
    options?: { unit: 'kg' | 'lbs' };
    source: string;
    sets: [string, string[]][];
    sessions: ReturnType<typeof session>[];
    kinds: { working: number; warmup: number; failure: number; drop: number; rpe: number; pounds: number };
    warnings: number;
  }[] = [
    {
      name: 'Strong with ";", pounds per row, a warm-up set numbered after the working sets, an empty workout',
      file: STRONG_SEMICOLON,
      source: 'strong',
      sets: [['Push', ['Bench Press (Barbell)', 'Plank', 'Dips']]],
      sessions: [
        session('2024-03-07T17:00:00Z', '2024-03-07T18:05:00Z', 'gut; "locker"', 'Push', [
          ['Bench Press (Barbell)', 3, 20.41, 10, 'Aufwärmsatz'],
          ['Bench Press (Barbell)', 1, 61.23, 8, 'Griff "eng"; langsam; RPE 8'],
          ['Bench Press (Barbell)', 2, 62.37, 6, ''],
          ['Plank', 1, 0, 0, '60 s'],
        ]),
        session('2024-03-12T17:00:00Z', '2024-03-12T17:00:00Z', '', 'Push', [['Dips', 1, 10, 12, '']]),
      ],
      kinds: { working: 4, warmup: 1, failure: 0, drop: 0, rpe: 1, pounds: 4 },
      warnings: 1,
    },
    {
      name: 'Strong on a 12-hour clock with U+202F, decimal commas, drop and failure sets, a rest timer, a distance',
      file: STRONG_12H,
      source: 'strong',
      sets: [['Beine', ['Squat (Barbell)', 'Leg Press', 'Rowing (Machine)']]],
      sessions: [
        session('2024-08-13T18:32:05Z', '2024-08-13T19:17:05Z', '', 'Beine', [
          ['Squat (Barbell)', 3, 60, 5, 'Aufwärmsatz'],
          ['Squat (Barbell)', 1, 102.5, 5, 'RPE 8,5'],
          ['Squat (Barbell)', 2, 80, 8, 'Dropsatz'],
          ['Leg Press', 1, 200, 12, 'bis Versagen'],
          ['Rowing (Machine)', 1, 0, 0, '600 s; 2,5 km'],
        ]),
        session('2024-08-13T23:05:00Z', '2024-08-13T23:35:00Z', '', 'Beine', [['Squat (Barbell)', 1, 100, 5, '']]),
      ],
      kinds: { working: 5, warmup: 1, failure: 1, drop: 1, rpe: 1, pounds: 0 },
      warnings: 0,
    },
    {
      name: 'Strong with ",", no unit, the lifter says pounds',
      file: STRONG_COMMA,
      options: { unit: 'lbs' },
      source: 'strong',
      sets: [['Beine', ['Squat (Barbell)']]],
      sessions: [
        session('2025-06-01T08:30:00Z', '2025-06-01T09:15:00Z', '', 'Beine', [
          ['Squat (Barbell)', 1, 45.36, 5, 'tief, sauber'],
          ['Squat (Barbell)', 2, 45.36, 5, ''],
        ]),
      ],
      kinds: { working: 2, warmup: 0, failure: 0, drop: 0, rpe: 0, pounds: 2 },
      warnings: 0,
    },
    {
      name: 'Hevy in pounds: warm-up, failure and drop sets, RPE, exercise notes with quotes and semicolons',
      file: HEVY_LBS,
      source: 'hevy',
      sets: [['Oberkörper', ['Bench Press (Barbell)', 'Pull Up']]],
      sessions: [
        session('2024-03-07T17:00:00Z', '2024-03-07T18:10:00Z', 'Notiz "mit" Zitat; und Semikolon', 'Oberkörper', [
          ['Bench Press (Barbell)', 3, 20.41, 10, 'Aufwärmsatz; Schulter; vorsichtig'],
          ['Bench Press (Barbell)', 1, 83.91, 8, 'RPE 8'],
          ['Bench Press (Barbell)', 2, 83.91, 6, 'bis Versagen; RPE 10'],
          ['Pull Up', 1, 0, 10, 'Dropsatz'],
        ]),
      ],
      kinds: { working: 3, warmup: 1, failure: 1, drop: 1, rpe: 2, pounds: 4 },
      warnings: 1,
    },
    {
      name: 'Hevy in kilograms, a timed set',
      file: HEVY_KG,
      source: 'hevy',
      sets: [['Beine', ['Squat (Barbell)', 'Plank']]],
      sessions: [
        session('2025-06-01T08:30:00Z', '2025-06-01T09:00:00Z', '', 'Beine', [
          ['Squat (Barbell)', 1, 100, 5, ''],
          ['Plank', 1, 0, 0, '45 s'],
        ]),
      ],
      kinds: { working: 2, warmup: 0, failure: 0, drop: 0, rpe: 0, pounds: 0 },
      warnings: 0,
    },
    {
      name: 'FitNotes: one session per day at noon, a comment, time and distance',
      file: FITNOTES,
      source: 'fitnotes',
      sets: [['FitNotes', ['Flat Barbell Bench Press', 'Zercher Squat', 'Treadmill']]],
      sessions: [
        session('2024-05-02T11:00:00Z', '2024-05-02T11:00:00Z', '', 'FitNotes', [
          ['Flat Barbell Bench Press', 1, 80, 8, ''],
          ['Flat Barbell Bench Press', 2, 80, 7, 'zu schnell'],
          ['Zercher Squat', 1, 60, 5, ''],
          ['Treadmill', 1, 0, 0, '900 s; 2,5 km'],
        ]),
        session('2024-05-04T11:00:00Z', '2024-05-04T11:00:00Z', '', 'FitNotes', [['Zercher Squat', 1, 62.5, 5, '']]),
      ],
      kinds: { working: 5, warmup: 0, failure: 0, drop: 0, rpe: 0, pounds: 0 },
      warnings: 1,
    },
  ];

  it.each(cases)('$name', (c) => {
    const parsed = parseImportFile(c.file, { ...opts, ...c.options });
    expect(parsed.source).toBe(c.source);
    expect(parsed.skipped).toEqual([]);
    const doc = parsed.doc;
    expect(doc.sets.map((s) => [s.name, s.exercises])).toEqual(c.sets);
    expect(doc.sessions.map((s) => ({ start: s.started_at, end: s.ended_at, note: s.note, set: s.set_name }))).toEqual(
      c.sessions.map(({ start, end, note, set }) => ({ start, end, note, set })),
    );
    c.sessions.forEach((s, i) => expect(logRows(doc, i)).toEqual(s.logs));
    // Every set within its workout, in file order.
    for (const s of doc.sessions) {
      const times = s.logs.map((l) => l.logged_at);
      expect([...times].sort()).toEqual(times);
      expect(times.every((t) => t >= s.started_at && t <= s.ended_at!)).toBe(true);
    }
    expect(parsed.kinds).toEqual(c.kinds);
    expect(parsed.warnings).toHaveLength(c.warnings);
  });

  it.each([
    ['tabs', '\t'],
    ['"; " with a blank after each separator', '; '],
  ])('reads Hevy separated by %s', (_name, sep) => {
    const file = [
      ['title', 'start_time', 'end_time', 'exercise_title', 'set_index', 'set_type', 'weight_kg', 'reps'],
      ['Beine', '1 Jun 2025, 09:30', '1 Jun 2025, 10:00', 'Squat (Barbell)', '0', 'normal', '102,5', '5'],
    ]
      .map((r) => r.join(sep))
      .join('\n');
    const parsed = parseImportFile(file, opts);
    expect([parsed.source, parsed.skipped]).toEqual(['hevy', []]);
    expect(logRows(parsed.doc, 0)).toEqual([['Squat (Barbell)', 1, 102.5, 5, '']]);
  });

  it.each([
    ['Strong with a unit column', STRONG_SEMICOLON, false],
    ['Strong with a plain weight column', STRONG_COMMA, true],
    ['Hevy', HEVY_KG, false],
    ['FitNotes with the unit in the column name', FITNOTES, false],
    [
      'FitNotes with a unit column',
      FITNOTES.replace('Weight (kgs)', 'Weight,Weight Unit').replaceAll('80.0,', '80.0,kg,'),
      false,
    ],
  ])('asks for the unit only when the file does not say: %s', (_name, file, asked) => {
    expect(parseImportFile(file, opts).unitUnknown).toBe(asked);
  });

  it('takes FitNotes categories as the muscle groups of new exercises', () => {
    const doc = parseImportFile(FITNOTES, opts).doc;
    expect(doc.exercises.map((e) => [e.name, e.muscle_group])).toEqual([
      ['Flat Barbell Bench Press', 'brust'],
      ['Zercher Squat', 'beine'],
      ['Treadmill', 'sonstiges'],
    ]);
  });

  it.each([
    [
      'an unknown layout',
      'a,b,c\n1,2,3',
      'Unbekanntes Format: erwartet wird Ferlavo-JSON oder eine CSV-Datei aus Strong, Hevy oder FitNotes',
    ],
    ['an empty file', '\uFEFF\n', 'Die Datei ist leer'],
    ['JSON of another kind', '{"format":"andere","sessions":[]}', 'Keine Ferlavo-Exportdatei'],
    ['broken JSON', '{"format":', 'Die Datei ist kein gültiges JSON'],
  ])('refuses %s', (_name, file, message) => {
    expect(() => parseImportFile(file, opts)).toThrow(ImportFileError);
    expect(() => parseImportFile(file, opts)).toThrow(message);
  });
});

describe('lines that cannot be read', () => {
  const lines = (file: string) => file.split(/\r?\n/);
  it.each([
    {
      name: 'Strong: an unterminated quote does not swallow the lines after it',
      file: [
        ...lines(STRONG_COMMA),
        '2025-06-01 09:30:00,Beine,45m,"Squat (Barbell),3,100,5,0,0,,,',
        '2025-06-01 09:30:00,Beine,45m,Squat (Barbell),4,100,3,0,0,,,',
      ].join('\n'),
      skipped: [{ line: 4, reason: 'Anführungszeichen nicht geschlossen' }],
      reps: [5, 5, 3],
    },
    {
      name: 'Strong: a quote open at the end of the file',
      file: STRONG_COMMA + '\n2025-06-02 09:30:00,"Beine',
      skipped: [{ line: 4, reason: 'Anführungszeichen nicht geschlossen' }],
      reps: [5, 5],
    },
    {
      name: 'Strong: a weight that is no number and a date in no known form',
      file: [
        ...lines(STRONG_COMMA),
        '2025-06-01 09:30:00,Beine,45m,Squat (Barbell),3,zwölf,5,0,0,,,',
        '13/06/2025 09:30,Beine,45m,Squat (Barbell),1,100,5,0,0,,,',
      ].join('\n'),
      skipped: [
        { line: 4, reason: 'Gewicht „zwölf“ ist keine Zahl' },
        { line: 5, reason: 'Datum „13/06/2025 09:30“ nicht lesbar' },
      ],
      reps: [5, 5],
    },
    {
      name: 'Hevy: a line cut short after a note over two lines, reps out of range',
      file:
        HEVY_KG.replace(',,,0,normal,100,5,,,', ',,"zwei\nZeilen",0,normal,100,5,,,').replace(',,,45,', ',1000,,45,') +
        '\nBeine,"1 Jun 2025, 09:30"',
      skipped: [
        { line: 4, reason: 'Wiederholungen müssen zwischen 0 und 999 liegen (1000)' },
        { line: 5, reason: '2 Spalten statt 14' },
      ],
      reps: [5],
    },
    {
      name: 'FitNotes: a weight out of range',
      file: FITNOTES.replace('62.5,5', '2500,5'),
      skipped: [{ line: 6, reason: 'Gewicht muss zwischen 0 und 999 kg liegen (2500 kg)' }],
      reps: [8, 7, 5, 0],
    },
  ])('$name', ({ file, skipped, reps }) => {
    const parsed = parseImportFile(file, opts);
    expect(parsed.skipped).toEqual(skipped);
    // Nothing of a skipped line is written: neither its set nor a session of its own.
    expect(parsed.doc.sessions.flatMap((s) => s.logs.map((l) => l.reps))).toEqual(reps);
  });

  it('reads on after a quote opened in a field that holds line breaks', () => {
    const t = readCSV('Date,Note\n2024-01-01,"eins\nzwei"\n2024-01-02,"offen\n2024-01-03,gut\n', ',', (f) =>
      /^\d{4}-/.test(f),
    );
    expect(t.records).toEqual([
      { fields: ['2024-01-01', 'eins\nzwei'], line: 2 },
      { fields: ['2024-01-03', 'gut'], line: 5 },
    ]);
    expect(t.broken).toEqual([{ line: 4, reason: 'Anführungszeichen nicht geschlossen' }]);
  });
});

describe('dates and times', () => {
  it.each([
    ['2024-08-13 7:32:05\u202fAM', '2024-08-13T06:32:05Z'],
    ['2024-08-13 7:32:05 PM', '2024-08-13T18:32:05Z'],
    ['2024-08-13 12:10:00\u00a0AM', '2024-08-12T23:10:00Z'],
    ['2024-08-13 12:10:00 pm', '2024-08-13T11:10:00Z'],
    ['2024-08-13 07:32:05', '2024-08-13T06:32:05Z'],
    ['2024-08-13T07:32', '2024-08-13T06:32:00Z'],
    ['13 Aug 2024, 07:32', '2024-08-13T06:32:00Z'],
    ['13 August 2024, 07:32', '2024-08-13T06:32:00Z'],
    ['Aug 13, 2024, 7:32 PM', '2024-08-13T18:32:00Z'],
    ['13.08.2024 07:32', '2024-08-13T06:32:00Z'],
    ['13. Okt. 2024 07:32', '2024-10-13T06:32:00Z'],
    ['2024-08-13T07:32:00+02:00', '2024-08-13T05:32:00Z'],
    ['2024-08-13T07:32:00Z', '2024-08-13T07:32:00Z'],
  ])('%j is %j', (text, want) => {
    expect(parseLocalDateTime(text, berlinWinter)?.toISOString().replace('.000', '')).toBe(want);
  });

  it.each(['2024-02-30 10:00', '2024-08-13 13:00 PM', '2024-08-13 0:10 AM', '08/13/2024 07:32', 'gestern'])(
    '%j is no date',
    (text) => {
      expect(parseLocalDateTime(text, berlinWinter)).toBeUndefined();
    },
  );

  it.each([
    ['1h 5m', 3900],
    ['45m', 2700],
    ['1h 5min', 3900],
    ['30s', 30],
    ['1:05:00', 3900],
    ['3600', 3600],
    ['', undefined],
    ['lang', undefined],
  ])('duration %j is %j seconds', (text, secs) => {
    expect(parseDuration(text)).toBe(secs);
  });

  describe('in the browser zone', () => {
    const saved = process.env.TZ;
    beforeAll(() => {
      process.env.TZ = 'Europe/Berlin';
    });
    afterAll(() => {
      if (saved === undefined) delete process.env.TZ;
      else process.env.TZ = saved;
    });
    it('summer time included', () => {
      expect(parseImportFile(STRONG_COMMA, { now: opts.now }).doc.sessions[0]!.started_at).toBe('2025-06-01T07:30:00Z');
    });
  });
});

describe('exercise names to the catalogue', () => {
  const catalogueOf = (...rows: [string, Exercise['muscle_group'], number][]) =>
    rows.map(
      ([name, muscle_group, weight_step_kg], i) =>
        ({ id: i + 1, name, muscle_group, weight_step_kg, description: '' }) as Exercise,
    );

  it('knows at least 60 app names, each to a starter exercise', () => {
    expect(APP_NAME_COUNT).toBeGreaterThanOrEqual(60);
    const starter = new Set(STARTER.map((s) => s.name));
    expect(NAME_TABLE.map(([german]) => german).filter((g) => !starter.has(g))).toEqual([]);
  });

  it.each([
    ['Incline Curl (Dumbbell)', 2],
    ['Flat Dumbbell Fly', 2],
    ['Cable Twist', 1.25],
    ['Pendulum Squat (Machine)', 5],
    ['Bottoms-Up Press (Kettlebell)', 4],
    ['Ring Dip (Weighted)', 1.25],
    ['Zercher Squat', 2.5],
    ['Landmine Press (Barbell)', 2.5],
  ])('a new exercise %j gets the step of its equipment, %d kg', (name, step) => {
    expect(stepFromName(name)).toBe(step);
  });

  it('maps to the starter catalogue with its muscle group and step, or to what the catalogue holds', () => {
    const parsed = parseImportFile(STRONG_SEMICOLON, opts);
    const catalogue = catalogueOf(['bankdrücken', 'brust', 1.25]);
    const choices = defaultChoices(parsed.doc, catalogue);
    expect(choices.map((c) => [c.from, c.target])).toEqual([
      ['Bench Press (Barbell)', { kind: 'existing', name: 'bankdrücken' }],
      ['Plank', { kind: 'starter', name: 'Plank' }],
      ['Dips', { kind: 'starter', name: 'Dips' }],
    ]);
    const doc = applyChoices(parsed.doc, choices, catalogue);
    expect(doc.exercises.map((e) => [e.name, e.muscle_group, e.weight_step_kg])).toEqual([
      ['bankdrücken', 'brust', 1.25],
      ['Plank', 'bauch', 1],
      ['Dips', 'brust', 1.25],
    ]);
    expect(doc.sets[0]!.exercises).toEqual(['bankdrücken', 'Plank', 'Dips']);
    expect(logRows(doc, 0).map((l) => l[0])).toEqual(['bankdrücken', 'bankdrücken', 'bankdrücken', 'Plank']);
    expect(summarize(doc, catalogue).newExercises.map((e) => e.name)).toEqual(['Plank', 'Dips']);
  });

  it('keeps a name the lifter wants new, in the group chosen, and merges two names made one', () => {
    const file = [
      'Date,Workout Name,Exercise Name,Set Order,Weight,Reps',
      '2025-06-01 09:30:00,Beine,Squat (Barbell),1,100,5',
      '2025-06-01 09:30:00,Beine,Back Squat,1,90,8',
      '2025-06-01 09:30:00,Beine,Back Squat,W,60,5',
      '2025-06-01 09:30:00,Beine,Zercher Squat,1,60,5',
    ].join('\n');
    const parsed = parseImportFile(file, opts);
    const choices = defaultChoices(parsed.doc, []);
    expect(choices.map((c) => c.target)).toEqual([
      { kind: 'starter', name: 'Kniebeugen' },
      { kind: 'starter', name: 'Kniebeugen' },
      { kind: 'new', group: 'sonstiges' },
    ]);
    choices[2]!.target = { kind: 'new', group: 'beine' };
    const doc = applyChoices(parsed.doc, choices, []);
    expect(doc.exercises.map((e) => [e.name, e.muscle_group, e.weight_step_kg])).toEqual([
      ['Kniebeugen', 'beine', 2.5],
      ['Zercher Squat', 'beine', 2.5],
    ]);
    expect(doc.sets[0]!.exercises).toEqual(['Kniebeugen', 'Zercher Squat']);
    // Numbered anew: the working sets 1 and 2, the warm-up after them.
    expect(logRows(doc, 0).map((l) => [l[0], l[1]])).toEqual([
      ['Kniebeugen', 1],
      ['Kniebeugen', 2],
      ['Kniebeugen', 3],
      ['Zercher Squat', 1],
    ]);
  });

  it('takes a Ferlavo file as it stands, muscle groups included', () => {
    const doc: ExchangeDocument = {
      format: 'ferlavo',
      version: 1,
      exported_at: '2025-01-01T00:00:00Z',
      exercises: [
        { name: 'Bench Press (Barbell)', muscle_group: 'trizeps', description: '', weight_step_kg: 2, deleted: false },
      ],
      sets: [],
      sessions: [],
    };
    const parsed = parseImportFile(JSON.stringify(doc), opts);
    expect(parsed.mapNames).toBe(false);
    expect(parsed.doc).toEqual(doc);
  });
});

describe('the earlier JSON export', () => {
  it('gets its catalogue and sets back from the sessions', () => {
    const log = (exercise_name: string, set_number: number, logged_at: string) => ({
      id: 1,
      session_id: 1,
      exercise_id: 1,
      exercise_name,
      set_number,
      weight_kg: 50,
      reps: 5,
      note: '',
      logged_at,
    });
    const old = {
      exported_at: '2025-04-09T10:00:00.000Z',
      sessions: [
        {
          id: 2,
          set_id: 1,
          set_name: 'Push',
          started_at: '2025-04-08T17:00:00Z',
          ended_at: '2025-04-08T18:00:00Z',
          note: 'n',
          logs: [log('Dips', 1, '2025-04-08T17:20:00Z'), log('Bankdrücken', 1, '2025-04-08T17:05:00Z')],
        },
        { id: 1, set_id: 3, set_name: 'Leer', started_at: '2025-04-07T17:00:00Z', note: '' },
      ],
    };
    const parsed = parseImportFile(JSON.stringify(old), opts);
    expect(parsed.warnings).toHaveLength(1);
    const doc = parsed.doc;
    expect(doc.exercises.map((e) => [e.name, e.muscle_group])).toEqual([
      ['Bankdrücken', 'sonstiges'],
      ['Dips', 'sonstiges'],
    ]);
    expect(doc.sets.map((s) => [s.name, s.exercises, s.deleted])).toEqual([
      ['Leer', [], true],
      ['Push', ['Bankdrücken', 'Dips'], false],
    ]);
    expect(doc.sessions.map((s) => [s.set_name, s.started_at, s.ended_at])).toEqual([
      ['Leer', '2025-04-07T17:00:00Z', undefined],
      ['Push', '2025-04-08T17:00:00Z', '2025-04-08T18:00:00Z'],
    ]);
    expect(logRows(doc, 1)).toEqual([
      ['Bankdrücken', 1, 50, 5, ''],
      ['Dips', 1, 50, 5, ''],
    ]);
    // Its German names find the starter catalogue's groups.
    const mapped = applyChoices(doc, defaultChoices(doc, []), []);
    expect(mapped.exercises.map((e) => [e.name, e.muscle_group])).toEqual([
      ['Bankdrücken', 'brust'],
      ['Dips', 'brust'],
    ]);
  });
});

describe('readCSV', () => {
  it('keeps separators, doubled quotes and line breaks inside quotes, and the start line of each record', () => {
    const t = readCSV('\uFEFFa;b\r\n"x;""y""";"1\n2"\n\nz;w\n', ';');
    expect(t.header).toEqual(['a', 'b']);
    expect(t.records).toEqual([
      { fields: ['x;"y"', '1\n2'], line: 2 },
      { fields: ['z', 'w'], line: 5 },
    ]);
  });
});
