import { describe, expect, it } from 'vitest';
import type { ExerciseProgress, ExerciseStats, MuscleGroup, Session } from '../api/types';
import {
  heatmap,
  muscleDistribution,
  axisTemplate,
  defaultRange,
  pointsInRange,
  pointsOf,
  rangeFromDay,
  rangeStart,
  widerRange,
  trainingDays,
  weeklyCounts,
  weekStreak,
} from './stats';

const session = (id: number, started: Date): Session => ({
  id,
  set_id: 1,
  set_name: 'Push',
  started_at: started.toISOString(),
  note: '',
});

describe('calendar and weeks', () => {
  // Local times: these tests hold in any time zone.
  const wed = new Date(2025, 3, 9, 18, 0); // Wednesday 9 April 2025
  const sessions = [
    session(1, new Date(2025, 3, 9, 7, 0)),
    session(2, new Date(2025, 3, 9, 19, 0)),
    session(3, new Date(2025, 3, 7, 0, 30)), // Monday, just after midnight
    session(4, new Date(2025, 3, 6, 23, 30)), // Sunday before
    session(5, new Date(2025, 2, 24, 12, 0)), // two weeks earlier
  ];

  it('counts sessions per local day', () => {
    const days = trainingDays(sessions);
    expect(days.get('2025-04-09')).toBe(2);
    expect(days.get('2025-04-07')).toBe(1);
    expect(days.get('2025-04-06')).toBe(1);
  });

  it('lays the calendar out in weeks from Monday, the current week last', () => {
    const cols = heatmap(trainingDays(sessions), wed, 3);
    expect(cols).toHaveLength(3);
    expect(cols[2]!.map((c) => c.day)[0]).toBe('2025-04-07');
    expect(cols[2]!.map((c) => c.count)).toEqual([1, 0, 2, 0, 0, 0, 0]);
    expect(cols[2]!.map((c) => c.future)).toEqual([false, false, false, true, true, true, true]);
    expect(cols[1]![6]).toMatchObject({ day: '2025-04-06', count: 1 });
    expect(cols[0]![0]!.day).toBe('2025-03-24');
  });

  it('counts weeks Monday to Sunday and the streak', () => {
    const counts = weeklyCounts(sessions, wed, 4);
    expect(counts.map((c) => c.count)).toEqual([0, 1, 1, 3]);
    expect(weekStreak(counts)).toBe(3);
    expect(weekStreak([{ count: 1 }, { count: 2 }, { count: 0 }])).toBe(2); // current week not yet trained
    expect(weekStreak([{ count: 1 }, { count: 0 }, { count: 0 }])).toBe(0);
  });
});

describe('muscleDistribution', () => {
  it('sums sets and volume per group; unknown exercises go to the null row', () => {
    const stats: ExerciseStats[] = [
      {
        exercise_id: 1,
        exercise_name: 'Bank',
        max_weight_kg: 80,
        total_volume_kg: 1000,
        total_sets: 4,
        last_trained: '',
      },
      {
        exercise_id: 2,
        exercise_name: 'Fly',
        max_weight_kg: 20,
        total_volume_kg: 300,
        total_sets: 3,
        last_trained: '',
      },
      { exercise_id: 3, exercise_name: 'Weg', max_weight_kg: 50, total_volume_kg: 50, total_sets: 1, last_trained: '' },
    ];
    const groups = new Map<number, MuscleGroup>([
      [1, 'brust'],
      [2, 'brust'],
    ]);
    const rows = muscleDistribution(stats, groups);
    expect(rows.find((r) => r.group === 'brust')).toEqual({ group: 'brust', sets: 7, volumeKg: 1300 });
    expect(rows.find((r) => r.group === 'beine')).toEqual({ group: 'beine', sets: 0, volumeKg: 0 });
    expect(rows.find((r) => r.group === null)).toEqual({ group: null, sets: 1, volumeKg: 50 });
    expect(rows).toHaveLength(10);
  });
});

