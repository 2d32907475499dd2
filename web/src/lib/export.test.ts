import { describe, expect, it } from 'vitest';
import type { Session } from '../api/types';
import { csvField, loadAllSessions, toCSV, toJSON } from './export';

const sessions: Session[] = [
  {
    id: 2,
    set_id: 1,
    set_name: 'Push, schwer',
    started_at: '2025-04-08T17:00:00Z',
    ended_at: '2025-04-08T18:00:00Z',
    note: 'gut "drauf"\nzweite Zeile',
    logs: [
      {
        id: 5,
        session_id: 2,
        exercise_id: 3,
        exercise_name: 'Bankdrücken',
        set_number: 1,
        weight_kg: 82.5,
        reps: 8,
        note: '',
        logged_at: '2025-04-08T17:05:00Z',
      },
      {
        id: 6,
        session_id: 2,
        exercise_id: 3,
        exercise_name: 'Bankdrücken',
        set_number: 2,
        weight_kg: 82.5,
        reps: 7,
        note: 'a;b',
        logged_at: '2025-04-08T17:08:00Z',
      },
    ],
  },
  { id: 1, set_id: 1, set_name: 'Push', started_at: '2025-04-07T17:00:00Z', note: '' },
];

describe('toCSV', () => {
  it('writes one row per log, oldest session first, quoted where needed', () => {
    const csv = toCSV(sessions);
    expect(csv.startsWith('\uFEFF')).toBe(true);
    const lines = csv.slice(1).split('\r\n');
    expect(lines[0]).toBe(
      'session_id,set_name,started_at,ended_at,session_note,log_id,exercise_id,exercise_name,set_number,weight_kg,reps,log_note,logged_at',
    );
    expect(lines[1]).toBe('1,Push,2025-04-07T17:00:00Z,,,,,,,,,,');
    expect(lines[2]).toBe(
      '2,"Push, schwer",2025-04-08T17:00:00Z,2025-04-08T18:00:00Z,"gut ""drauf""\nzweite Zeile",5,3,Bankdrücken,1,82.5,8,,2025-04-08T17:05:00Z',
    );
    expect(lines[3]).toContain(',82.5,7,"a;b",');
    expect(lines[3]!.split('zweite Zeile"')[1]).toBe(',6,3,Bankdrücken,2,82.5,7,"a;b",2025-04-08T17:08:00Z');
    expect(lines.at(-1)).toBe('');
  });

  it.each([
    ['plain', 'plain'],
    ['a,b', '"a,b"'],
    ['say "hi"', '"say ""hi"""'],
    ['x\ry', '"x\ry"'],
    ['', ''],
  ])('field %j', (v, want) => {
    expect(csvField(v)).toBe(want);
  });
});

describe('toJSON', () => {
  it('keeps the records as the API gave them, oldest first', () => {
    const parsed = JSON.parse(toJSON(sessions, new Date('2025-04-09T10:00:00Z')));
    expect(parsed.exported_at).toBe('2025-04-09T10:00:00.000Z');
    expect(parsed.sessions.map((s: Session) => s.id)).toEqual([1, 2]);
    expect(parsed.sessions[1].logs[0].weight_kg).toBe(82.5);
  });
});

describe('loadAllSessions', () => {
  it('fetches every session once and keeps the list order', async () => {
    const asked: number[] = [];
    const all = await loadAllSessions(
      async () => [5, 4, 3, 2, 1].map((id) => ({ ...sessions[1]!, id })),
      async (id) => {
        asked.push(id);
        for (let i = 0; i < (id % 2) * 3; i++) await Promise.resolve(); // odd ids finish later
        return { ...sessions[1]!, id, note: `n${id}` };
      },
      2,
    );
    expect(all.map((s) => s.note)).toEqual(['n5', 'n4', 'n3', 'n2', 'n1']);
    expect(asked.sort()).toEqual([1, 2, 3, 4, 5]);
  });
});
