// German number, date and duration texts, and reading the user's input.
// Weights are stored in kg; every weight text here follows the unit setting
// of the device (kg or lb, lib/units.ts).
import { currentUnit, fromUnit, toUnit, volumeInUnit } from './units';

const kgFmt = new Intl.NumberFormat('de-DE', { maximumFractionDigits: 2 });
const inputFmt = new Intl.NumberFormat('de-DE', { maximumFractionDigits: 3, useGrouping: false });
const volFmt = new Intl.NumberFormat('de-DE', { maximumFractionDigits: 0 });

/** A plain figure with up to two decimals: 82.5 → "82,5"; 1000 → "1.000". */
export function formatNumber(n: number): string {
  return kgFmt.format(n);
}

/** A stored weight as a figure in the unit shown: 82.5 → "82,5" (kg) or "181,9" (lb). */
export function formatKg(kg: number): string {
  return kgFmt.format(toUnit(kg));
}

/** "kg" or "lb", as set on this device. */
export function unitLabel(): string {
  return currentUnit();
}

/** A stored weight with its unit: "82,5 kg", "185 lb". */
export function formatWeight(kg: number): string {
  return `${formatKg(kg)} ${unitLabel()}`;
}

/** A stored weight as the text of an input field in the unit shown. */
export function inputWeight(kg: number): string {
  return inputFmt.format(toUnit(kg));
}

/** A weight typed in the unit shown, as stored kilograms (to 0,01 kg); null when unreadable. */
export function readWeight(text: string): number | null {
  const n = parseDecimal(text);
  return n === null ? null : fromUnit(n);
}

/** The text for an input field: no thousands dot, since "1.000" would read back as 1. */
export function formatInput(n: number): string {
  return inputFmt.format(n);
}

/** Volumes (stored kg) are shown in whole units: 12345.5 → "12.346". */
export function formatVolume(kg: number): string {
  return volFmt.format(volumeInUnit(kg));
}

/** A volume with its unit: "12.346 kg". */
export function volumeText(kg: number): string {
  return `${formatVolume(kg)} ${unitLabel()}`;
}

/** Counts with the thousands dot: 5000 → "5.000". */
export function formatCount(n: number): string {
  return volFmt.format(n);
}

/** "80 kg × 8", "175 lb × 8" */
export function formatSet(weightKg: number, reps: number): string {
  return `${formatWeight(weightKg)} × ${reps}`;
}

/**
 * Reads a decimal number typed on a German or English keyboard: "82,5",
 * "82.5", " 80 ". A thousands separator is not accepted ("1.000,5" is null),
 * nor anything but digits and one separator. Empty input is null.
 */
export function parseDecimal(text: string): number | null {
  const t = text.trim().replace(/\s+/g, '');
  if (!/^\d+(?:[.,]\d*)?$|^[.,]\d+$/.test(t)) return null;
  const n = Number(t.replace(',', '.'));
  return Number.isFinite(n) ? n : null;
}

/** Whole, non-negative numbers only ("8"); anything else is null. */
export function parseWholeNumber(text: string): number | null {
  const t = text.trim();
  if (!/^\d+$/.test(t)) return null;
  return Number(t);
}

/** RFC 3339 text from the API to a Date. */
export function parseApiTime(text: string): Date {
  return new Date(text);
}

/** The database's "YYYY-MM-DD HH:MM:SS" text, which is UTC without a zone mark. */
export function parseDbTime(text: string): Date {
  const m = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2}):(\d{2})/.exec(text);
  if (!m) return new Date(NaN);
  return new Date(Date.UTC(+m[1]!, +m[2]! - 1, +m[3]!, +m[4]!, +m[5]!, +m[6]!));
}

const dateTimeFmt = new Intl.DateTimeFormat('de-DE', {
  weekday: 'short',
  day: '2-digit',
  month: '2-digit',
  year: 'numeric',
  hour: '2-digit',
  minute: '2-digit',
});
const dateFmt = new Intl.DateTimeFormat('de-DE', { day: '2-digit', month: '2-digit', year: 'numeric' });
const timeFmt = new Intl.DateTimeFormat('de-DE', { hour: '2-digit', minute: '2-digit' });

/** Local time: "Mo., 07.04.2025, 20:30". */
export function formatDateTime(d: Date): string {
  return dateTimeFmt.format(d);
}

export function formatDate(d: Date): string {
  return dateFmt.format(d);
}

export function formatTime(d: Date): string {
  return timeFmt.format(d);
}

/** Seconds as a clock: 125 → "2:05"; negative values get a minus sign. */
export function formatClock(totalSec: number): string {
  const neg = totalSec < 0;
  const s = Math.abs(Math.round(totalSec));
  const text = `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
  return neg ? '−' + text : text;
}

/** A session's length: "48 min", "1:05 h". */
export function formatDuration(ms: number): string {
  const min = Math.max(0, Math.round(ms / 60000));
  if (min < 60) return `${min} min`;
  return `${Math.floor(min / 60)}:${String(min % 60).padStart(2, '0')} h`;
}

/** The local calendar day of a moment, "2025-04-07". */
export function localDayKey(d: Date): string {
  const y = d.getFullYear();
  const m = String(d.getMonth() + 1).padStart(2, '0');
  const day = String(d.getDate()).padStart(2, '0');
  return `${y}-${m}-${day}`;
}
