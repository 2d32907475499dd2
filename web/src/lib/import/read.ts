// The one CSV reader: a layout's column table applied row by row. A row that cannot be read
// is reported with its line and reason and left out whole; the others are read on.
import type { MuscleGroup } from '../../api/types';
import { readCSV, readHeader, type BrokenLine, type CsvRecord, type Delimiter } from './csv';
import { CATEGORY_GROUPS, type Field, type Layout, type SetKind } from './layouts';
import { parseDuration, parseLocalDateTime, type LocalTime } from './times';

const LB_IN_KG = 0.45359237;
const MAX = 999;

export interface RawSet {
  exercise: string;
  weightKg: number;
  reps: number;
  kind: SetKind;
  /** The file's note and what the import adds, without the warm-up mark. */
  note: string;
}

/** A set as read, with what the preview counts. */
interface ReadSet extends RawSet {
  rpe: boolean;
  pounds: boolean;
}

export interface RawWorkout {
  title: string;
  start: Date;
  end?: Date;
  note: string;
  sets: RawSet[];
}

/** How many sets of each kind the file holds, and of what else the notes keep. */
export interface KindCounts {
  working: number;
  warmup: number;
  failure: number;
  drop: number;
  rpe: number;
  pounds: number;
}

export interface CsvReading {
  workouts: RawWorkout[];
  skipped: BrokenLine[];
  kinds: KindCounts;
  /** Muscle groups the file gives its exercises (FitNotes' categories), by exercise name. */
  groups: Map<string, MuscleGroup>;
  /** The file does not say in which unit its weights are: the lifter is asked. */
  unitUnknown: boolean;
}

export interface ReadOptions {
  /** Unit of weights whose column does not say; Strong writes the app's unit. */
  unit?: 'kg' | 'lbs';
  localTime: LocalTime;
}

class LineError extends Error {}

function number(text: string, what: string): number {
  if (text === '') return 0;
  // A decimal comma (European locales) when the text has no point.
  const t = text.includes('.') ? text : text.replace(',', '.');
  if (!/^[+-]?(\d+\.?\d*|\.\d+)$/.test(t)) throw new LineError(`${what} „${text}“ ist keine Zahl`);
  return Number(t);
}

const decimal = (n: number) => String(Math.round(n * 100) / 100).replace('.', ',');

class Row {
  constructor(
    private readonly index: Map<string, number>,
    private readonly layout: Layout,
    private readonly rec: CsvRecord,
  ) {}
  column(name: string): string | undefined {
    const i = this.index.get(name);
    return i === undefined ? undefined : (this.rec.fields[i] ?? '').trim();
  }
  get(field: Field): string {
    for (const name of this.layout.columns[field] ?? []) {
      const v = this.column(name);
      if (v !== undefined) return v;
    }
    return '';
  }
}

function firstColumn<T>(index: Map<string, number>, options: [string, T][]): [string, T] | undefined {
  return options.find(([name]) => index.has(name));
}