describe('chart range and axis', () => {
  const now = new Date('2025-06-15T12:00:00Z');
  const p = (iso: string) => ({ at: new Date(iso) });
  const points = [
    p('2023-05-01T10:00:00Z'),
    p('2024-09-01T10:00:00Z'),
    p('2025-01-10T10:00:00Z'),
    p('2025-05-01T10:00:00Z'),
  ];

  it.each([
    { range: '3m' as const, n: 1 },
    { range: '1y' as const, n: 3 },
    { range: 'all' as const, n: 4 },
  ])('$range shows $n sessions', ({ range, n }) => {
    expect(pointsInRange(points, range, now)).toHaveLength(n);
  });

  it.each([
    { name: 'two recent sessions', pts: [p('2025-05-01T10:00:00Z'), p('2025-06-01T10:00:00Z')], want: '3m' },
    { name: 'one recent, one this year', pts: points.slice(2), want: '1y' },
    { name: 'only old ones', pts: points.slice(0, 1), want: 'all' },
  ])('default: $name → $want', ({ pts, want }) => {
    expect(defaultRange(pts, now)).toBe(want);
  });

  const sec = (iso: string) => Date.parse(iso) / 1000;
  it.each([
    { from: '2025-04-07T08:00:00Z', to: '2025-04-07T20:00:00Z', want: '{HH}:{mm}' },
    { from: '2025-03-01T10:00:00Z', to: '2025-05-30T10:00:00Z', want: '{DD}.{MM}.' },
    { from: '2024-12-01T10:00:00Z', to: '2025-02-01T10:00:00Z', want: '{DD}.{MM}.{YY}' },
    { from: '2023-01-01T10:00:00Z', to: '2025-01-01T10:00:00Z', want: '{MM}/{YYYY}' },
  ])('axis from $from to $to: $want', ({ from, to, want }) => {
    expect(axisTemplate(sec(from), sec(to))).toBe(want);
  });
});

describe('the points of the progress route', () => {
  const point = (session_id: number, date: string, volume_kg: number) => ({
    session_id,
    date,
    top_weight_kg: 100,
    top_reps: 5,
    best_weight_kg: 100,
    best_reps: 5,
    best_1rm_kg: 116.7,
    volume_kg,
    sets: 3,
  });
  const progress = (points: ExerciseProgress['points']): ExerciseProgress => ({
    exercise_id: 1,
    exercise_name: 'Bankdrücken',
    total_sets: 6,
    warmup_sets: 0,
    sessions: points.length,
    points,
    rep_maxes: [],
    heaviest: null,
    best_1rm: null,
    best_1rm_kg: 0,
    most_reps: null,
    best_volume: null,
  });

  it('become the chart points, times read as UTC', () => {
    const pts = pointsOf(progress([point(4, '2025-03-01T10:05:00Z', 1500), point(9, '2025-03-08T10:05:00Z', 1500)]));
    expect(pts.map((p) => [p.sessionId, p.at.toISOString(), p.topWeightKg, p.best1RM, p.volumeKg, p.sets])).toEqual([
      [4, '2025-03-01T10:05:00.000Z', 100, 116.7, 1500, 3],
      [9, '2025-03-08T10:05:00.000Z', 100, 116.7, 1500, 3],
    ]);
  });

  it.each(['3m', '1y'] as const)('are asked for from a UTC day at most two days before the start of %s', (range) => {
    // In any time zone: the day's UTC midnight lies before the local start, and not by more than two days.
    const now = new Date(2025, 5, 15, 12);
    const start = rangeStart(range, now)!.getTime();
    const from = Date.parse(`${rangeFromDay(range, now)!}T00:00:00Z`);
    expect(from).toBeLessThanOrEqual(start);
    expect(start - from).toBeLessThan(2 * 86400000);
  });

  it('are asked for in full for everything', () => {
    expect(rangeFromDay('all', new Date())).toBeUndefined();
  });

  it('are asked for anew only for a wider range', () => {
    expect([widerRange('1y', '3m'), widerRange('all', '1y'), widerRange('3m', '1y'), widerRange('1y', '1y')]).toEqual([
      true,
      true,
      false,
      false,
    ]);
  });
});
