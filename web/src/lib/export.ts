// Export of all sessions and their logs, built in the browser from the API.
import type { Session, SessionLog } from '../api/types';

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

export function toJSON(sessions: readonly Session[], exportedAt: Date): string {
  const ordered = [...sessions].sort((a, b) => a.started_at.localeCompare(b.started_at) || a.id - b.id);
  return JSON.stringify({ exported_at: exportedAt.toISOString(), sessions: ordered }, null, 2) + '\n';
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
