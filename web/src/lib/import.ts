// Reading an import file in the browser: Ferlavo's own JSON, or the CSV exports of Strong
// and Hevy, each turned into the exchange document that the import route takes.
import type { Exercise, MuscleGroup, Session } from '../api/types';
import { MUSCLE_GROUPS } from '../api/types';
import { utcText, type DocExercise, type DocLog, type DocSession, type DocSet, type ExchangeDocument } from './export';

/** A file that cannot be read; the message is German and names the line where there is one. */
export class ImportFileError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'ImportFileError';
  }
}

export type ImportSource = 'ferlavo' | 'strong' | 'hevy';

export interface ParsedFile {
  source: ImportSource;
  doc: ExchangeDocument;
  /** Things left out on the way, for the preview. */
  warnings: string[];
}

export interface ParseOptions {
  /** Unit of a Strong file's weights when the file does not say; Strong writes the app's unit. */
  strongUnit?: 'kg' | 'lbs';
  /** Local wall-clock time to an instant; the browser's zone unless a test says otherwise. */
  localTime?: (y: number, mo: number, d: number, h: number, mi: number, s: number) => Date;
  now?: Date;
}

const LB_IN_KG = 0.45359237;

/** The key names are matched under, as the server matches them: trimmed, lower case. */
export function nameKey(name: string): string {
  return name.trim().toLowerCase();
}

// ---------- CSV ----------

export interface CsvRecord {
  fields: string[];
  /** The file line (1-based) on which the record starts. */
  line: number;
}

/** The separator of the header line: Strong writes ";" in some versions, "," in others. */
export function detectDelimiter(text: string): ',' | ';' {
  const head = text.slice(0, text.search(/\r?\n|$/));
  const count = (c: string) => head.split(c).length - 1;
  return count(';') > count(',') ? ';' : ',';
}

/** RFC 4180 reading: quoted fields may hold separators, doubled quotes and line breaks. */
export function parseCSV(text: string, delimiter: ',' | ';'): CsvRecord[] {
  if (text.startsWith('\uFEFF')) text = text.slice(1);
  const records: CsvRecord[] = [];
  let fields: string[] = [];
  let field = '';
  let quoted = false;
  let line = 1;
  let start = 1;
  let i = 0;
  const endRecord = () => {
    fields.push(field);
    if (fields.length > 1 || fields[0] !== '') records.push({ fields, line: start });
    fields = [];
    field = '';
  };
  while (i < text.length) {
    const c = text[i]!;
    if (quoted) {
      if (c === '"') {
        if (text[i + 1] === '"') {
          field += '"';
          i += 2;
          continue;
        }
        quoted = false;
      } else {
        if (c === '\n') line++;
        field += c;
      }
      i++;
      continue;
    }
    if (c === '"' && field === '') {
      quoted = true;
    } else if (c === delimiter) {
      fields.push(field);
      field = '';
    } else if (c === '\r' || c === '\n') {
      if (c === '\r' && text[i + 1] === '\n') i++;
      endRecord();
      line++;
      start = line;
    } else {
      field += c;
    }
    i++;
  }
  if (quoted) throw new ImportFileError(`Zeile ${start}: Anführungszeichen nicht geschlossen`);
  if (field !== '' || fields.length > 0) endRecord();
  return records;
}

// ---------- shared conversion ----------

interface RawSet {
  exercise: string;
  weightKg: number;
  reps: number;
  note: string;
}

interface RawWorkout {
  title: string;
  start: Date;
  end?: Date;
  note: string;
  sets: RawSet[];
}

function localTimeDefault(y: number, mo: number, d: number, h: number, mi: number, s: number): Date {
  return new Date(y, mo - 1, d, h, mi, s);
}

function roundKg(kg: number): number {
  return Math.round(kg * 100) / 100;
}

