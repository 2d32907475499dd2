// The preview of a read file: what it holds, the kinds of sets and what becomes of them,
// and the lines that could not be read.
import type { Exercise } from '../../api/types';
import type { ExchangeDocument } from '../../lib/export';
import { formatDate } from '../../lib/format';
import { summarize, type KindCounts, type ParsedFile } from '../../lib/import';

const SOURCE_LABELS = {
  ferlavo: 'Ferlavo-Export',
  strong: 'Strong (CSV)',
  hevy: 'Hevy (CSV)',
  fitnotes: 'FitNotes (CSV)',
} as const;

/** Lines listed at most; a file with more names how many are left. */
const SHOWN_LINES = 50;

export const fmtCount = (n: number) => n.toLocaleString('de-DE');
const counted = (n: number, one: string, many: string) => `${fmtCount(n)} ${n === 1 ? one : many}`;
const fmtDate = (d: Date | undefined) => (d ? formatDate(d) : '–');

export const skipLabel = (n: number) => `${counted(n, 'Zeile', 'Zeilen')} überspringen und importieren`;

/** What the preview says about the kinds of sets: one sentence per kind found. */
export function kindSentences(k: KindCounts, numbered: boolean): string[] {
  const out = [
    `${counted(k.working, 'Arbeitssatz', 'Arbeitssätze')}, ${counted(k.warmup, 'Aufwärmsatz', 'Aufwärmsätze')}.`,
  ];
  if (k.warmup > 0) {
    // A CSV file's warm-ups get their numbers here; a Ferlavo file keeps its own.
    out.push(
      numbered
        ? 'Aufwärmsätze behalten die Notiz „Aufwärmsatz“ und die Nummern nach den Arbeitssätzen; sie zählen nicht für Rekorde, e1RM, Vorschlag und Volumen.'
        : 'Aufwärmsätze (Notiz „Aufwärmsatz“) zählen nicht für Rekorde, e1RM, Vorschlag und Volumen.',
    );
  }
  const noted = [
    k.failure > 0 ? `${counted(k.failure, 'Satz', 'Sätze')} bis Versagen („bis Versagen“)` : '',
    k.drop > 0 ? `${counted(k.drop, 'Dropsatz', 'Dropsätze')} („Dropsatz“)` : '',
    k.rpe > 0 ? `${counted(k.rpe, 'Satz', 'Sätze')} mit RPE („RPE 8“)` : '',
  ].filter((p) => p !== '');
  if (noted.length > 0) out.push(`${noted.join(', ')}: als Arbeitssätze importiert, vermerkt in der Notiz des Satzes.`);
  if (k.pounds > 0) {
    out.push(
      `${counted(k.pounds, 'Satz', 'Sätze')} in lbs, auf 0,01 kg genau in kg umgerechnet; beim Training wird auf die Gewichtsstufe der Übung gerundet vorgeschlagen.`,
    );
  }
  return out;
}

interface Props {
  parsed: ParsedFile;
  doc: ExchangeDocument;
  catalogue: readonly Exercise[];
  fileName: string;
}

export function Preview({ parsed, doc, catalogue, fileName }: Props) {
  const summary = summarize(doc, catalogue);
  const { skipped } = parsed;
  return (
    <>
      <h3>Vorschau: {fileName}</h3>
      <p class="small">
        {SOURCE_LABELS[parsed.source]} · {counted(summary.sessions, 'Training', 'Trainings')} mit{' '}
        {counted(summary.logs, 'Satz', 'Sätzen')} · {counted(summary.sets, 'Set', 'Sets')} ·{' '}
        {counted(summary.exercises, 'Übung', 'Übungen')} · {fmtDate(summary.from)} bis {fmtDate(summary.to)}
      </p>
      <ul class="small" data-testid="import-kinds">
        {kindSentences(parsed.kinds, parsed.source !== 'ferlavo').map((k) => (
          <li key={k}>{k}</li>
        ))}
      </ul>
      {parsed.warnings.map((w) => (
        <p key={w} class="small muted">
          {w}
        </p>
      ))}
      {parsed.doc.settings && (
        <p class="small">
          Mit den Einstellungen des Geräts, das exportiert hat (Einheit, Aufwärmstufen, Pläne, Supersätze): Sie werden
          auf diesem Gerät übernommen.
        </p>
      )}
      {skipped.length > 0 && (
        <section aria-label="Nicht lesbare Zeilen">
          <p class="small">
            {counted(skipped.length, 'Zeile ist', 'Zeilen sind')} nicht lesbar und{' '}
            {skipped.length === 1 ? 'wird' : 'werden'} ganz übersprungen:
          </p>
          <ul class="small">
            {skipped.slice(0, SHOWN_LINES).map((s) => (
              <li key={s.line}>
                Zeile {s.line}: {s.reason}
              </li>
            ))}
            {skipped.length > SHOWN_LINES && <li>… und {fmtCount(skipped.length - SHOWN_LINES)} weitere</li>}
          </ul>
        </section>
      )}
    </>
  );
}
