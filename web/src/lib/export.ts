// Export of all sessions and their logs, built in the browser from the API.
import type { Session, SessionLog } from '../api/types';

export const CSV_COLUMNS = [
  'session_id',
  'set_name',
  'started_at',
  'ended_at',
  'session_note',
  'log_id',
  'exercise_id',
  'exercise_name',
  'set_number',
  'weight_kg',
  'reps',
  'log_note',
  'logged_at',
] as const;

/** RFC 4180 quoting: fields with a comma, quote, semicolon or line break are quoted. */
export function csvField(v: string | number | undefined): string {
  const s = v === undefined ? '' : String(v);
  return /[",;\r\n]/.test(s) ? `"${s.replace(/"/g, '""')}"` : s;
}

/**
 * One row per logged set (a session without logs still gets one row, so no
 * session is missing), oldest session first, logs in set order. Numbers keep
 * the decimal point and times stay UTC, so the file reads back exactly; the
 * leading byte order mark lets spreadsheet programs see UTF-8 (umlauts).
 */
export function toCSV(sessions: readonly Session[]): string {
  const lines = [CSV_COLUMNS.join(',')];
  const ordered = [...sessions].sort((a, b) => a.started_at.localeCompare(b.started_at) || a.id - b.id);
  for (const s of ordered) {
    const head = [s.id, s.set_name, s.started_at, s.ended_at ?? '', s.note];
    const logs: (SessionLog | undefined)[] = s.logs?.length ? s.logs : [undefined];
    for (const l of logs) {
      const tail = l
        ? [l.id, l.exercise_id, l.exercise_name, l.set_number, l.weight_kg, l.reps, l.note, l.logged_at]
        : ['', '', '', '', '', '', '', ''];
      lines.push([...head, ...tail].map(csvField).join(','));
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