/** Builds the document: one session per workout, one training set per workout name. */
export function workoutsToDocument(workouts: RawWorkout[], now: Date, warnings: string[]): ExchangeDocument {
  const exercises = new Map<string, DocExercise>();
  const sets = new Map<string, DocSet>();
  const sessions: DocSession[] = [];
  const ordered = [...workouts].sort((a, b) => a.start.getTime() - b.start.getTime());
  for (const w of ordered) {
    if (w.sets.length === 0) {
      warnings.push(`Training „${w.title}“ vom ${w.start.toLocaleDateString('de-DE')} ohne Sätze übersprungen`);
      continue;
    }
    let set = sets.get(nameKey(w.title));
    if (!set) {
      set = { name: w.title.trim(), description: '', exercises: [], deleted: false };
      sets.set(nameKey(w.title), set);
    }
    const start = w.start.getTime();
    const end = w.end && w.end.getTime() >= start ? w.end.getTime() : start;
    const numbers = new Map<string, number>();
    const logs: DocLog[] = w.sets.map((s, i) => {
      const key = nameKey(s.exercise);
      if (!exercises.has(key)) {
        exercises.set(key, {
          name: s.exercise.trim(),
          muscle_group: 'sonstiges',
          description: '',
          weight_step_kg: 2.5,
          deleted: false,
        });
      }
      const name = exercises.get(key)!.name;
      if (!set!.exercises.some((e) => nameKey(e) === key)) set!.exercises.push(name);
      const n = (numbers.get(key) ?? 0) + 1;
      numbers.set(key, n);
      // The apps keep no time per set: spread the sets evenly over the workout, in file order.
      const at = new Date(start + Math.round(((end - start) * (i + 1)) / (w.sets.length + 1)));
      return {
        exercise_name: name,
        set_number: n,
        weight_kg: s.weightKg,
        reps: s.reps,
        note: s.note,
        logged_at: utcText(at),
      };
    });
    const session: DocSession = { set_name: set.name, started_at: utcText(w.start), note: w.note, logs };
    session.ended_at = utcText(new Date(end));
    sessions.push(session);
  }
  return {
    format: 'ferlavo',
    version: 1,
    exported_at: utcText(now),
    exercises: [...exercises.values()],
    sets: [...sets.values()],
    sessions,
  };
}

class Columns {
  private readonly index = new Map<string, number>();
  constructor(header: string[]) {
    header.forEach((h, i) => this.index.set(h.trim().toLowerCase(), i));
  }
  has(name: string): boolean {
    return this.index.has(name.toLowerCase());
  }
  /** The first of the names that the header has. */
  find(...names: string[]): string | undefined {
    return names.find((n) => this.has(n));
  }
  get(r: CsvRecord, name: string | undefined): string {
    if (name === undefined) return '';
    const i = this.index.get(name.toLowerCase());
    return i === undefined ? '' : (r.fields[i] ?? '').trim();
  }
}

function parseNumber(text: string, what: string, line: number): number {
  if (text === '') return 0;
  const t = text.includes('.') ? text : text.replace(',', '.');
  const v = Number(t);
  if (!/^[+-]?(\d+\.?\d*|\.\d+)$/.test(t) || !Number.isFinite(v)) {
    throw new ImportFileError(`Zeile ${line}: ${what} „${text}“ ist keine Zahl`);
  }
  return v;
}

function checkSet(weightKg: number, reps: number, line: number): void {
  if (weightKg < 0 || weightKg > 999) {
    throw new ImportFileError(`Zeile ${line}: Gewicht muss zwischen 0 und 999 kg liegen (${weightKg} kg)`);
  }
  if (reps < 0 || reps > 999) {
    throw new ImportFileError(`Zeile ${line}: Wiederholungen müssen zwischen 0 und 999 liegen (${reps})`);
  }
}

function joinNote(...parts: string[]): string {
  return parts.filter((p) => p !== '').join(' · ');
}

const WARMUP = 'Aufwärmsatz';

// ---------- Strong ----------

/** "2024-03-07 18:05:09", "2024-03-07 18:05" or "2024-03-07", local time. */
function parseStrongDate(text: string, line: number, localTime: NonNullable<ParseOptions['localTime']>): Date {
  const m = /^(\d{4})-(\d{2})-(\d{2})(?:[ T](\d{1,2}):(\d{2})(?::(\d{2}))?)?$/.exec(text);
  if (m) {
    const [y, mo, d, h, mi, s] = m.slice(1).map((x) => (x === undefined ? 0 : Number(x))) as number[];
    if (mo! >= 1 && mo! <= 12 && d! >= 1 && d! <= 31 && h! < 24 && mi! < 60 && s! < 60) {
      return localTime(y!, mo!, d!, h!, mi!, s!);
    }
  }
  throw new ImportFileError(`Zeile ${line}: Datum „${text}“ nicht lesbar (erwartet: JJJJ-MM-TT HH:MM:SS)`);
}

