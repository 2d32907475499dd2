import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Exercise } from '../api/types';
import type { ExchangeDocument } from './export';
import { ImportFileError, parseCSV, parseDuration, parseImportFile, summarize, withMuscleGroups } from './import';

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

const STRONG_COMMA = [
  'Date,Workout Name,Duration,Exercise Name,Set Order,Weight,Reps,Distance,Seconds,Notes,Workout Notes,RPE',
  '2025-06-01 09:30:00,Beine,45m,Squat (Barbell),1,100,5,0,0,"tief, sauber",,',
  '2025-06-01 09:30:00,Beine,45m,Squat (Barbell),2,100,5,0,0,,,',
].join('\r\n');

const HEVY_LBS = [
  '"title","start_time","end_time","description","exercise_title","superset_id","exercise_notes","set_index","set_type","weight_lbs","reps","distance_miles","duration_seconds","rpe"',
  '"Oberkörper","7 Mar 2024, 18:00","7 Mar 2024, 19:10","Notiz ""mit"" Zitat; und Semikolon","Bench Press (Barbell)",,"Schulter; vorsichtig",0,"warmup",45,10,,,',
  '"Oberkörper","7 Mar 2024, 18:00","7 Mar 2024, 19:10","Notiz ""mit"" Zitat; und Semikolon","Bench Press (Barbell)",,"Schulter; vorsichtig",1,"normal",135,8,,,8',
  '"Oberkörper","7 Mar 2024, 18:00","7 Mar 2024, 19:10","Notiz ""mit"" Zitat; und Semikolon","Pull Up",,"",0,"normal",0,10,,,',
  '"Leer","8 Mar 2024, 08:00","8 Mar 2024, 08:05","","",,"",,,,,,,',
].join('\n');

const HEVY_KG = [
  'title,start_time,end_time,description,exercise_title,superset_id,exercise_notes,set_index,set_type,weight_kg,reps,distance_km,duration_seconds,rpe',
  'Beine,"1 Jun 2025, 09:30","1 Jun 2025, 10:00",,Squat (Barbell),,,0,normal,100,5,,,',
  'Beine,"1 Jun 2025, 09:30","1 Jun 2025, 10:00",,Plank,,,0,normal,,,,45,',
].join('\n');

// Logs as [exercise, set number, kg, reps, note].
type LogRow = [string, number, number, number, string];
const logRows = (doc: ExchangeDocument, i: number): LogRow[] =>
  doc.sessions[i]!.logs.map((l) => [l.exercise_name, l.set_number, l.weight_kg, l.reps, l.note]);

