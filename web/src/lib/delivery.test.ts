import { describe, expect, it } from 'vitest';
import type { DocExercise } from '../api/types';
import { deliveryDocument, docExercise } from './delivery';
import type { OutboxItem } from './queue';

const ex = (name: string, muscle_group: DocExercise['muscle_group'] = 'brust'): DocExercise => ({
  name,
  muscle_group,
  description: '',
  weight_step_kg: 2.5,
  deleted: false,
});
const T0 = Date.parse('2025-04-07T17:00:00Z');
const start: Extract<OutboxItem, { kind: 'start' }> = {
  key: 1,
  queuedAt: T0,
  kind: 'start',
  sessionId: -5,
  setId: 3,
  setName: 'Push',
  startedAt: T0,
  exercises: [ex('Bankdrücken'), ex('Dips', 'trizeps')],
};
const log = (key: number, name: string, n: number, atMin: number, exercise?: DocExercise): OutboxItem => ({
  key,
  queuedAt: T0 + atMin * 60_000,
  kind: 'create',
  sessionId: -5,
  body: { exercise_id: key, set_number: n, weight_kg: 80, reps: 8, note: '' },
  exercise: exercise ?? ex(name),
});

describe('deliveryDocument', () => {
  it('names the set and every exercise, and gives each set the time it was logged', () => {
    const doc = deliveryDocument(
      start,
      [
        log(2, 'Bankdrücken', 1, 3),
        // Added during the training: in the document beside the set's exercises.
        log(3, 'Kniebeuge', 1, 9, ex('Kniebeuge', 'beine')),
        { key: 4, queuedAt: T0 + 30 * 60_000, kind: 'end', sessionId: -5, note: 'gut' },
      ],
      new Date(T0 + 3600_000),
    );
    expect(doc.exercises.map((e) => `${e.name}/${e.muscle_group}`)).toEqual([
      'Bankdrücken/brust',
      'Dips/trizeps',
      'Kniebeuge/beine',
    ]);
    expect(doc.sets).toEqual([{ name: 'Push', description: '', exercises: ['Bankdrücken', 'Dips'], deleted: false }]);
    expect(doc.sessions).toEqual([
      {
        set_name: 'Push',
        started_at: '2025-04-07T17:00:00Z',
        ended_at: '2025-04-07T17:30:00Z',
        note: 'gut',
        logs: [
          {
            exercise_name: 'Bankdrücken',
            set_number: 1,
            weight_kg: 80,
            reps: 8,
            note: '',
            logged_at: '2025-04-07T17:03:00Z',
          },
          {
            exercise_name: 'Kniebeuge',
            set_number: 1,
            weight_kg: 80,
            reps: 8,
            note: '',
            logged_at: '2025-04-07T17:09:00Z',
          },
        ],
      },
    ]);
  });

  it('an open training has no end; an end in the start second is not before the start', () => {
    expect(deliveryDocument(start, []).sessions[0]!.ended_at).toBeUndefined();
    const early = deliveryDocument(start, [{ key: 4, queuedAt: T0 - 500, kind: 'end', sessionId: -5, note: '' }]);
    expect(early.sessions[0]!.ended_at).toBe('2025-04-07T17:00:00Z');
  });

  it('changes by exercise and number, made after a refused document, are in the next one', () => {
    const doc = deliveryDocument(start, [
      log(2, 'Bankdrücken', 1, 3),
      log(2, 'Bankdrücken', 2, 6),
      {
        key: 5,
        queuedAt: 0,
        kind: 'update',
        sessionId: -5,
        logId: 0,
        body: { weight_kg: 85, reps: 5, note: 'schwer' },
        target: { exercise_id: 2, set_number: 1 },
      },
      { key: 6, queuedAt: 0, kind: 'delete', sessionId: -5, logId: 0, target: { exercise_id: 2, set_number: 2 } },
    ]);
    expect(doc.sessions[0]!.logs.map((l) => [l.set_number, l.weight_kg, l.reps, l.note])).toEqual([
      [1, 85, 5, 'schwer'],
    ]);
  });

  it('a set kept without its exercises hangs on the logged ones, which the import needs', () => {
    const doc = deliveryDocument({ ...start, exercises: [] }, [log(2, 'Bankdrücken', 1, 3)]);
    expect(doc.sets[0]!.exercises).toEqual(['Bankdrücken']);
  });

  it('an exercise deleted in the catalogue is named deleted, so the stored one is taken', () => {
    const e = { name: 'Alt', muscle_group: 'sonstiges' as const, description: '', weight_step_kg: 0 };
    expect(docExercise({ ...e, deleted_at: '2025-01-01T00:00:00Z' })).toMatchObject({
      deleted: true,
      weight_step_kg: 2.5,
    });
    expect(docExercise(e).deleted).toBe(false);
  });
});
