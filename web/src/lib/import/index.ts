// Reading an import file in the browser: Ferlavo's own JSON, or the CSV exports of Strong,
// Hevy and FitNotes, each turned into the exchange document that the import route takes.
import type { Exercise, Session } from '../../api/types';
import type { DocExercise, ExchangeDocument } from '../export';
import type { BrokenLine } from './csv';
import { detectDelimiter } from './csv';
import { isWarmup, legacyToDocument, workoutsToDocument } from './document';
import { LAYOUTS, type CsvSource } from './layouts';
import { nameKey } from './name-key';
import { readLayout, type KindCounts } from './read';
import { localTimeDefault, type LocalTime } from './times';

export { readCSV, detectDelimiter, type BrokenLine, type CsvRecord } from './csv';
export { parseDuration, parseLocalDateTime } from './times';
export { nameKey } from './name-key';
export { applyChoices, defaultChoices, targetOptions, targetValue, type NameChoice, type Target } from './mapping';
export type { KindCounts } from './read';

/** A file that cannot be read at all; the message is German. */
export class ImportFileError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'ImportFileError';
  }
}

export type ImportSource = 'ferlavo' | CsvSource;

export interface ParsedFile {
  source: ImportSource;
  /** The document as the file has it, before the name choices. */
  doc: ExchangeDocument;
  /** Things left out on the way, for the preview. */
  warnings: string[];
  /** Lines that could not be read, with the reason; nothing of them is imported. */
  skipped: BrokenLine[];
  kinds: KindCounts;
  /** Whether the preview asks where each exercise goes (not for Ferlavo's own catalogue). */
  mapNames: boolean;
  /** Whether the preview asks if the weights are in pounds: the file does not say. */
  unitUnknown: boolean;
}

export interface ParseOptions {
  /** Unit of weights whose column does not say (Strong writes the app's unit). */
  unit?: 'kg' | 'lbs';
  /** Local wall-clock time to an instant; the browser's zone unless a test says otherwise. */
  localTime?: LocalTime;
  now?: Date;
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

function countKinds(doc: ExchangeDocument): KindCounts {
  const kinds: KindCounts = { working: 0, warmup: 0, failure: 0, drop: 0, rpe: 0, pounds: 0 };
  for (const s of doc.sessions) for (const l of s.logs) kinds[isWarmup(l.note) ? 'warmup' : 'working']++;
  return kinds;
}

function readJSON(body: string, now: Date): ParsedFile {
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    throw new ImportFileError('Die Datei ist kein gültiges JSON');
  }
  const base = { source: 'ferlavo' as const, skipped: [], unitUnknown: false };
  if (isLegacyExport(parsed)) {
    const doc = legacyToDocument(parsed.sessions, now);
    return {
      ...base,
      doc,
      kinds: countKinds(doc),
      mapNames: true,
      warnings: ['Älterer Export ohne Katalog: neue Übungen bekommen die Muskelgruppe „Sonstiges“'],
    };
  }
  if (!isDocument(parsed)) throw new ImportFileError('Keine Ferlavo-Exportdatei');
  // Ferlavo's own file carries its catalogue: its muscle groups and steps stand as they are.
  return { ...base, doc: parsed, kinds: countKinds(parsed), mapNames: false, warnings: [] };
}

/** Reads any supported file; throws ImportFileError when it cannot be read at all. */
export function parseImportFile(text: string, opts: ParseOptions = {}): ParsedFile {
  const body = text.startsWith('\uFEFF') ? text.slice(1) : text;
  const now = opts.now ?? new Date();
  if (body.trimStart().startsWith('{')) return readJSON(body, now);
  const delimiter = detectDelimiter(body);
  const headLine = body.slice(0, body.search(/\r?\n|$/));
  const head = new Set(
    headLine.split(delimiter).map((h) =>
      h
        .trim()
        .replace(/^"(.*)"$/, '$1')
        .trim()
        .toLowerCase(),
    ),
  );
  if (head.size === 1 && head.has('')) throw new ImportFileError('Die Datei ist leer');
  const layout = LAYOUTS.find((l) => l.detect.every((c) => head.has(c)));
  if (!layout) {
    throw new ImportFileError(
      'Unbekanntes Format: erwartet wird Ferlavo-JSON oder eine CSV-Datei aus Strong, Hevy oder FitNotes',
    );
  }
  const reading = readLayout(body, delimiter, layout, {
    unit: opts.unit,
    localTime: opts.localTime ?? localTimeDefault,
  });
  const warnings: string[] = [];
  const doc = workoutsToDocument(reading.workouts, reading.groups, now, warnings);
  if (layout.source === 'fitnotes') warnings.push('FitNotes speichert keine Uhrzeit: jedes Training beginnt um 12:00');
  return {
    source: layout.source,
    doc,
    warnings,
    skipped: reading.skipped,
    kinds: reading.kinds,
    mapNames: true,
    unitUnknown: reading.unitUnknown,
  };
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
