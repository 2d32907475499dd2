// The catalogue as the front end holds it: matching names regardless of case
// and accents, telling deleted exercises apart, and messages that name
// exercises instead of numbering them.

/** "Überkopfdrücken" → "uberkopfdrucken"; "Straße" → "strasse". */
export function fold(text: string): string {
  return text
    .normalize('NFKD')
    .replace(/\p{M}/gu, '')
    .toLocaleLowerCase('de-DE')
    .replace(/ß/g, 'ss')
    .replace(/\s+/g, ' ')
    .trim();
}

/** Every word of the query occurs in the name, in any order; an empty query matches all. */
export function matchesName(name: string, query: string): boolean {
  const words = fold(query).split(' ').filter(Boolean);
  if (words.length === 0) return true;
  const n = fold(name);
  return words.every((w) => n.includes(w));
}

/** The name rule of exercises and sets: 1 to 100 characters after trimming; null when fine. */
export function nameProblem(name: string): string | null {
  const len = [...name.trim()].length;
  return len < 1 || len > 100 ? 'Name muss 1–100 Zeichen lang sein' : null;
}

/** Another entry of the same name (folded), other than `selfId`. */
export function sameName<T extends { id: number; name: string }>(
  list: readonly T[],
  name: string,
  selfId?: number,
): T | undefined {
  const f = fold(name);
  return list.find((e) => e.id !== selfId && fold(e.name) === f);
}

/** The names of the sets that hold the exercise, in list order. */
export function setsHolding(
  sets: readonly { name: string; exercises: readonly { id: number }[] }[],
  exerciseId: number,
) {
  return sets.filter((s) => s.exercises.some((e) => e.id === exerciseId)).map((s) => s.name);
}

/** The question before deleting an exercise: which sets still hold it. */
export function deleteQuestion(name: string, setNames: readonly string[]): string {
  if (setNames.length === 0) return `„${name}“ löschen?`;
  const list = setNames.map((s) => `„${s}“`).join(', ');
  const where = setNames.length === 1 ? `im Set ${list}` : `in den Sets ${list}`;
  return `„${name}“ löschen? Sie steht ${where} und wird dort als gelöscht gezeigt.`;
}

/** Ids of a set's exercises that the live catalogue no longer lists. */
export function deletedIds(setExercises: readonly { id: number }[], live: readonly { id: number }[]): Set<number> {
  const have = new Set(live.map((e) => e.id));
  return new Set(setExercises.filter((e) => !have.has(e.id)).map((e) => e.id));
}

/** The server's "Übung 3 existiert nicht" with the exercise's name instead of its number. */
export function namedMessage(message: string, names: ReadonlyMap<number, string>): string {
  return message.replace(/Übung (\d+) existiert nicht/g, (_whole, id: string) => {
    const n = names.get(Number(id));
    return n === undefined ? 'Die Übung existiert nicht mehr' : `„${n}“ ist gelöscht`;
  });
}
