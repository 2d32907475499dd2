// CSV as the apps write it: "," or ";" (European locales) or tab, quoted fields that may
// hold separators, doubled quotes and line breaks, a byte order mark, CRLF or LF.

export type Delimiter = ',' | ';' | '\t';

export interface CsvRecord {
  fields: string[];
  /** The file line (1-based) on which the record starts. */
  line: number;
}

/** A record that could not be read as one; the rest of the file is read on. */
export interface BrokenLine {
  line: number;
  reason: string;
}

export interface CsvTable {
  header: string[];
  records: CsvRecord[];
  broken: BrokenLine[];
}

/** The separator of the header line: the one it holds most of. */
export function detectDelimiter(text: string): Delimiter {
  const head = text.slice(0, text.search(/\r?\n|$/));
  const count = (c: string) => head.split(c).length - 1;
  const best = ([',', ';', '\t'] as const).reduce((a, b) => (count(b) > count(a) ? b : a));
  return best;
}

interface Scan {
  fields: string[];
  /** Index just after the record's line break (or the end of the text). */
  next: number;
  /** Line breaks inside quotes that the record spans. */
  innerLines: number;
  /** A quote still open at the end of the text. */
  open: boolean;
}

const QUOTE = 34;
const QUOTE_NONE = -1;

/** Index of the first line break, `a` or `b` (char codes) from `from`, or the text's end. */
function runEnd(text: string, from: number, a: number, b: number): number {
  let j = from;
  for (; j < text.length; j++) {
    const d = text.charCodeAt(j);
    if (d === a || d === b || d === 10 || d === 13) break;
  }
  return j;
}

/** One record from `at`; `stopAt` cuts it short at a line break inside quotes. */
function scanRecord(text: string, at: number, delimiter: Delimiter, stopAt?: (lineStart: number) => boolean): Scan {
  const fields: string[] = [];
  const delimiterCode = delimiter.charCodeAt(0);
  let field = '';
  let quoted = false;
  let innerLines = 0;
  let i = at;
  const done = (next: number, open: boolean): Scan => ({ fields: [...fields, field], next, innerLines, open });
  while (i < text.length) {
    const c = text[i]!;
    if (c === '\n' || c === '\r') {
      const after = c === '\r' && text[i + 1] === '\n' ? i + 2 : i + 1;
      if (!quoted) return done(after, false);
      if (stopAt?.(after)) return done(after, true);
      innerLines++;
      field += '\n';
      i = after;
    } else if (quoted && c === '"') {
      // A doubled quote stands for one; a single one closes the field's quotes.
      const doubled = text[i + 1] === '"';
      if (doubled) field += '"';
      else quoted = false;
      i += doubled ? 2 : 1;
    } else if (!quoted && c === '"' && field === '') {
      quoted = true;
      i++;
    } else if (!quoted && c === delimiter) {
      fields.push(field);
      field = '';
      i++;
    } else {
      // The run up to the next quote (inside quotes) or separator (outside), or line break, in one piece.
      const j = quoted ? runEnd(text, i + 1, QUOTE, QUOTE) : runEnd(text, i + 1, delimiterCode, QUOTE_NONE);
      field += text.slice(i, j);
      i = j;
    }
  }
  return done(i, quoted);
}

/** The first record's fields: the header, read without the rest of the file. */
export function readHeader(text: string, delimiter: Delimiter): string[] {
  if (text.startsWith('\uFEFF')) text = text.slice(1);
  for (let i = 0; i < text.length;) {
    const r = scanRecord(text, i, delimiter);
    if (!blank(r.fields)) return r.fields;
    i = r.next;
  }
  return [];
}

const blank = (fields: string[]) => fields.length === 1 && fields[0] === '';

/**
 * The header and the records after it. A quote that is never closed would swallow the rest
 * of the file into one field: inside quotes, a line that reads on its own as a whole record
 * of the header's width and starts like a record (`startsRecord`, given its first field)
 * ends the broken record, which is reported, and reading goes on from there.
 */
export function readCSV(
  text: string,
  delimiter: Delimiter,
  startsRecord: (firstField: string) => boolean = () => true,
): CsvTable {
  if (text.startsWith('\uFEFF')) text = text.slice(1);
  let i = 0;
  let line = 1;
  let header: string[] | undefined;
  const records: CsvRecord[] = [];
  const broken: BrokenLine[] = [];
  while (i < text.length) {
    const width = header?.length;
    const stopAt =
      width === undefined
        ? undefined
        : (start: number) => {
            // Only the one line is read, so that a broken file costs no more than a sound one.
            const end = text.indexOf('\n', start);
            const probe = scanRecord(text.slice(start, end < 0 ? text.length : end).replace(/\r$/, ''), 0, delimiter);
            return (
              !probe.open &&
              probe.innerLines === 0 &&
              probe.fields.length === width &&
              startsRecord(probe.fields[0]!.trim())
            );
          };
    const r = scanRecord(text, i, delimiter, stopAt);
    const start = line;
    line += r.innerLines + 1;
    i = r.next;
    if (r.open) {
      broken.push({ line: start, reason: 'Anführungszeichen nicht geschlossen' });
      continue;
    }
    if (blank(r.fields)) continue;
    if (!header) header = r.fields;
    else records.push({ fields: r.fields, line: start });
  }
  return { header: header ?? [], records, broken };
}