describe('CSV conversion', () => {
  const cases: {
    name: string;
    file: string;
    options?: { strongUnit: 'kg' | 'lbs' };
    source: string;
    sets: [string, string[]][];
    sessions: { start: string; end: string; note: string; set: string; logs: LogRow[] }[];
    warnings: number;
  }[] = [
    {
      name: 'Strong with ";", pounds per row, a warm-up set, an empty workout',
      file: STRONG_SEMICOLON,
      source: 'strong',
      sets: [['Push', ['Bench Press (Barbell)', 'Plank', 'Dips']]],
      sessions: [
        {
          start: '2024-03-07T17:00:00Z',
          end: '2024-03-07T18:05:00Z',
          note: 'gut; "locker"',
          set: 'Push',
          logs: [
            ['Bench Press (Barbell)', 1, 20.41, 10, 'Aufwärmsatz'],
            ['Bench Press (Barbell)', 2, 61.23, 8, 'Griff "eng"; langsam'],
            ['Bench Press (Barbell)', 3, 62.37, 6, ''],
            ['Plank', 1, 0, 0, '60 s'],
          ],
        },
        {
          start: '2024-03-12T17:00:00Z',
          end: '2024-03-12T17:00:00Z',
          note: '',
          set: 'Push',
          logs: [['Dips', 1, 10, 12, '']],
        },
      ],
      warnings: 1,
    },
    {
      name: 'Strong with ",", no unit: kilograms',
      file: STRONG_COMMA,
      source: 'strong',
      sets: [['Beine', ['Squat (Barbell)']]],
      sessions: [
        {
          start: '2025-06-01T08:30:00Z',
          end: '2025-06-01T09:15:00Z',
          note: '',
          set: 'Beine',
          logs: [
            ['Squat (Barbell)', 1, 100, 5, 'tief, sauber'],
            ['Squat (Barbell)', 2, 100, 5, ''],
          ],
        },
      ],
      warnings: 0,
    },
    {
      name: 'Strong with ",", no unit, the lifter says pounds',
      file: STRONG_COMMA,
      options: { strongUnit: 'lbs' },
      source: 'strong',
      sets: [['Beine', ['Squat (Barbell)']]],
      sessions: [
        {
          start: '2025-06-01T08:30:00Z',
          end: '2025-06-01T09:15:00Z',
          note: '',
          set: 'Beine',
          logs: [
            ['Squat (Barbell)', 1, 45.36, 5, 'tief, sauber'],
            ['Squat (Barbell)', 2, 45.36, 5, ''],
          ],
        },
      ],
      warnings: 0,
    },
    {
      name: 'Hevy in pounds, a warm-up set, exercise notes with quotes and semicolons, an empty workout',
      file: HEVY_LBS,
      source: 'hevy',
      sets: [['Oberkörper', ['Bench Press (Barbell)', 'Pull Up']]],
      sessions: [
        {
          start: '2024-03-07T17:00:00Z',
          end: '2024-03-07T18:10:00Z',
          note: 'Notiz "mit" Zitat; und Semikolon',
          set: 'Oberkörper',
          logs: [
            ['Bench Press (Barbell)', 1, 20.41, 10, 'Aufwärmsatz · Schulter; vorsichtig'],
            ['Bench Press (Barbell)', 2, 61.23, 8, ''],
            ['Pull Up', 1, 0, 10, ''],
          ],
        },
      ],
      warnings: 1,
    },
    {
      name: 'Hevy in kilograms, a timed set',
      file: HEVY_KG,
      source: 'hevy',
      sets: [['Beine', ['Squat (Barbell)', 'Plank']]],
      sessions: [
        {
          start: '2025-06-01T08:30:00Z',
          end: '2025-06-01T09:00:00Z',
          note: '',
          set: 'Beine',
          logs: [
            ['Squat (Barbell)', 1, 100, 5, ''],
            ['Plank', 1, 0, 0, '45 s'],
          ],
        },
      ],
      warnings: 0,
    },
  ];

  it.each(cases)('$name', (c) => {
    const parsed = parseImportFile(c.file, { ...opts, ...c.options });
    expect(parsed.source).toBe(c.source);
    const doc = parsed.doc;
    expect(doc.format).toBe('ferlavo');
    expect(doc.sets.map((s) => [s.name, s.exercises])).toEqual(c.sets);
    expect(doc.exercises.map((e) => e.muscle_group)).toEqual(doc.exercises.map(() => 'sonstiges'));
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
    expect(parsed.warnings).toHaveLength(c.warnings);
  });

  it.each([
    [
      'a weight that is no number',
      STRONG_COMMA.replace(',100,5,0,0,"tief', ',abc,5,0,0,"tief'),
      'Zeile 2: Gewicht „abc“ ist keine Zahl',
    ],
    [
      'a date in another form',
      STRONG_COMMA.replace('2025-06-01 09:30:00,Beine,45m,Squat (Barbell),2', '01.06.2025,Beine,45m,Squat (Barbell),2'),
      'Zeile 3: Datum „01.06.2025“ nicht lesbar (erwartet: JJJJ-MM-TT HH:MM:SS)',
    ],
    [
      'a line cut short, after a note over two lines',
      HEVY_KG.replace(',,,0,normal,100,5,,,', ',,"zwei\nZeilen",0,normal,100,5,,,') + '\nBeine,"1 Jun 2025, 09:30"',
      'Zeile 5: 2 Spalten statt 14',
    ],
    [
      'reps out of range',
      HEVY_LBS.replace(',135,8,', ',135,1000,'),
      'Zeile 3: Wiederholungen müssen zwischen 0 und 999 liegen (1000)',
    ],
    [
      'a quote never closed',
      STRONG_COMMA + '\n2025-06-02 09:30:00,"Beine',
      'Zeile 4: Anführungszeichen nicht geschlossen',
    ],
    [
      'an unknown layout',
      'a,b,c\n1,2,3',
      'Unbekanntes Format: erwartet wird Ferlavo-JSON oder eine CSV-Datei aus Strong oder Hevy',
    ],
    ['JSON of another kind', '{"format":"andere","sessions":[]}', 'Keine Ferlavo-Exportdatei'],
    ['broken JSON', '{"format":', 'Die Datei ist kein gültiges JSON'],
  ])('refuses %s', (_name, file, message) => {
    expect(() => parseImportFile(file, opts)).toThrow(ImportFileError);
    expect(() => parseImportFile(file, opts)).toThrow(message);
  });
});

