// A training started without a connection, as the import document that
// delivers it: the set and its exercises by name (the server matches them),
// the session with the device's start, each set with the time it was logged,
// and the end with its note when it was ended.
import type { DocExercise, DocLog, DocSession, Exercise, ExchangeDocument } from '../api/types';
import { utcText } from './export';
import type { OutboxItem } from './outbox-items';

/**
 * An exercise as the document names it. One deleted in the catalogue says so:
 * the import then takes the stored deleted one instead of making a new one.
 */
export function docExercise(
  e: Pick<Exercise, 'name' | 'muscle_group' | 'description' | 'weight_step_kg' | 'deleted_at'>,
): DocExercise {
  return {
    name: e.name,
    muscle_group: e.muscle_group,
    description: e.description,
    weight_step_kg: e.weight_step_kg > 0 ? e.weight_step_kg : 2.5,
    deleted: e.deleted_at !== undefined && e.deleted_at !== null,
  };
}

const nameKey = (name: string) => name.trim().toLowerCase();

/** `items` are the training's items behind its start, in send order. */
export function deliveryDocument(
  start: Extract<OutboxItem, { kind: 'start' }>,
  items: readonly OutboxItem[],
  now: Date = new Date(),
): ExchangeDocument {
  const exercises = new Map<string, DocExercise>();
  const byId = new Map<number, DocExercise>();
  for (const e of start.exercises ?? []) exercises.set(nameKey(e.name), e);
  const logs: DocLog[] = [];
  let end: Extract<OutboxItem, { kind: 'end' }> | undefined;
  for (const i of items) {
    if (i.kind === 'end') end = i;
    if ((i.kind === 'update' || i.kind === 'delete') && i.target) {
      // Made after an earlier document was refused: applied to the set it names.
      const t = i.target;
      const name = byId.get(t.exercise_id)?.name;
      let at = logs.length - 1;
      while (at >= 0 && !(logs[at]!.exercise_name === name && logs[at]!.set_number === t.set_number)) at--;
      if (at < 0) continue;
      if (i.kind === 'delete') logs.splice(at, 1);
      else logs[at] = { ...logs[at]!, ...i.body };
      continue;
    }
    if (i.kind !== 'create' || i.discarded) continue;
    const ex = i.exercise ?? byId.get(i.body.exercise_id);
    if (!ex) continue;
    byId.set(i.body.exercise_id, ex);
    if (!exercises.has(nameKey(ex.name))) exercises.set(nameKey(ex.name), ex);
    logs.push({
      exercise_name: ex.name,
      set_number: i.body.set_number,
      weight_kg: i.body.weight_kg,
      reps: i.body.reps,
      note: i.body.note,
      logged_at: utcText(new Date(i.queuedAt)),
    });
  }
  const startedAt = start.startedAt ?? start.queuedAt;
  const session: DocSession = {
    set_name: start.setName,
    started_at: utcText(new Date(startedAt)),
    note: end?.note ?? '',
    logs,
  };
  // The server keeps whole seconds: an end in the start's second is still not before it.
  if (end) session.ended_at = utcText(new Date(Math.max(end.queuedAt, startedAt)));
  const setExercises = (start.exercises ?? []).map((e) => e.name);
  return {
    format: 'ferlavo',
    version: 1,
    exported_at: utcText(now),
    exercises: [...exercises.values()],
    // A set without its exercises would be refused; the logged ones stand in.
    sets: [
      {
        name: start.setName,
        description: '',
        exercises: setExercises.length > 0 ? setExercises : [...exercises.values()].map((e) => e.name),
        deleted: false,
      },
    ],
    sessions: [session],
  };
}
