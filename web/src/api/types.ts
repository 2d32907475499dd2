// The API's records exactly as they travel on the wire. Times are RFC 3339
// UTC texts ("2025-04-07T18:30:05Z"), except ExerciseStats.last_trained,
// which is the database text "YYYY-MM-DD HH:MM:SS" (UTC, no zone mark).

export const MUSCLE_GROUPS = [
  'brust',
  'ruecken',
  'schultern',
  'bizeps',
  'trizeps',
  'beine',
  'bauch',
  'ganzkoerper',
  'sonstiges',
] as const;

export type MuscleGroup = (typeof MUSCLE_GROUPS)[number];

export const MUSCLE_GROUP_LABELS: Record<MuscleGroup, string> = {
  brust: 'Brust',
  ruecken: 'Rücken',
  schultern: 'Schultern',
  bizeps: 'Bizeps',
  trizeps: 'Trizeps',
  beine: 'Beine',
  bauch: 'Bauch',
  ganzkoerper: 'Ganzkörper',
  sonstiges: 'Sonstiges',
};

export interface Exercise {
  id: number;
  name: string;
  description: string;
  muscle_group: MuscleGroup;
  weight_step_kg: number;
  created_at: string;
  updated_at: string;
  deleted_at?: string;
}

export interface CreateExerciseRequest {
  name: string;
  description: string;
  muscle_group: MuscleGroup;
  weight_step_kg?: number | null;
}

export interface TrainingSet {
  id: number;
  name: string;
  exercises: Exercise[];
  created_at: string;
  deleted_at?: string;
}

export interface CreateSetRequest {
  name: string;
  exercise_ids: number[];
}

export type UpdateSetRequest = CreateSetRequest;

export interface SessionLog {
  id: number;
  session_id: number;
  exercise_id: number;
  exercise_name: string;
  set_number: number;
  weight_kg: number;
  reps: number;
  note: string;
  logged_at: string;
}

/** A set that holds a record on the progress page. */
export interface ProgressSet {
  weight_kg: number;
  reps: number;
  date: string;
  session_id: number;
}

/** One session on the progress chart, over its working sets (warm-ups left out). */
export interface ProgressPoint {
  session_id: number;
  /** The session's first working set of the exercise. */
  date: string;
  top_weight_kg: number;
  top_reps: number;
  best_weight_kg: number;
  best_reps: number;
  best_1rm_kg: number;
  volume_kg: number;
  sets: number;
}

/** GET /stats/exercises/{id}/progress: the chart, the records and the rep maxes without the single sets. */
export interface ExerciseProgress {
  exercise_id: number;
  exercise_name: string;
  /** Every logged set, warm-ups included. */
  total_sets: number;
  warmup_sets: number;
  sessions: number;
  points: ProgressPoint[];
  /** The heaviest weight for at least 1 … 12 repetitions, the first time it was lifted. */
  rep_maxes: { reps: number; best: ProgressSet | null }[];
  heaviest: ProgressSet | null;
  best_1rm: ProgressSet | null;
  best_1rm_kg: number;
  most_reps: ProgressSet | null;
  /** The session with the most volume, the first of equals. */
  best_volume: ProgressPoint | null;
}

export interface Session {
  id: number;
  set_id: number;
  set_name: string;
  started_at: string;
  ended_at?: string;
  note: string;
  /** Only in single-session answers, and absent when there are none. */
  logs?: SessionLog[];
}

export interface CreateSessionRequest {
  set_id: number;
}

export interface EndSessionRequest {
  note: string;
}

export interface CreateLogRequest {
  exercise_id: number;
  set_number: number;
  weight_kg: number;
  reps: number;
  note: string;
}

export interface UpdateLogRequest {
  weight_kg?: number;
  reps?: number;
  note?: string;
}

export interface LastLogResponse {
  weight_kg: number;
  reps: number;
}

export interface ExerciseStats {
  exercise_id: number;
  exercise_name: string;
  max_weight_kg: number;
  total_volume_kg: number;
  total_sets: number;
  last_trained: string;
}

export interface StatsOverview {
  total_sessions: number;
  total_volume_kg: number;
  sessions_this_week: number;
  exercises: ExerciseStats[];
}

export interface ErrorEnvelope {
  error: string;
}

export interface ImportCount {
  created: number;
  skipped: number;
}

/** The answer of the import: what was written and what was there already, per kind. */
export interface ImportResult {
  exercises: ImportCount;
  sets: ImportCount;
  sessions: ImportCount;
  logs: ImportCount;
  /** Per session of the document, in its order: the id it was stored under, or of the stored one it matched. */
  session_ids: number[];
}

/** GET /api/v1/version: the server's version and the database schema it runs. */
export interface VersionInfo {
  version: string;
  schema: number;
}

/**
 * The exchange document that the import route reads back (docs/ferlavo-export.schema.json):
 * catalogue, training sets and sessions, referring to each other by name.
 */
export interface DocExercise {
  name: string;
  muscle_group: MuscleGroup;
  description: string;
  weight_step_kg: number;
  deleted: boolean;
}

export interface DocSet {
  name: string;
  description: string;
  exercises: string[];
  deleted: boolean;
}

/** Written out, not derived from SessionLog: the document's format is versioned on its own. */
export interface DocLog {
  exercise_name: string;
  set_number: number;
  weight_kg: number;
  reps: number;
  note: string;
  logged_at: string;
}

export interface DocSession {
  set_name: string;
  started_at: string;
  ended_at?: string;
  note: string;
  logs: DocLog[];
}

export interface ExchangeDocument {
  format: 'ferlavo';
  version: 1;
  /** Left out of a stable export, so that equal data gives an equal file. */
  exported_at?: string;
  exercises: DocExercise[];
  sets: DocSet[];
  sessions: DocSession[];
  /** The exporting device's settings; the server's import reads past them. */
  settings?: DocSettings;
}

/** A device's settings in the exchange document, exercises and sets by name. */
export interface DocSettings {
  unit: 'kg' | 'lb';
  /** Warm-up steps: percent of the first working weight × reps. */
  warmup: { pct: number; reps: number }[];
  plans: { exercise_name: string; min: number; max: number; rule: 'double' | 'linear' }[];
  /** Each group's exercises by name, in the set's order. */
  supersets: { set_name: string; groups: string[][] }[];
}
