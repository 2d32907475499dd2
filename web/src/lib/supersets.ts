// Supersets of a training set: exercises done in turn, one set each, with the
// rest after the round. A setting of this device, kept per training set;
// the server knows nothing of it.
import { KEYS, readJSON, writeJSON } from './storage';
import { createStore } from './store';

/** Groups of exercise ids, each in the order of the cards, at least two in a group. */
export type Groups = number[][];

export function groupOf(groups: Groups, exerciseId: number): number[] | null {
  return groups.find((g) => g.includes(exerciseId)) ?? null;
}

/** The exercise after this one in its group, the first again after the last. */
export function nextInGroup(groups: Groups, exerciseId: number): number | null {
  const g = groupOf(groups, exerciseId);
  if (!g) return null;
  return g[(g.indexOf(exerciseId) + 1) % g.length]!;
}

/** The rest follows a round: the set of the group's last exercise, or of one outside any group. */
export function restsAfter(groups: Groups, exerciseId: number): boolean {
  const g = groupOf(groups, exerciseId);
  return !g || g.at(-1) === exerciseId;
}

/** Puts an exercise and the next card's into one group (joining the groups they are in). */
export function linkWithNext(groups: Groups, order: readonly number[], exerciseId: number): Groups {
  const i = order.indexOf(exerciseId);
  const next = order[i + 1];
  if (i < 0 || next === undefined) return groups;
  const a = groupOf(groups, exerciseId) ?? [exerciseId];
  const b = groupOf(groups, next) ?? [next];
  const merged = [...new Set([...a, ...b])].sort((x, y) => order.indexOf(x) - order.indexOf(y));
  return [...groups.filter((g) => g !== a && g !== b), merged];
}

/** Takes an exercise out of its group; a group left with one exercise is none. */
export function unlink(groups: Groups, exerciseId: number): Groups {
  return groups.map((g) => g.filter((id) => id !== exerciseId)).filter((g) => g.length >= 2);
}

/** The letters the cards show: A for the first group, B for the second. */
export function groupLetter(groups: Groups, exerciseId: number): string | null {
  const i = groups.findIndex((g) => g.includes(exerciseId));
  return i < 0 ? null : String.fromCharCode(65 + (i % 26));
}

type All = Record<string, Groups>;

export const supersetStore = createStore<All>(readJSON<All>(KEYS.supersets, {}));

export function supersetsOf(setId: number): Groups {
  return supersetStore.get()[String(setId)] ?? [];
}

export function saveSupersets(setId: number, groups: Groups): void {
  const all = { ...supersetStore.get() };
  if (groups.length) all[String(setId)] = groups;
  else delete all[String(setId)];
  writeJSON(KEYS.supersets, all);
  supersetStore.set(all);
}

/** The exercise whose card is brought up after a set of a superset; null when none. */
export const upNextStore = createStore<number | null>(null);
