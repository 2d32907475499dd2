// Figures derived in the browser: session volume and length, training days
// for the calendar, weekly counts, the split over muscle groups, and the
// server's progress points as the chart takes them.
import type { ExerciseProgress, ExerciseStats, MuscleGroup, Session } from '../api/types';
import { MUSCLE_GROUPS } from '../api/types';
import { localDayKey, parseApiTime } from './format';
import { isWarmup } from './warmup';

/** Weight × reps over the working sets: warm-ups are left out. */
export function volumeOf(logs: readonly { weight_kg: number; reps: number; note?: string }[]): number {
  return logs.reduce((sum, l) => (isWarmup(l.note) ? sum : sum + l.weight_kg * l.reps), 0);
}

/** Milliseconds from start to end; null while the session is open. */
export function durationOf(s: Session): number | null {
  if (!s.ended_at) return null;
  return parseApiTime(s.ended_at).getTime() - parseApiTime(s.started_at).getTime();
}

/** Sessions per local calendar day ("2025-04-07" → 2). */
export function trainingDays(sessions: readonly Session[]): Map<string, number> {
  const days = new Map<string, number>();
  for (const s of sessions) {
    const k = localDayKey(parseApiTime(s.started_at));
    days.set(k, (days.get(k) ?? 0) + 1);
  }
  return days;
}

/** Monday 00:00 local time of the week that holds d. */
export function weekStart(d: Date): Date {
  const m = new Date(d.getFullYear(), d.getMonth(), d.getDate());
  const dow = (m.getDay() + 6) % 7; // Monday 0 … Sunday 6
  m.setDate(m.getDate() - dow);
  return m;
}

export interface HeatCell {
  day: string;
  date: Date;
  count: number;
  future: boolean;
}

/**
 * The calendar: `weeks` columns of seven days (Monday on top), the last
 * column being the current week.
 */
export function heatmap(days: Map<string, number>, now: Date, weeks: number): HeatCell[][] {
  const first = weekStart(now);
  first.setDate(first.getDate() - 7 * (weeks - 1));
  const today = localDayKey(now);
  const cols: HeatCell[][] = [];
  for (let w = 0; w < weeks; w++) {
    const col: HeatCell[] = [];
    for (let d = 0; d < 7; d++) {
      const date = new Date(first.getFullYear(), first.getMonth(), first.getDate() + w * 7 + d);
      const day = localDayKey(date);
      col.push({ day, date, count: days.get(day) ?? 0, future: day > today });
    }
    cols.push(col);
  }
  return cols;
}

/** Sessions in each of the last `weeks` weeks (Monday to Sunday, local), oldest first. */
export function weeklyCounts(sessions: readonly Session[], now: Date, weeks: number): { start: Date; count: number }[] {
  const current = weekStart(now);
  const out = Array.from({ length: weeks }, (_, i) => {
    const start = new Date(current.getFullYear(), current.getMonth(), current.getDate() - 7 * (weeks - 1 - i));
    return { start, count: 0 };
  });
  for (const s of sessions) {
    const ws = weekStart(parseApiTime(s.started_at)).getTime();
    const slot = out.find((o) => o.start.getTime() === ws);
    if (slot) slot.count++;
  }
  return out;
}

/** Weeks in a row, up to the current one, with at least one session (the current may still be empty). */
export function weekStreak(counts: readonly { count: number }[]): number {
  let streak = 0;
  for (let i = counts.length - 1; i >= 0; i--) {
    if (counts[i]!.count > 0) streak++;
    else if (i !== counts.length - 1) break;
  }
  return streak;
}

export interface GroupShare {
  group: MuscleGroup | null;
  sets: number;
  volumeKg: number;
}

/**
 * Sets and volume per muscle group. Exercises the catalogue no longer lists
 * (deleted) land in the row with group null.
 */
export function muscleDistribution(
  stats: readonly ExerciseStats[],
  groupOf: ReadonlyMap<number, MuscleGroup>,
): GroupShare[] {
  const rows = new Map<MuscleGroup | null, GroupShare>();
  for (const g of MUSCLE_GROUPS) rows.set(g, { group: g, sets: 0, volumeKg: 0 });
  for (const s of stats) {
    const g = groupOf.get(s.exercise_id) ?? null;
    let row = rows.get(g);
    if (!row) {
      row = { group: g, sets: 0, volumeKg: 0 };
      rows.set(g, row);
    }
    row.sets += s.total_sets;
    row.volumeKg += s.total_volume_kg;
  }
  return [...rows.values()];
}

export interface SessionPoint {
  sessionId: number;
  /** Time of the session's first log of this exercise. */
  at: Date;
  topWeightKg: number;
  best1RM: number;
  volumeKg: number;
  sets: number;
}

/** The server's points of the progress route as the chart takes them, oldest first. */
export function pointsOf(progress: ExerciseProgress): SessionPoint[] {
  return progress.points.map((p) => ({
    sessionId: p.session_id,
    at: parseApiTime(p.date),
    topWeightKg: p.top_weight_kg,
    best1RM: p.best_1rm_kg,
    volumeKg: p.volume_kg,
    sets: p.sets,
  }));
}

export type ChartRange = '3m' | '1y' | 'all';

export const RANGE_LABELS: Record<ChartRange, string> = { '3m': '3 Monate', '1y': '1 Jahr', all: 'alles' };

/** The first moment a range shows, `now` counted back by 3 or 12 calendar months; null for everything. */
export function rangeStart(range: ChartRange, now: Date): Date | null {
  if (range === 'all') return null;
  const d = new Date(now);
  d.setMonth(d.getMonth() - (range === '3m' ? 3 : 12));
  return d;
}

/**
 * The UTC day (YYYY-MM-DD) from which the server's points cover a range, a day early so
 * that the local start is surely inside; undefined for everything.
 */
export function rangeFromDay(range: ChartRange, now: Date): string | undefined {
  const start = rangeStart(range, now);
  if (!start) return undefined;
  return new Date(start.getTime() - 86400000).toISOString().slice(0, 10);
}

/** Whether `a` shows more than `b`. */
export function widerRange(a: ChartRange, b: ChartRange): boolean {
  const order: ChartRange[] = ['3m', '1y', 'all'];
  return order.indexOf(a) > order.indexOf(b);
}

export function pointsInRange<T extends { at: Date }>(points: readonly T[], range: ChartRange, now: Date): T[] {
  const start = rangeStart(range, now);
  return start ? points.filter((p) => p.at >= start) : [...points];
}

/** The smallest range that still shows two sessions, so that the first look has a line. */
export function defaultRange(points: readonly { at: Date }[], now: Date): ChartRange {
  for (const r of ['3m', '1y'] as const) if (pointsInRange(points, r, now).length >= 2) return r;
  return 'all';
}

/**
 * The axis label template for ticks spanning `fromSec` to `toSec`: times
 * within two days, days within a few months (with the year once the ticks
 * cross one, so "01.01." never stands twice), months and years beyond.
 */
export function axisTemplate(fromSec: number, toSec: number): string {
  const span = toSec - fromSec;
  if (span < 2 * 86400) return '{HH}:{mm}';
  if (span > 200 * 86400) return '{MM}/{YYYY}';
  const y0 = new Date(fromSec * 1000).getFullYear();
  const y1 = new Date(toSec * 1000).getFullYear();
  return y0 === y1 ? '{DD}.{MM}.' : '{DD}.{MM}.{YY}';
}
