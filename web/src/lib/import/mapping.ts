// Which catalogue exercise each of a file's exercises becomes: the one of the same name the
// catalogue holds, else the starter catalogue's match from the name table, else a new one
// under the file's name. The preview shows each choice and lets the lifter change it.
import type { Exercise, MuscleGroup } from '../../api/types';
import type { DocExercise, DocLog, ExchangeDocument } from '../export';
import { STARTER } from '../starter';
import { numberSets } from './document';
import { nameKey } from './name-key';
import { starterFor } from './names';

/** Where a file's exercise goes. */
export type Target =
  /** An exercise the catalogue holds, by its name there. */
  | { kind: 'existing'; name: string }
  /** A starter catalogue exercise the catalogue lacks: created with its group and step. */
  | { kind: 'starter'; name: string }
  /** Created under the file's own name, in the group chosen. */
  | { kind: 'new'; group: MuscleGroup };

export interface NameChoice {
  /** The exercise's name in the file. */
  from: string;
  /** The muscle group the file gives it ("sonstiges" when it gives none). */
  group: MuscleGroup;
  target: Target;
}

/** The live catalogue's exercises by name key. */
function liveByKey(catalogue: readonly Exercise[]): Map<string, Exercise> {
  const m = new Map<string, Exercise>();
  for (const e of catalogue) if (!m.has(nameKey(e.name))) m.set(nameKey(e.name), e);
  return m;
}

/** The target of a starter exercise: the catalogue's own when it holds one of that name. */
function starterTarget(name: string, live: Map<string, Exercise>): Target {
  const own = live.get(nameKey(name));
  return own ? { kind: 'existing', name: own.name } : { kind: 'starter', name };
}

export function defaultChoices(doc: ExchangeDocument, catalogue: readonly Exercise[]): NameChoice[] {
  const live = liveByKey(catalogue);
  return doc.exercises
    .filter((e) => !e.deleted)
    .map((e) => {
      const base = { from: e.name, group: e.muscle_group };
      const own = live.get(nameKey(e.name));
      if (own) return { ...base, target: { kind: 'existing', name: own.name } };
      const starter = starterFor(e.name);
      if (starter) return { ...base, target: starterTarget(starter.name, live) };
      return { ...base, target: { kind: 'new', group: e.muscle_group } };
    });
}

/** The choices the select offers, as value and label: the catalogue, then the starter list. */
export function targetOptions(catalogue: readonly Exercise[]): { value: string; label: string; target: Target }[] {
  const live = liveByKey(catalogue);
  const own = [...live.values()]
    .sort((a, b) => a.name.localeCompare(b.name, 'de'))
    .map((e) => ({ value: 'e:' + e.name, label: e.name, target: { kind: 'existing', name: e.name } as Target }));
  const starter = STARTER.filter((s) => !live.has(nameKey(s.name)))
    .map((s) => s.name)
    .sort((a, b) => a.localeCompare(b, 'de'))
    .map((name) => ({
      value: 's:' + name,
      label: `${name} (neu, Startkatalog)`,
      target: { kind: 'starter', name } as Target,
    }));
  return [...own, ...starter];
}

export function targetValue(t: Target): string {
  return t.kind === 'existing' ? 'e:' + t.name : t.kind === 'starter' ? 's:' + t.name : 'new';
}

/**
 * The document with every exercise where its choice puts it: logs and sets renamed, the
 * exercises that became one merged, and the set numbers of a session counted anew where two
 * of the file's exercises became one (working sets first, warm-ups after).
 */
export function applyChoices(
  doc: ExchangeDocument,
  choices: readonly NameChoice[],
  catalogue: readonly Exercise[],
): ExchangeDocument {
  const live = liveByKey(catalogue);
  const byKey = new Map(choices.map((c) => [nameKey(c.from), c.target]));
  const renamed = new Map<string, string>();
  const exercises = new Map<string, DocExercise>();
  for (const e of doc.exercises) {
    const t = byKey.get(nameKey(e.name));
    let out: DocExercise = e;
    if (t?.kind === 'existing') {
      const own = live.get(nameKey(t.name));
      out = own
        ? {
            name: own.name,
            muscle_group: own.muscle_group,
            description: own.description,
            weight_step_kg: own.weight_step_kg,
            deleted: false,
          }
        : { ...e, name: t.name };
    } else if (t?.kind === 'starter') {
      const s = STARTER.find((x) => x.name === t.name)!;
      out = {
        name: s.name,
        muscle_group: s.muscle_group,
        description: s.description,
        weight_step_kg: s.weight_step_kg ?? 2.5,
        deleted: false,
      };
    } else if (t?.kind === 'new') {
      out = { ...e, muscle_group: t.group };
    }
    renamed.set(nameKey(e.name), out.name);
    const key = nameKey(out.name);
    const had = exercises.get(key);
    // A live entry wins over a deleted one of the same name.
    if (!had || (had.deleted && !out.deleted)) exercises.set(key, out);
  }
  const rename = (name: string) => renamed.get(nameKey(name)) ?? name;
  const dedupe = (names: string[]) => {
    const seen = new Set<string>();
    return names.map(rename).filter((n) => !seen.has(nameKey(n)) && (seen.add(nameKey(n)), true));
  };
  return {
    ...doc,
    exercises: [...exercises.values()],
    sets: doc.sets.map((s) => ({ ...s, exercises: dedupe(s.exercises) })),
    sessions: doc.sessions.map((s) => {
      const logs: DocLog[] = s.logs.map((l) => ({ ...l, exercise_name: rename(l.exercise_name) }));
      if (clashes(logs)) numberSets(logs);
      return { ...s, logs };
    }),
  };
}

function clashes(logs: readonly DocLog[]): boolean {
  const seen = new Set<string>();
  for (const l of logs) {
    const k = nameKey(l.exercise_name) + '\n' + l.set_number;
    if (seen.has(k)) return true;
    seen.add(k);
  }
  return false;
}