describe('Hevy times', () => {
  it.each([
    ['7 Mar 2024, 18:00', '2024-03-07T17:00:00Z'],
    ['7 March 2024, 18:00', '2024-03-07T17:00:00Z'],
    ['2024-03-07 18:00:30', '2024-03-07T17:00:30Z'],
    ['2024-03-07T18:00:00+02:00', '2024-03-07T16:00:00Z'],
    ['2024-03-07T18:00:00Z', '2024-03-07T18:00:00Z'],
  ])('%j starts at %j', (start, want) => {
    const file = HEVY_KG.replaceAll('"1 Jun 2025, 09:30"', `"${start}"`).replaceAll('"1 Jun 2025, 10:00"', '');
    expect(parseImportFile(file, opts).doc.sessions[0]!.started_at).toBe(want);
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
  });
});

describe('local times', () => {
  const saved = process.env.TZ;
  beforeAll(() => {
    process.env.TZ = 'Europe/Berlin';
  });
  afterAll(() => {
    if (saved === undefined) delete process.env.TZ;
    else process.env.TZ = saved;
  });

  it('are read in the browser zone, summer time included', () => {
    const doc = parseImportFile(STRONG_COMMA, { now: opts.now }).doc;
    expect(doc.sessions[0]!.started_at).toBe('2025-06-01T07:30:00Z');
  });
});

describe('parseCSV and parseDuration', () => {
  it('keeps separators, doubled quotes and line breaks inside quotes, and the start line of each record', () => {
    const recs = parseCSV('\uFEFFa;b\r\n"x;""y""";"1\n2"\n\nz;w\n', ';');
    expect(recs).toEqual([
      { fields: ['a', 'b'], line: 1 },
      { fields: ['x;"y"', '1\n2'], line: 2 },
      { fields: ['z', 'w'], line: 5 },
    ]);
  });

  it.each([
    ['1h 5m', 3900],
    ['45m', 2700],
    ['30s', 30],
    ['1:05:00', 3900],
    ['3600', 3600],
    ['', undefined],
    ['lang', undefined],
  ])('%j is %j seconds', (text, secs) => {
    expect(parseDuration(text)).toBe(secs);
  });
});

describe('summarize', () => {
  it('counts, spans the dates and lists the exercises the catalogue lacks', () => {
    const doc = parseImportFile(STRONG_SEMICOLON, opts).doc;
    const catalogue = [{ id: 1, name: ' plank ', muscle_group: 'bauch' } as Exercise];
    const s = summarize(doc, catalogue);
    expect([s.sessions, s.sets, s.exercises, s.logs]).toEqual([2, 1, 3, 5]);
    expect([s.from?.toISOString(), s.to?.toISOString()]).toEqual([
      '2024-03-07T17:00:00.000Z',
      '2024-03-12T17:00:00.000Z',
    ]);
    expect(s.newExercises.map((e) => e.name)).toEqual(['Bench Press (Barbell)', 'Dips']);
    const chosen = withMuscleGroups(doc, new Map([['dips', 'trizeps']]));
    expect(chosen.exercises.map((e) => e.muscle_group)).toEqual(['sonstiges', 'sonstiges', 'trizeps']);
  });
});
