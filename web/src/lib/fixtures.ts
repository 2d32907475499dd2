// The API's records as the unit tests build them: what a test does not name
// holds a plain value, so that each test shows only what it is about.
import type { Exercise, SessionLog } from '../api/types';

const CREATED = '2025-01-01T00:00:00Z';

export const exercise = (id: number, name = `Ü${id}`, patch: Partial<Exercise> = {}): Exercise => ({
  id,
  name,
  description: '',
  muscle_group: 'brust',
  weight_step_kg: 2.5,
  created_at: CREATED,
  updated_at: CREATED,
  ...patch,
});

/** A log of session 1, 50 kg × 5, named after its exercise unless said otherwise. */
export const sessionLog = (
  fields: Pick<SessionLog, 'id' | 'exercise_id' | 'set_number'> & Partial<SessionLog>,
): SessionLog => ({
  session_id: 1,
  exercise_name: `Ü${fields.exercise_id}`,
  weight_kg: 50,
  reps: 5,
  note: '',
  logged_at: '2025-02-01T10:00:00Z',
  ...fields,
});