/** "1h 5m", "45m", "30s", "1:05:00" or plain seconds; undefined when empty or unreadable. */
export function parseDuration(text: string): number | undefined {
  const t = text.trim();
  if (t === '') return undefined;
  if (/^\d+$/.test(t)) return Number(t);
  const clock = /^(\d+):(\d{2})(?::(\d{2}))?$/.exec(t);
  if (clock) {
    return clock[3] === undefined
      ? Number(clock[1]) * 3600 + Number(clock[2]) * 60
      : Number(clock[1]) * 3600 + Number(clock[2]) * 60 + Number(clock[3]);
  }
  const parts = [...t.matchAll(/(\d+)\s*([hms])/g)];
  if (parts.length === 0) return undefined;
  return parts.reduce((sum, p) => sum + Number(p[1]) * (p[2] === 'h' ? 3600 : p[2] === 'm' ? 60 : 1), 0);
}

export function strongToDocument(records: CsvRecord[], opts: ParseOptions = {}): ParsedFile {
  const localTime = opts.localTime ?? localTimeDefault;
  const header = new Columns(records[0]!.fields);
  const width = records[0]!.fields.length;
  const weightCol = header.find('Weight', 'Weight (kg)', 'Weight (lbs)', 'Weight (lb)');
  const headerUnit =
    weightCol && /\((lbs?)\)/i.test(weightCol) ? 'lbs' : weightCol && /\(kg\)/i.test(weightCol) ? 'kg' : undefined;
  const durationCol = header.find('Duration', 'Workout Duration');
  const warnings: string[] = [];
  const workouts = new Map<string, RawWorkout>();
  for (const r of records.slice(1)) {
    if (r.fields.length !== width) {
      throw new ImportFileError(`Zeile ${r.line}: ${r.fields.length} Spalten statt ${width}`);
    }
    const dateText = header.get(r, 'Date');
    const title = header.get(r, 'Workout Name') || 'Training';
    const start = parseStrongDate(dateText, r.line, localTime);
    const key = dateText + '\n' + title;
    let w = workouts.get(key);
    if (!w) {
      w = { title, start, note: '', sets: [] };
      const secs = parseDuration(header.get(r, durationCol));
      if (secs !== undefined) w.end = new Date(start.getTime() + secs * 1000);
      workouts.set(key, w);
    }
    if (!w.note) w.note = header.get(r, 'Workout Notes');
    const exercise = header.get(r, 'Exercise Name');
    const order = header.get(r, 'Set Order');
    if (exercise === '' || /^rest/i.test(order)) continue; // an empty workout, or a rest timer
    const unit = (header.get(r, 'Weight Unit') || headerUnit || opts.strongUnit || 'kg').toLowerCase();
    const weight = parseNumber(header.get(r, weightCol), 'Gewicht', r.line);
    const weightKg = roundKg(unit.startsWith('lb') ? weight * LB_IN_KG : weight);
    const reps = Math.round(parseNumber(header.get(r, 'Reps'), 'Wiederholungen', r.line));
    checkSet(weightKg, reps, r.line);
    const seconds = parseNumber(header.get(r, 'Seconds'), 'Sekunden', r.line);
    w.sets.push({
      exercise,
      weightKg,
      reps,
      note: joinNote(/^w/i.test(order) ? WARMUP : '', seconds > 0 ? `${seconds} s` : '', header.get(r, 'Notes')),
    });
  }
  return {
    source: 'strong',
    doc: workoutsToDocument([...workouts.values()], opts.now ?? new Date(), warnings),
    warnings,
  };
}

// ---------- Hevy ----------

const MONTHS = ['jan', 'feb', 'mar', 'apr', 'may', 'jun', 'jul', 'aug', 'sep', 'oct', 'nov', 'dec'];

/** "26 Jul 2025, 07:06" (Hevy's form) or an ISO date and time, local time. */
function parseHevyDate(text: string, line: number, localTime: NonNullable<ParseOptions['localTime']>): Date {
  const m = /^(\d{1,2}) ([A-Za-z]{3})[a-z]* (\d{4}),? (\d{1,2}):(\d{2})(?::(\d{2}))?$/.exec(text);
  if (m) {
    const mo = MONTHS.indexOf(m[2]!.toLowerCase()) + 1;
    if (mo > 0 && Number(m[4]) < 24 && Number(m[5]) < 60) {
      return localTime(Number(m[3]), mo, Number(m[1]), Number(m[4]), Number(m[5]), Number(m[6] ?? 0));
    }
  }
  const iso = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})(?::(\d{2}))?$/.exec(text);
  if (iso) {
    const [y, mo, d, h, mi, s] = iso.slice(1).map((x) => Number(x ?? 0)) as number[];
    return localTime(y!, mo!, d!, h!, mi!, s!);
  }
  // A time that names its zone needs none from the browser.
  if (/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$/.test(text)) {
    const t = new Date(text);
    if (!Number.isNaN(t.getTime())) return t;
  }
  throw new ImportFileError(`Zeile ${line}: Zeit „${text}“ nicht lesbar (erwartet z. B. „26 Jul 2025, 07:06“)`);
}

