import { describe, expect, it } from 'vitest';
import { deletedIds, deleteQuestion, matchesName, namedMessage, nameProblem, sameName, setsHolding } from './catalogue';
import { pickDraft, withDraft } from './drafts';

describe('matchesName', () => {
  it.each([
    { name: 'Überkopfdrücken', q: 'über', hit: true },
    { name: 'Überkopfdrücken', q: 'Über', hit: true },
    { name: 'Überkopfdrücken', q: 'UBER', hit: true },
    { name: 'Bankdrücken', q: 'DRÜCKEN', hit: true },
    { name: 'Bankdrücken', q: 'drucken', hit: true },
    { name: 'Fußheben', q: 'fuss', hit: true },
    { name: 'Fußheben', q: 'FUSS', hit: true },
    { name: 'Crème Curls', q: 'creme', hit: true },
    { name: 'Rudern am Kabel', q: 'kabel rud', hit: true },
    { name: 'Rudern am Kabel', q: '  ', hit: true },
    { name: 'Rudern am Kabel', q: 'bank', hit: false },
    { name: 'Bankdrücken', q: 'drücken bank x', hit: false },
  ])('"$q" in "$name": $hit', ({ name, q, hit }) => {
    expect(matchesName(name, q)).toBe(hit);
  });
});

describe('names', () => {
  const list = [
    { id: 1, name: 'Bankdrücken' },
    { id: 2, name: 'Rudern' },
  ];
  it.each([
    { name: 'bankdrucken', self: undefined, want: 1 },
    { name: ' Bankdrücken ', self: 1, want: undefined }, // the exercise being edited is not a twin
    { name: 'Kniebeugen', self: undefined, want: undefined },
  ])('a twin of "$name"', ({ name, self, want }) => {
    expect(sameName(list, name, self)?.id).toBe(want);
  });

  it.each([
    { name: '', bad: true },
    { name: '   ', bad: true },
    { name: 'x'.repeat(100), bad: false },
    { name: 'ü'.repeat(100), bad: false }, // characters, not bytes
    { name: 'x'.repeat(101), bad: true },
  ])('name of length $name.length refused: $bad', ({ name, bad }) => {
    expect(nameProblem(name) !== null).toBe(bad);
  });
});

describe('deleted exercises', () => {
  const sets = [
    { name: 'Ganzkörper A', exercises: [{ id: 3 }, { id: 1 }] },
    { name: 'Push', exercises: [{ id: 1 }] },
    { name: 'Pull', exercises: [{ id: 3 }] },
  ];

  it('names the sets that hold the exercise', () => {
    expect(setsHolding(sets, 3)).toEqual(['Ganzkörper A', 'Pull']);
    expect(deleteQuestion('Kreuzheben', setsHolding(sets, 3))).toBe(
      '„Kreuzheben“ löschen? Sie steht in den Sets „Ganzkörper A“, „Pull“ und wird dort als gelöscht gezeigt.',
    );
    expect(deleteQuestion('Kreuzheben', ['Pull'])).toContain('im Set „Pull“');
    expect(deleteQuestion('Seitheben', [])).toBe('„Seitheben“ löschen?');
  });

  it('finds the exercises of a set that the catalogue no longer lists', () => {
    expect([...deletedIds([{ id: 3 }, { id: 1 }, { id: 7 }], [{ id: 1 }])]).toEqual([3, 7]);
  });

  it.each([
    { msg: 'Übung 3 existiert nicht', want: '„Kreuzheben“ ist gelöscht' },
    { msg: 'Übung 99 existiert nicht', want: 'Die Übung existiert nicht mehr' },
    {
      msg: 'UNIQUE_VIOLATION: Satz 2 für diese Übung existiert bereits',
      want: 'UNIQUE_VIOLATION: Satz 2 für diese Übung existiert bereits',
    },
  ])('"$msg" names the exercise', ({ msg, want }) => {
    expect(namedMessage(msg, new Map([[3, 'Kreuzheben']]))).toBe(want);
  });
});

describe('drafts', () => {
  const d = (setNumber: number, weight = '80') => ({ setNumber, weight, reps: '8', note: '' });

  it('keeps a draft only for its set number', () => {
    const all = withDraft({}, 9, 1, d(2));
    expect(pickDraft(all, 9, 1, 2)).toEqual(d(2));
    expect(pickDraft(all, 9, 1, 3)).toBeNull(); // set 2 was logged since
    expect(pickDraft(all, 9, 2, 2)).toBeNull();
  });

  it('drops drafts of other sessions and removes with null', () => {
    let all = withDraft({}, 8, 1, d(1));
    all = withDraft(all, 9, 1, d(1, '70'));
    all = withDraft(all, 9, 2, d(1, '20'));
    expect(Object.keys(all).sort()).toEqual(['9:1', '9:2']);
    all = withDraft(all, 9, 1, null);
    expect(Object.keys(all)).toEqual(['9:2']);
  });
});
