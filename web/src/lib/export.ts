// Export of all sessions and their logs, built in the browser from the API.
import type {
  DocExercise,
  DocLog,
  DocSession,
  DocSet,
  DocSettings,
  ExchangeDocument,
  Exercise,
  Session,
  SessionLog,
  TrainingSet,
} from '../api/types';
import { collectSettings } from './settings';

/** Headers for a German spreadsheet; the rows follow in this order. */
export const CSV_COLUMNS = [
  'Session',
  'Set',
  'Beginn',
  'Ende',
  'Notiz Session',
  'Satz-ID',
  'Übung-ID',
  'Übung',
  'Satz',
  'Gewicht (kg)',
  'Wiederholungen',
  'Notiz Satz',
  'Zeitpunkt',
] as const;

/** RFC 4180 quoting with the semicolon as separator: fields with a semicolon, quote or line break are quoted. */
export function csvField(v: string | number | undefined): string {
  const s = v === undefined ? '' : String(v);
  return /[";\r\n]/.test(s) ? `"${s.replace(/"/g, '""')}"` : s;
}

/** 82.5 → "82,5": no thousands dot, which a spreadsheet would read as a decimal point. */
export function csvNumber(n: number): string {
  return String(n).replace('.', ',');
}

/** "2025-04-08T17:05:00Z" → "08.04.2025 19:05:00" in the given (else the browser's) time zone. */
export function csvTime(iso: string | undefined, timeZone?: string): string {
  if (!iso) return '';
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return '';
  const parts = new Intl.DateTimeFormat('de-DE', {
    timeZone,
    year: 'numeric',
    month: '2-digit',
    day: '2-digit',
    hour: '2-digit',
    minute: '2-digit',
    second: '2-digit',
    hourCycle: 'h23',
  }).formatToParts(d);
  const p = (t: Intl.DateTimeFormatPartTypes) => parts.find((x) => x.type === t)?.value ?? '';
  return `${p('day')}.${p('month')}.${p('year')} ${p('hour')}:${p('minute')}:${p('second')}`;
}

/**
 * One row per logged set (a session without logs still gets one row, so no
 * session is missing), oldest session first, logs in set order. Written for a
 * German spreadsheet: semicolons between fields, decimal commas, local time;
 * the leading byte order mark lets it see UTF-8 (umlauts).
 */
export function toCSV(sessions: readonly Session[], timeZone?: string): string {
  const lines = [CSV_COLUMNS.join(';')];
  const ordered = [...sessions].sort((a, b) => a.started_at.localeCompare(b.started_at) || a.id - b.id);
  for (const s of ordered) {
    const head = [s.id, s.set_name, csvTime(s.started_at, timeZone), csvTime(s.ended_at, timeZone), s.note];
    const logs: (SessionLog | undefined)[] = s.logs?.length ? s.logs : [undefined];
    for (const l of logs) {
      const tail = l
        ? [
            l.id,
            l.exercise_id,
            l.exercise_name,
            l.set_number,
            csvNumber(l.weight_kg),
            l.reps,
            l.note,
            csvTime(l.logged_at, timeZone),
          ]
        : ['', '', '', '', '', '', '', ''];
      lines.push([...head, ...tail].map(csvField).join(';'));
    }
  }
  return '\uFEFF' + lines.join('\r\n') + '\r\n';
}

// The exchange types live with the other API types; they are re-exported for the readers.
export type { DocExercise, DocLog, DocSession, DocSet, ExchangeDocument } from '../api/types';

const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** RFC 3339 in UTC without a fraction, as the server writes its times. */
export function utcText(d: Date): string {
  return d.toISOString().replace(/\.\d{3}Z$/, 'Z');
}

/**
 * Builds the document from what the API lists. The API lists live exercises and sets only;
 * what sessions still refer to is recovered: a deleted exercise from a set that holds it
 * (all its fields) or else from its logs (its name; muscle group "sonstiges"), a deleted set
 * from its sessions (its exercises in the order they were first logged). Everything comes in
 * a fixed order, so that equal data gives an equal document.
 */
export function toDocument(
  exercises: readonly Exercise[],
  sets: readonly TrainingSet[],
  sessions: readonly Session[],
  exportedAt: Date | null,
  settings?: DocSettings,
): ExchangeDocument {
  const docExercise = (e: Exercise, deleted: boolean): DocExercise => ({
    name: e.name,
    muscle_group: e.muscle_group,
    description: e.description,
    weight_step_kg: e.weight_step_kg,
    deleted,
  });
  const exerciseById = new Map<number, DocExercise>();
  for (const e of exercises) exerciseById.set(e.id, docExercise(e, false));
  for (const s of sets) {
    for (const e of s.exercises) if (!exerciseById.has(e.id)) exerciseById.set(e.id, docExercise(e, true));
  }
  const orderedSessions = [...sessions].sort(
    (a, b) => byText(a.started_at, b.started_at) || byText(a.set_name, b.set_name) || a.id - b.id,
  );
  for (const s of orderedSessions) {
    for (const l of s.logs ?? []) {
      if (exerciseById.has(l.exercise_id)) continue;
      exerciseById.set(l.exercise_id, {
        name: l.exercise_name,
        muscle_group: 'sonstiges',
        description: '',
        weight_step_kg: 2.5,
        deleted: true,
      });
    }
  }
  const exerciseName = (id: number, fallback: string) => exerciseById.get(id)?.name ?? fallback;

  const docSets: DocSet[] = sets.map((s) => ({
    name: s.name,
    description: '',
    exercises: s.exercises.map((e) => exerciseName(e.id, e.name)),
    deleted: false,
  }));
  const liveSets = new Set(sets.map((s) => s.id));
  const deletedSets = new Map<number, DocSet>();
  const docSessions: DocSession[] = orderedSessions.map((s) => {
    const logs = [...(s.logs ?? [])]
      .map<DocLog>((l) => ({
        exercise_name: exerciseName(l.exercise_id, l.exercise_name),
        set_number: l.set_number,
        weight_kg: l.weight_kg,
        reps: l.reps,
        note: l.note,
        logged_at: l.logged_at,
      }))
      .sort(
        (a, b) =>
          byText(a.logged_at, b.logged_at) || byText(a.exercise_name, b.exercise_name) || a.set_number - b.set_number,
      );
    if (!liveSets.has(s.set_id)) {
      let set = deletedSets.get(s.set_id);
      if (!set) {
        set = { name: s.set_name, description: '', exercises: [], deleted: true };
        deletedSets.set(s.set_id, set);
      }
      for (const l of logs) if (!set.exercises.includes(l.exercise_name)) set.exercises.push(l.exercise_name);
    }
    const out: DocSession = { set_name: s.set_name, started_at: s.started_at, note: s.note, logs };
    if (s.ended_at) out.ended_at = s.ended_at;
    return out;
  });

  const byName = <T extends { name: string; deleted: boolean }>(a: T, b: T) =>
    Number(a.deleted) - Number(b.deleted) || byText(a.name, b.name);
  return {
    format: 'ferlavo',
    version: 1,
    ...(exportedAt ? { exported_at: utcText(exportedAt) } : {}),
    exercises: [...exerciseById.values()].sort(byName),
    sets: [...docSets, ...deletedSets.values()].sort(byName),
    sessions: docSessions,
    ...(settings ? { settings } : {}),
  };
}

export function toJSON(doc: ExchangeDocument): string {
  return JSON.stringify(doc, null, 2) + '\n';
}

export interface ExportApi {
  listExercises: () => Promise<Exercise[]>;
  listSets: () => Promise<TrainingSet[]>;
  listSessions: (limit: number) => Promise<Session[]>;
  getSession: (id: number) => Promise<Session>;
}

/**
 * Everything the API holds, as one document, with this device's settings.
 * `exportedAt` null leaves the export time out: equal data, equal bytes.
 */
export async function loadDocument(api: ExportApi, exportedAt: Date | null = new Date()): Promise<ExchangeDocument> {
  const [exercises, sets, sessions] = await Promise.all([
    api.listExercises(),
    api.listSets(),
    loadAllSessions(() => api.listSessions(-1), api.getSession),
  ]);
  const named: { id: number; name: string }[] = [...exercises, ...sets.flatMap((s) => s.exercises)];
  for (const s of sessions) for (const l of s.logs ?? []) named.push({ id: l.exercise_id, name: l.exercise_name });
  return toDocument(exercises, sets, sessions, exportedAt, collectSettings(named, sets));
}

/** Loads every session with its logs, a few requests at a time. */
export async function loadAllSessions(
  list: () => Promise<Session[]>,
  get: (id: number) => Promise<Session>,
  parallel = 4,
): Promise<Session[]> {
  const heads = await list();
  const out: Session[] = new Array(heads.length);
  let next = 0;
  const worker = async () => {
    while (next < heads.length) {
      const i = next++;
      out[i] = await get(heads[i]!.id);
    }
  };
  await Promise.all(Array.from({ length: Math.min(parallel, heads.length) }, worker));
  return out;
}

export function download(filename: string, text: string, type: string): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = filename;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}