export function hevyToDocument(records: CsvRecord[], opts: ParseOptions = {}): ParsedFile {
  const localTime = opts.localTime ?? localTimeDefault;
  const header = new Columns(records[0]!.fields);
  const width = records[0]!.fields.length;
  const pounds = header.has('weight_lbs');
  const weightCol = pounds ? 'weight_lbs' : 'weight_kg';
  const warnings: string[] = [];
  const workouts = new Map<string, RawWorkout>();
  for (const r of records.slice(1)) {
    if (r.fields.length !== width) {
      throw new ImportFileError(`Zeile ${r.line}: ${r.fields.length} Spalten statt ${width}`);
    }
    const startText = header.get(r, 'start_time');
    const title = header.get(r, 'title') || 'Training';
    const key = startText + '\n' + title;
    let w = workouts.get(key);
    if (!w) {
      const start = parseHevyDate(startText, r.line, localTime);
      const endText = header.get(r, 'end_time');
      w = { title, start, note: header.get(r, 'description'), sets: [] };
      if (endText) w.end = parseHevyDate(endText, r.line, localTime);
      workouts.set(key, w);
    }
    const exercise = header.get(r, 'exercise_title');
    if (exercise === '') continue;
    const weight = parseNumber(header.get(r, weightCol), 'Gewicht', r.line);
    const weightKg = roundKg(pounds ? weight * LB_IN_KG : weight);
    const reps = Math.round(parseNumber(header.get(r, 'reps'), 'Wiederholungen', r.line));
    checkSet(weightKg, reps, r.line);
    const seconds = parseNumber(header.get(r, 'duration_seconds'), 'Sekunden', r.line);
    // The exercise's note stands on every one of its rows; it goes with its first set.
    const first = !w.sets.some((s) => nameKey(s.exercise) === nameKey(exercise));
    w.sets.push({
      exercise,
      weightKg,
      reps,
      note: joinNote(
        header.get(r, 'set_type').toLowerCase() === 'warmup' ? WARMUP : '',
        seconds > 0 ? `${seconds} s` : '',
        first ? header.get(r, 'exercise_notes') : '',
      ),
    });
  }
  return {
    source: 'hevy',
    doc: workoutsToDocument([...workouts.values()], opts.now ?? new Date(), warnings),
    warnings,
  };
}

// ---------- any file ----------

/**
 * The earlier JSON export held only the sessions with their logs: the catalogue and the sets
 * are rebuilt from them (exercises in muscle group "sonstiges", each set with its exercises
 * in the order they were first logged).
 */
export function legacyToDocument(sessions: readonly Session[], now: Date): ExchangeDocument {
  const exercises = new Map<string, DocExercise>();
  const sets = new Map<string, DocSet>();
  const ordered = [...sessions].sort((a, b) =>
    a.started_at < b.started_at ? -1 : a.started_at > b.started_at ? 1 : 0,
  );
  const docSessions = ordered.map<DocSession>((s) => {
    let set = sets.get(nameKey(s.set_name));
    if (!set) {
      set = { name: s.set_name, description: '', exercises: [], deleted: false };
      sets.set(nameKey(s.set_name), set);
    }
    const logs = [...(s.logs ?? [])].sort((a, b) =>
      a.logged_at < b.logged_at ? -1 : a.logged_at > b.logged_at ? 1 : 0,
    );
    for (const l of logs) {
      const key = nameKey(l.exercise_name);
      if (!exercises.has(key)) {
        exercises.set(key, {
          name: l.exercise_name,
          muscle_group: 'sonstiges',
          description: '',
          weight_step_kg: 2.5,
          deleted: false,
        });
      }
      if (!set.exercises.some((e) => nameKey(e) === key)) set.exercises.push(exercises.get(key)!.name);
    }
    const out: DocSession = {
      set_name: set.name,
      started_at: s.started_at,
      note: s.note,
      logs: logs.map((l) => ({
        exercise_name: exercises.get(nameKey(l.exercise_name))!.name,
        set_number: l.set_number,
        weight_kg: l.weight_kg,
        reps: l.reps,
        note: l.note,
        logged_at: l.logged_at,
      })),
    };
    if (s.ended_at) out.ended_at = s.ended_at;
    return out;
  });
  // A set must hold an exercise; one whose sessions logged nothing is kept as deleted.
  for (const set of sets.values()) if (set.exercises.length === 0) set.deleted = true;
  return {
    format: 'ferlavo',
    version: 1,
    exported_at: utcText(now),
    exercises: [...exercises.values()],
    sets: [...sets.values()],
    sessions: docSessions,
  };
}

