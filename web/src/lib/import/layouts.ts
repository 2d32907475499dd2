// The column table of each app's CSV export: which header names carry which value, in the
// variants the apps' versions and locales write. The one reader in read.ts walks them.
import type { MuscleGroup } from '../../api/types';

export type CsvSource = 'strong' | 'hevy' | 'fitnotes';

/** What a set was in the app; all but warm-ups are working sets. */
export type SetKind = 'working' | 'warmup' | 'failure' | 'drop';

export type Field =
  | 'start'
  | 'end'
  | 'duration'
  | 'title'
  | 'workoutNote'
  | 'exercise'
  | 'category'
  | 'kind'
  | 'weightUnit'
  | 'reps'
  | 'rpe'
  | 'distance'
  | 'distanceUnit'
  | 'seconds'
  | 'time'
  | 'note'
  | 'exerciseNote';

export interface Layout {
  source: CsvSource;
  /** Header names (lower case) that tell the layout apart: every one must be there. */
  detect: string[];
  /** Each value's header names, lower case, the first one present wins. */
  columns: Partial<Record<Field, string[]>>;
  /** Weight columns with the unit they are in; undefined: the unit column or the lifter says. */
  weights: [column: string, unit: 'kg' | 'lbs' | undefined][];
  /** Distance columns with their unit; undefined: the distance unit column says. */
  distances: [column: string, unit: string | undefined][];
  /** The set kind of a row's kind column; 'skip' for rows that are no set (a rest timer). */
  kind: (text: string) => SetKind | 'skip';
  /** The workout a row belongs to; rows with one key are one session. */
  workout: (start: string, title: string) => string;
  /** Title of workouts the file does not name. */
  defaultTitle: string;
  /** Hour of day for a start that carries only a date. */
  dateOnlyHour: number;
}

/** Weight columns that name their unit, or a plain one whose unit is said elsewhere. */
const UNIT_IN_NAME: Layout['weights'] = [
  ['weight (kg)', 'kg'],
  ['weight (kgs)', 'kg'],
  ['weight (lbs)', 'lbs'],
  ['weight (lb)', 'lbs'],
  ['weight', undefined],
];

export const LAYOUTS: readonly Layout[] = [
  {
    // Strong: one row per set; "Set Order" is the set number, W (warm-up), D (drop set),
    // F (failure) or "Rest Timer". Older versions write ";" and a "Weight Unit" column, newer
    // ones "," with "Duration" and the unit in the app's setting.
    source: 'strong',
    detect: ['date', 'exercise name'],
    columns: {
      start: ['date'],
      duration: ['workout duration', 'duration'],
      title: ['workout name'],
      workoutNote: ['workout notes'],
      exercise: ['exercise name'],
      kind: ['set order'],
      weightUnit: ['weight unit'],
      reps: ['reps'],
      rpe: ['rpe'],
      distanceUnit: ['distance unit'],
      seconds: ['seconds'],
      note: ['notes'],
    },
    weights: UNIT_IN_NAME,
    distances: [
      ['distance (km)', 'km'],
      ['distance (mi)', 'mi'],
      ['distance (m)', 'm'],
      ['distance', undefined],
    ],
    kind: (t) => {
      const k = t.trim().toLowerCase();
      if (k.startsWith('rest')) return 'skip';
      if (k === 'w') return 'warmup';
      if (k === 'd') return 'drop';
      if (k === 'f') return 'failure';
      return 'working';
    },
    workout: (start, title) => start + '\n' + title,
    defaultTitle: 'Training',
    dateOnlyHour: 0,
  },
  {
    // Hevy: one row per set; "set_type" is normal, warmup, failure or dropset.
    source: 'hevy',
    detect: ['exercise_title', 'start_time'],
    columns: {
      start: ['start_time'],
      end: ['end_time'],
      title: ['title'],
      workoutNote: ['description'],
      exercise: ['exercise_title'],
      kind: ['set_type'],
      reps: ['reps'],
      rpe: ['rpe'],
      seconds: ['duration_seconds'],
      exerciseNote: ['exercise_notes'],
    },
    weights: [
      ['weight_kg', 'kg'],
      ['weight_lbs', 'lbs'],
    ],
    distances: [
      ['distance_km', 'km'],
      ['distance_miles', 'mi'],
      ['distance_meters', 'm'],
    ],
    kind: (t) => {
      const k = t.trim().toLowerCase();
      if (k === 'warmup' || k === 'warm_up' || k === 'warm-up') return 'warmup';
      if (k === 'failure') return 'failure';
      if (k === 'dropset' || k === 'drop_set' || k === 'drop') return 'drop';
      return 'working';
    },
    workout: (start, title) => start + '\n' + title,
    defaultTitle: 'Training',
    dateOnlyHour: 0,
  },
  {
    // FitNotes: one row per set, the day without a time; "Category" is the muscle group.
    // The weight's unit is in the column name, or (newer versions) in "Weight Unit".
    source: 'fitnotes',
    detect: ['date', 'exercise', 'category'],
    columns: {
      start: ['date'],
      exercise: ['exercise'],
      category: ['category'],
      weightUnit: ['weight unit'],
      reps: ['reps'],
      distanceUnit: ['distance unit'],
      time: ['time'],
      note: ['comment'],
    },
    weights: UNIT_IN_NAME,
    distances: [['distance', undefined]],
    kind: () => 'working',
    workout: (start) => start.slice(0, 10),
    defaultTitle: 'FitNotes',
    // No time of day in the file: midday keeps the day the same in every time zone nearby.
    dateOnlyHour: 12,
  },
];

/** FitNotes' default categories as muscle groups. */
export const CATEGORY_GROUPS: Record<string, MuscleGroup> = {
  chest: 'brust',
  back: 'ruecken',
  shoulders: 'schultern',
  biceps: 'bizeps',
  triceps: 'trizeps',
  legs: 'beine',
  abs: 'bauch',
  core: 'bauch',
  cardio: 'sonstiges',
  'full body': 'ganzkoerper',
};
