// The date and time forms the apps write, by locale and version, read as local wall-clock
// time unless the text names its zone.

export type LocalTime = (y: number, mo: number, d: number, h: number, mi: number, s: number) => Date;

export const localTimeDefault: LocalTime = (y, mo, d, h, mi, s) => new Date(y, mo - 1, d, h, mi, s);

const MONTHS = ['jan', 'feb', 'mar', 'apr', 'may', 'jun', 'jul', 'aug', 'sep', 'oct', 'nov', 'dec'];
// German month abbreviations that differ from the English ones.
const MONTHS_DE: Record<string, number> = { mär: 3, mai: 5, okt: 10, dez: 12 };

function month(name: string): number {
  const m = name.toLowerCase().replace(/\.$/, '').slice(0, 3);
  const i = MONTHS.indexOf(m);
  return i >= 0 ? i + 1 : (MONTHS_DE[m] ?? 0);
}

// The time of day, 24-hour or 12-hour; phones put a narrow no-break space (U+202F) or a
// no-break space before AM/PM.
const TIME = String.raw`(\d{1,2}):(\d{2})(?::(\d{2}))?(?:[\s\u202f\u00a0]*([AaPp])\.?[Mm]\.?)?`;
const FORMS: { re: RegExp; ymd: (m: RegExpExecArray) => [number, number, number] }[] = [
  // 2024-08-13 07:32:05, 2024-08-13T07:32, 2024-08-13 7:32:05 AM
  { re: new RegExp(String.raw`^(\d{4})-(\d{1,2})-(\d{1,2})(?:[ T,]+${TIME})?$`), ymd: (m) => [+m[1]!, +m[2]!, +m[3]!] },
  // 13.08.2024 07:32 (German)
  {
    re: new RegExp(String.raw`^(\d{1,2})\.(\d{1,2})\.(\d{4}),?(?:\s+${TIME})?$`),
    ymd: (m) => [+m[3]!, +m[2]!, +m[1]!],
  },
  // 13 Aug 2024, 07:32 (Hevy); 13. Aug. 2024 07:32
  {
    re: new RegExp(String.raw`^(\d{1,2})\.? ([A-Za-zä]{3,9})\.? (\d{4}),?(?:\s+${TIME})?$`),
    ymd: (m) => [+m[3]!, month(m[2]!), +m[1]!],
  },
  // Aug 13, 2024, 7:32 AM
  {
    re: new RegExp(String.raw`^([A-Za-z]{3,9})\.? (\d{1,2}),? (\d{4}),?(?:\s+${TIME})?$`),
    ymd: (m) => [+m[3]!, month(m[1]!), +m[2]!],
  },
];

/** The instant of a date (with an optional time of day), or undefined when it is no date. */
export function parseLocalDateTime(text: string, localTime: LocalTime): Date | undefined {
  const t = text.trim();
  // A time that names its zone needs none from the browser.
  if (/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2}(\.\d+)?)?(Z|[+-]\d{2}:?\d{2})$/i.test(t)) {
    const d = new Date(t);
    return Number.isNaN(d.getTime()) ? undefined : d;
  }
  for (const f of FORMS) {
    const m = f.re.exec(t);
    if (!m) continue;
    const [y, mo, d] = f.ymd(m);
    // The time's groups are the last four of every form.
    const [hText, miText, sText, ampm] = m.slice(-4);
    let h = hText === undefined ? 0 : +hText;
    const mi = miText === undefined ? 0 : +miText;
    const s = sText === undefined ? 0 : +sText;
    if (ampm !== undefined) {
      if (h < 1 || h > 12) return undefined;
      h = (h % 12) + (ampm.toLowerCase() === 'p' ? 12 : 0);
    }
    if (mo < 1 || mo > 12 || d < 1 || d > daysIn(y, mo) || h > 23 || mi > 59 || s > 59) return undefined;
    return localTime(y, mo, d, h, mi, s);
  }
  return undefined;
}

function daysIn(y: number, mo: number): number {
  return new Date(Date.UTC(y, mo, 0)).getUTCDate();
}

/** "1h 5m", "45m", "30s", "1:05:00", "0:45" or plain seconds; undefined when empty or unreadable. */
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
  const parts = [...t.matchAll(/(\d+)\s*(h|min|m|s)/g)];
  if (parts.length === 0) return undefined;
  return parts.reduce((sum, p) => sum + Number(p[1]) * (p[2] === 'h' ? 3600 : p[2] === 's' ? 1 : 60), 0);
}