function isLegacyExport(v: unknown): v is { sessions: Session[] } {
  if (!v || typeof v !== 'object') return false;
  const d = v as Record<string, unknown>;
  return !('format' in d) && Array.isArray(d.sessions);
}

function isDocument(v: unknown): v is ExchangeDocument {
  if (!v || typeof v !== 'object') return false;
  const d = v as Record<string, unknown>;
  return d.format === 'ferlavo' && Array.isArray(d.exercises) && Array.isArray(d.sets) && Array.isArray(d.sessions);
}

/** Reads any supported file; throws ImportFileError with a German message otherwise. */
export function parseImportFile(text: string, opts: ParseOptions = {}): ParsedFile {
  const body = text.startsWith('\uFEFF') ? text.slice(1) : text;
  if (body.trimStart().startsWith('{')) {
    let parsed: unknown;
    try {
      parsed = JSON.parse(body);
    } catch {
      throw new ImportFileError('Die Datei ist kein gültiges JSON');
    }
    if (isLegacyExport(parsed)) {
      return {
        source: 'ferlavo',
        doc: legacyToDocument(parsed.sessions, opts.now ?? new Date()),
        warnings: ['Älterer Export ohne Katalog: neue Übungen bekommen die Muskelgruppe „Sonstiges“'],
      };
    }
    if (!isDocument(parsed)) throw new ImportFileError('Keine Ferlavo-Exportdatei');
    return { source: 'ferlavo', doc: parsed, warnings: [] };
  }
  const records = parseCSV(body, detectDelimiter(body));
  if (records.length === 0) throw new ImportFileError('Die Datei ist leer');
  const header = new Columns(records[0]!.fields);
  if (header.has('exercise_title') && header.has('start_time')) return hevyToDocument(records, opts);
  if (header.has('exercise name') && header.has('date')) return strongToDocument(records, opts);
  throw new ImportFileError('Unbekanntes Format: erwartet wird Ferlavo-JSON oder eine CSV-Datei aus Strong oder Hevy');
}

// ---------- preview ----------

export interface ImportSummary {
  sessions: number;
  sets: number;
  exercises: number;
  logs: number;
  /** Local dates of the first and the last session; undefined without sessions. */
  from?: Date;
  to?: Date;
  /** The document's exercises that the catalogue does not know yet. */
  newExercises: DocExercise[];
}

export function summarize(doc: ExchangeDocument, catalogue: readonly Exercise[]): ImportSummary {
  const known = new Set(catalogue.map((e) => nameKey(e.name)));
  const starts = doc.sessions.map((s) => Date.parse(s.started_at)).filter((t) => !Number.isNaN(t));
  return {
    sessions: doc.sessions.length,
    sets: doc.sets.length,
    exercises: doc.exercises.length,
    logs: doc.sessions.reduce((n, s) => n + s.logs.length, 0),
    from: starts.length ? new Date(starts.reduce((a, b) => Math.min(a, b))) : undefined,
    to: starts.length ? new Date(starts.reduce((a, b) => Math.max(a, b))) : undefined,
    newExercises: doc.exercises.filter((e) => !e.deleted && !known.has(nameKey(e.name))),
  };
}

/** The document with the muscle groups chosen in the preview. */
export function withMuscleGroups(doc: ExchangeDocument, groups: ReadonlyMap<string, MuscleGroup>): ExchangeDocument {
  return {
    ...doc,
    exercises: doc.exercises.map((e) => {
      const g = groups.get(nameKey(e.name));
      return g && MUSCLE_GROUPS.includes(g) ? { ...e, muscle_group: g } : e;
    }),
  };
}
