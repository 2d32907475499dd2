import { describe, expect, it } from 'vitest';
import type { Session, SessionLog } from '../api/types';
import { localSource, previousOfSet, sessionSummary, setChange } from './summary';

let nextId = 1;
const l = (
  session_id: number,
  exercise_id: number,
  set_number: number,
  weight_kg: number,
  reps: number,
  at: string,
  note = '',
): SessionLog => ({
  id: nextId++,
  session_id,
  exercise_id,
  exercise_name: exercise_id === 1 ? 'Bankdrücken' : exercise_id === 2 ? 'Rudern' : 'Dips',
  set_number,
  weight_kg,
  reps,
  note,
  logged_at: at,
});
const W = 'Aufwärmsatz';

const last: Session = {
  id: 5,
  set_id: 1,
  set_name: 'Push',
  started_at: '2025-03-01T10:00:00Z',
  ended_at: '2025-03-01T11:00:00Z',
  note: '',
  logs: [
    l(5, 1, 1, 80, 8, '2025-03-01T10:05:00Z'),
    l(5, 1, 2, 80, 8, '2025-03-01T10:08:00Z'),
    l(5, 2, 1, 60, 10, '2025-03-01T10:20:00Z'),
  ],
};
const today: Session = {
  id: 8,
  set_id: 1,
  set_name: 'Push',
  started_at: '2025-03-04T10:00:00Z',
  ended_at: '2025-03-04T10:50:00Z',
  note: '',
  logs: [
    l(8, 1, 1, 40, 8, '2025-03-04T10:02:00Z', W),
    l(8, 1, 2, 82.5, 8, '2025-03-04T10:05:00Z'),
    l(8, 1, 3, 82.5, 7, '2025-03-04T10:08:00Z'),
    l(8, 2, 1, 55, 10, '2025-03-04T10:20:00Z'),
    l(8, 3, 1, 0, 12, '2025-03-04T10:30:00Z'),
  ],
};

describe('sessionSummary', () => {
  const histories = new Map([
    [1, [...today.logs!.filter((x) => x.exercise_id === 1), ...last.logs!.filter((x) => x.exercise_id === 1)]],
    [2, [...today.logs!.filter((x) => x.exercise_id === 2), ...last.logs!.filter((x) => x.exercise_id === 2)]],
    [3, today.logs!.filter((x) => x.exercise_id === 3)],
  ]);
  const sum = sessionSummary(today, last, histories);

  it('counts working sets and their volume against last time, warm-ups left out', () => {
    expect(sum.figures).toEqual({ durationMs: 50 * 60_000, sets: 4, volumeKg: 82.5 * 15 + 550 });
    expect(sum.previous).toMatchObject({ sessionId: 5, durationMs: 60 * 60_000, sets: 3, volumeKg: 1880 });
  });

  it('lists the records it set against what came before it', () => {
    expect(sum.records).toEqual([
      { exerciseName: 'Bankdrücken', weight_kg: 82.5, reps: 8, kinds: ['weight', 'e1rm', 'setVolume'] },
    ]);
  });

  it('tells which exercises went up or down, and which are new in the set', () => {
    expect(sum.changes.map((c) => [c.name, c.direction, c.measure])).toEqual([
      ['Bankdrücken', 'up', '1RM'],
      ['Rudern', 'down', '1RM'],
      ['Dips', 'new', 'Volumen'],
    ]);
  });

  it('finds the last ended session of the same set before this one', () => {
    const heads: Session[] = [
      { ...today, logs: [] },
      { ...last, id: 9, started_at: '2025-03-05T10:00:00Z' }, // later
      { ...last, id: 4, started_at: '2025-02-20T10:00:00Z' }, // older
      { ...last, id: 6, set_id: 2, started_at: '2025-03-02T10:00:00Z' }, // another set
      { ...last, id: 7, started_at: '2025-03-03T10:00:00Z', ended_at: undefined }, // still open
      { ...last, logs: [] },
    ];
    expect(previousOfSet(heads, today)?.id).toBe(5);
    expect(previousOfSet([today], today)).toBeNull();
  });
});

describe('setChange', () => {
  const logs = (...ids: number[]) => ids.map((exercise_id) => ({ exercise_id }));
  it.each([
    { name: 'as the set', set: [1, 2], trained: [1, 2, 1], want: null },
    { name: 'an exercise added', set: [1, 2], trained: [1, 3, 2], want: { added: [3], leftOut: [], next: [1, 2, 3] } },
    { name: 'one left out', set: [1, 2, 3], trained: [3, 1], want: { added: [], leftOut: [2], next: [1, 3] } },
    { name: 'swapped', set: [1, 2], trained: [1, 4], want: { added: [4], leftOut: [2], next: [1, 4] } },
    { name: 'nothing trained is no reason to empty the set', set: [1, 2], trained: [], want: null },
  ])('$name', ({ set, trained, want }) => {
    expect(setChange(set, logs(...trained))).toEqual(want);
  });
});

describe('localSource', () => {
  it('finds last time in the saved histories when the server is away', () => {
    const heads: Session[] = [
      { ...last, logs: undefined },
      { ...last, id: 4, started_at: '2025-02-20T10:00:00Z' },
    ];
    const histories = new Map([
      [1, last.logs!.filter((x) => x.exercise_id === 1)],
      [2, last.logs!.filter((x) => x.exercise_id === 2)],
    ]);
    const src = localSource({ ...today, id: -1, logs: [] }, today.logs!, histories, heads);
    expect(src.previous?.id).toBe(5);
    expect(src.previous?.logs?.map((l) => l.id).sort()).toEqual(last.logs!.map((l) => l.id).sort());
    const sum = sessionSummary(src.session, src.previous, src.histories);
    expect(sum.previous?.sets).toBe(3);
    expect(sum.records.map((r) => [r.exerciseName, r.weight_kg])).toEqual([['Bankdrücken', 82.5]]);
  });
});