export function readLayout(text: string, delimiter: Delimiter, layout: Layout, opts: ReadOptions): CsvReading {
  // Inside a quote left open, a line that starts a record ends the broken one: for the apps
  // with a date first, a line that begins with a date.
  const header = readHeader(text, delimiter);
  const index = new Map(header.map((h, i) => [h.trim().toLowerCase(), i] as const));
  const first = header[0]?.trim().toLowerCase();
  const startsWithDate = first !== undefined && (layout.columns.start ?? []).includes(first);
  const table = readCSV(text, delimiter, (f) => !startsWithDate || parseLocalDateTime(f, opts.localTime) !== undefined);
  const width = table.header.length;
  const weightCol = firstColumn(index, layout.weights);
  const distanceCol = firstColumn(index, layout.distances);
  const skipped: BrokenLine[] = [...table.broken];
  const kinds: KindCounts = { working: 0, warmup: 0, failure: 0, drop: 0, rpe: 0, pounds: 0 };
  const groups = new Map<string, MuscleGroup>();
  const workouts = new Map<string, RawWorkout>();
  const notedExercises = new Set<string>();

  // Every set of a workout repeats its start: each text is read once.
  const starts = new Map<string, Date | undefined>();
  const startOf = (text: string): Date | undefined => {
    if (!starts.has(text)) {
      const d = parseLocalDateTime(text, opts.localTime);
      if (d && !/\d:\d/.test(text)) d.setTime(d.getTime() + layout.dateOnlyHour * 3600_000);
      starts.set(text, d);
    }
    const d = starts.get(text);
    return d && new Date(d.getTime());
  };

  // The set a row holds; its note gathers the file's notes and what the import keeps of the row.
  const readSet = (row: Row, kind: SetKind): ReadSet => {
    const unit = weightCol?.[1] ?? (row.get('weightUnit').toLowerCase() || opts.unit || 'kg');
    const pounds = unit.startsWith('lb');
    const weight = number(weightCol ? (row.column(weightCol[0]) ?? '') : '', 'Gewicht');
    // Kept to 0,01 kg: the prefill rounds to the exercise's step, the record stays true.
    const weightKg = Math.round((pounds ? weight * LB_IN_KG : weight) * 100) / 100;
    const reps = Math.round(number(row.get('reps'), 'Wiederholungen'));
    if (weightKg < 0 || weightKg > MAX) {
      throw new LineError(`Gewicht muss zwischen 0 und 999 kg liegen (${decimal(weightKg)} kg)`);
    }
    if (reps < 0 || reps > MAX) throw new LineError(`Wiederholungen müssen zwischen 0 und 999 liegen (${reps})`);
    const rpeText = row.get('rpe');
    const rpe = rpeText === '' ? 0 : number(rpeText, 'RPE');
    const seconds = number(row.get('seconds'), 'Sekunden') || (parseDuration(row.get('time')) ?? 0);
    const distance = number(distanceCol ? (row.column(distanceCol[0]) ?? '') : '', 'Distanz');
    const distanceUnit = distanceCol?.[1] ?? row.get('distanceUnit');
    // The exercise's note stands on each of its rows (Hevy): it goes with its first set.
    const exercise = row.get('exercise');
    const noteKey = layout.workout(row.get('start'), row.get('title')) + '\n' + exercise;
    const exerciseNote = notedExercises.has(noteKey) ? '' : row.get('exerciseNote');
    notedExercises.add(noteKey);
    const note = [
      row.get('note'),
      exerciseNote,
      kind === 'failure' ? 'bis Versagen' : '',
      kind === 'drop' ? 'Dropsatz' : '',
      rpe > 0 ? `RPE ${decimal(rpe)}` : '',
      seconds > 0 ? `${decimal(seconds)} s` : '',
      distance > 0 ? `${decimal(distance)} ${distanceUnit || 'km'}` : '',
    ].filter((p) => p !== '');
    return { exercise, weightKg, reps, kind, note: note.join('; '), rpe: rpe > 0, pounds };
  };

  const readRow = (rec: CsvRecord) => {
    if (rec.fields.length !== width) throw new LineError(`${rec.fields.length} Spalten statt ${width}`);
    const row = new Row(index, layout, rec);
    const startText = row.get('start');
    const start = startOf(startText);
    if (!start) throw new LineError(`Datum „${startText}“ nicht lesbar`);
    const title = row.get('title') || layout.defaultTitle;
    const exercise = row.get('exercise');
    const kind = layout.kind(row.get('kind'));
    const set = exercise !== '' && kind !== 'skip' ? readSet(row, kind) : undefined;
    // Read in full: only now does the row count.
    const key = layout.workout(startText, title);
    let w = workouts.get(key);
    if (!w) {
      w = { title, start, note: '', sets: [] };
      workouts.set(key, w);
    }
    if (!w.end) {
      const endText = row.get('end');
      const end = endText ? parseLocalDateTime(endText, opts.localTime) : undefined;
      const secs = parseDuration(row.get('duration'));
      if (end) w.end = end;
      else if (secs !== undefined) w.end = new Date(w.start.getTime() + secs * 1000);
    }
    if (!w.note) w.note = row.get('workoutNote');
    if (!set) return;
    w.sets.push(set);
    kinds[set.kind]++;
    if (set.kind === 'failure' || set.kind === 'drop') kinds.working++;
    if (set.rpe) kinds.rpe++;
    if (set.pounds) kinds.pounds++;
    const group = CATEGORY_GROUPS[row.get('category').toLowerCase()];
    if (group && !groups.has(exercise)) groups.set(exercise, group);
  };

  for (const rec of table.records) {
    try {
      readRow(rec);
    } catch (e) {
      if (!(e instanceof LineError)) throw e;
      skipped.push({ line: rec.line, reason: e.message });
    }
  }
  skipped.sort((a, b) => a.line - b.line);
  const unitUnknown =
    weightCol !== undefined &&
    weightCol[1] === undefined &&
    !(layout.columns.weightUnit ?? []).some((c) => index.has(c));
  return { workouts: [...workouts.values()], skipped, kinds, groups, unitUnknown };
}
