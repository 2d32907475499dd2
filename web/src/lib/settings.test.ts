import { afterEach, describe, expect, it } from 'vitest';
import { planStore, savePlan } from './progression';
import { applySettings, collectSettings } from './settings';
import { saveSupersets, supersetStore } from './supersets';
import { currentUnit, setUnit } from './units';
import { loadRamp, saveRamp } from './warmup';

afterEach(() => {
  setUnit('kg');
  saveRamp(null);
  for (const id of Object.keys(planStore.get())) savePlan(Number(id), null);
  for (const id of Object.keys(supersetStore.get())) saveSupersets(Number(id), []);
});

describe('the settings in the export', () => {
  const here = [
    { id: 1, name: 'Bankdrücken' },
    { id: 2, name: 'Schulterdrücken' },
    { id: 3, name: 'Dips' },
  ];
  const sets = [{ id: 7, name: 'Push' }];

  it('name exercises and sets, in a fixed order, and leave out what is no longer known', () => {
    const s = collectSettings(here, sets, {
      unit: 'lb',
      warmup: [{ pct: 50, reps: 5 }],
      plans: {
        '3': { min: 8, max: 12, rule: 'double' },
        '1': { min: 5, max: 5, rule: 'linear' },
        '99': { min: 5, max: 5, rule: 'linear' },
      },
      supersets: { '7': [[2, 3, 99]], '8': [[1, 2]] },
    });
    expect(s).toEqual({
      unit: 'lb',
      warmup: [{ pct: 50, reps: 5 }],
      plans: [
        { exercise_name: 'Bankdrücken', min: 5, max: 5, rule: 'linear' },
        { exercise_name: 'Dips', min: 8, max: 12, rule: 'double' },
      ],
      supersets: [{ set_name: 'Push', groups: [['Schulterdrücken', 'Dips']] }],
    });
  });

  it('are taken over on another device by name, whatever its ids', () => {
    // The other device: the same names, other ids, other case.
    const there = [
      { id: 11, name: 'dips' },
      { id: 12, name: 'Bankdrücken' },
      { id: 13, name: 'Schulterdrücken ' },
    ];
    applySettings(
      {
        unit: 'lb',
        warmup: [{ pct: 45, reps: 6 }],
        plans: [
          { exercise_name: 'Dips', min: 8, max: 12, rule: 'double' },
          { exercise_name: 'Unbekannt', min: 8, max: 12, rule: 'double' },
          { exercise_name: 'Bankdrücken', min: 12, max: 8, rule: 'double' },
        ],
        supersets: [{ set_name: 'PUSH', groups: [['Schulterdrücken', 'Dips']] }],
      },
      there,
      [{ id: 21, name: 'Push' }],
    );
    expect(currentUnit()).toBe('lb');
    expect(loadRamp()).toEqual([{ pct: 45, reps: 6 }]);
    expect(planStore.get()).toEqual({ '11': { min: 8, max: 12, rule: 'double' } });
    expect(supersetStore.get()).toEqual({ '21': [[13, 11]] });
  });
});
