// The documents the page writes (its export, and its conversion of CSV files) against the
// published schema, with a small checker for the keywords the schema uses.
import { describe, expect, it } from 'vitest';
import schema from '../../../docs/ferlavo-export.schema.json';
import type { Exercise, TrainingSet } from '../api/types';
import { toDocument } from './export';
import { applyChoices, defaultChoices, parseImportFile } from './import';
import { collectSettings } from './settings';

type Schema = Record<string, unknown>;
const defs = (schema as { $defs: Record<string, Schema> }).$defs;

function typeOf(v: unknown): string {
  if (v === null) return 'null';
  if (Array.isArray(v)) return 'array';
  if (typeof v === 'number') return Number.isInteger(v) ? 'integer' : 'number';
  return typeof v;
}

/** The paths at which `v` breaks `s`; empty when it conforms. */
function check(s: Schema, v: unknown, path = '$'): string[] {
  if (typeof s.$ref === 'string') return check(defs[s.$ref.replace('#/$defs/', '')]!, v, path);
  if (Array.isArray(s.oneOf)) {
    const fits = (s.oneOf as Schema[]).filter((o) => check(o, v, path).length === 0).length;
    return fits === 1 ? [] : [`${path}: passt zu ${fits} von oneOf`];
  }
  const errs: string[] = [];
  const t = typeOf(v);
  if (s.type !== undefined) {
    const types = ([] as unknown[]).concat(s.type);
    if (!types.includes(t) && !(t === 'integer' && types.includes('number'))) errs.push(`${path}: ${t}`);
  }
  if ('const' in s && v !== s.const) errs.push(`${path}: nicht ${String(s.const)}`);
  if (Array.isArray(s.enum) && !s.enum.includes(v)) errs.push(`${path}: nicht in enum`);
  if (typeof v === 'number') {
    if (typeof s.minimum === 'number' && v < s.minimum) errs.push(`${path}: < minimum`);
    if (typeof s.maximum === 'number' && v > s.maximum) errs.push(`${path}: > maximum`);
    if (typeof s.exclusiveMinimum === 'number' && v <= s.exclusiveMinimum) errs.push(`${path}: <= exclusiveMinimum`);
  }
  if (typeof v === 'string') {
    if (typeof s.minLength === 'number' && v.length < s.minLength) errs.push(`${path}: zu kurz`);
    if (typeof s.maxLength === 'number' && v.length > s.maxLength) errs.push(`${path}: zu lang`);
    if (typeof s.pattern === 'string' && !new RegExp(s.pattern).test(v)) errs.push(`${path}: pattern`);
  }
  if (Array.isArray(v)) {
    if (s.uniqueItems && new Set(v.map((x) => JSON.stringify(x))).size !== v.length) errs.push(`${path}: doppelt`);
    if (s.items) v.forEach((x, i) => errs.push(...check(s.items as Schema, x, `${path}[${i}]`)));
  }
  if (t === 'object') {
    const obj = v as Record<string, unknown>;
    const props = (s.properties ?? {}) as Record<string, Schema>;
    for (const k of (s.required ?? []) as string[]) if (!(k in obj)) errs.push(`${path}.${k}: fehlt`);
    for (const [k, x] of Object.entries(obj)) {
      if (props[k]) errs.push(...check(props[k], x, `${path}.${k}`));
      else if (s.additionalProperties === false) errs.push(`${path}.${k}: unbekannt`);
    }
  }
  return errs;
}

const exercise: Exercise = {
  id: 1,
  name: 'Bankdrücken',
  description: 'Langhantel',
  muscle_group: 'brust',
  weight_step_kg: 2.5,
  created_at: '2025-01-01T00:00:00Z',
  updated_at: '2025-01-01T00:00:00Z',
};
const set: TrainingSet = { id: 2, name: 'Push', exercises: [exercise], created_at: '2025-01-01T00:00:00Z' };
const exported = toDocument(
  [exercise],
  [set],
  [
    {
      id: 3,
      set_id: 2,
      set_name: 'Push',
      started_at: '2025-02-01T10:00:00Z',
      ended_at: '2025-02-01T11:00:00Z',
      note: '',
      logs: [
        {
          id: 4,
          session_id: 3,
          exercise_id: 1,
          exercise_name: 'Bankdrücken',
          set_number: 1,
          weight_kg: 80,
          reps: 8,
          note: 'gut',
          logged_at: '2025-02-01T10:05:00Z',
        },
      ],
    },
    { id: 5, set_id: 9, set_name: 'Alt', started_at: '2025-02-02T10:00:00Z', note: '' },
  ],
  new Date('2025-03-01T00:00:00Z'),
);
const converted = parseImportFile(
  'title,start_time,end_time,description,exercise_title,superset_id,exercise_notes,set_index,set_type,weight_kg,reps,distance_km,duration_seconds,rpe\n' +
    'Beine,"1 Jun 2025, 09:30","1 Jun 2025, 10:00",,Squat,,,0,warmup,60,5,,,\n',
).doc;

const fitnotes = parseImportFile(
  'Date,Exercise,Category,Weight (lbs),Reps,Distance,Distance Unit,Time,Comment\n' +
    '2024-05-02,Flat Barbell Bench Press,Chest,185,8,,,,\n2024-05-02,Zercher Squat,Legs,135,5,,,,\n',
).doc;
const mapped = applyChoices(fitnotes, defaultChoices(fitnotes, []), []);

describe('the export schema', () => {
  it.each([
    ['the export', exported],
    ['a converted CSV file', converted],
    [
      'a stable export with the settings',
      toDocument(
        [exercise],
        [set],
        [],
        null,
        collectSettings([exercise], [set], {
          unit: 'lb',
          warmup: [{ pct: 50, reps: 5 }],
          plans: { '1': { min: 8, max: 12, rule: 'double' } },
          supersets: {},
        }),
      ),
    ],
    ['a FitNotes file in pounds, mapped to the starter catalogue', mapped],
  ])('fits %s', (_name, doc) => {
    expect(check(schema as Schema, doc)).toEqual([]);
  });

  it.each([
    ['an unknown member', { ...exported, extra: 1 }, '$.extra: unbekannt'],
    ['a wrong format', { ...exported, format: 'strong' }, '$.format: nicht ferlavo'],
    [
      'a time with a blank',
      { ...exported, sessions: [{ ...exported.sessions[0]!, started_at: '2025-02-01 10:00:00' }] },
      '$.sessions[0].started_at: pattern',
    ],
    [
      'reps out of range',
      {
        ...exported,
        sessions: [{ ...exported.sessions[0]!, logs: [{ ...exported.sessions[0]!.logs[0]!, reps: 1000 }] }],
      },
      '$.sessions[0].logs[0].reps: > maximum',
    ],
  ])('refuses %s', (_name, doc, error) => {
    expect(check(schema as Schema, doc)).toEqual([error]);
  });
});
