// The state behind one card's entry form: what is typed, the one question
// before an implausible weight, the guard against a double tap, and logging
// with "Rückgängig".
import { useEffect, useState } from 'preact/hooks';
import { errorText } from '../../api/client';
import type { Exercise } from '../../api/types';
import { loadDraft, saveDraft } from '../../lib/drafts';
import { formatInput, formatSet, formatWeight, parseDecimal, parseWholeNumber, readWeight } from '../../lib/format';
import { type RecordKind, recordShort, recordTitle } from '../../lib/records';
import { restsAfter, supersetsOf } from '../../lib/supersets';
import { loadableInUnit, stepInUnit, toUnit } from '../../lib/units';
import { type CardModel, guardLeft, looksLikeTypo, stepReps, stepWeight, validateSet } from '../../lib/training';
import type { SessionLog } from '../../api/types';
import { type Active, logSet, undoSet } from '../../state/training';
import { toast } from '../../toast';
import { primeAudio } from './alerts';

/**
 * The last log of each exercise of a session from this tab. It outlives the
 * card (the list can be rebuilt, the lifter can look at another tab), so a
 * card mounted within the guard shows the logged set until the guard ends.
 */
const lastLogged = new Map<string, { setNumber: number; at: number }>();

export function recordText(kinds: readonly RecordKind[]): string {
  return recordTitle(kinds);
}

export function useSetEntry(
  a: Active,
  exercise: Exercise,
  m: CardModel<SessionLog>,
  onLogged?: (exerciseId: number) => void,
) {
  const { prefill, setNumber } = m;
  const sessionId = a.session.id;
  const guardKey = `${sessionId}:${exercise.id}`;
  const initial = () => {
    const d = loadDraft(sessionId, exercise.id, setNumber);
    if (d) return d;
    const none = prefill.source === 'none';
    return {
      setNumber,
      weight: none ? '' : formatInput(loadableInUnit(prefill.weight_kg, m.stepKg)),
      reps: none ? '' : String(prefill.reps),
      note: '',
    };
  };
  const [v, setV] = useState(initial);
  const [error, setError] = useState<string | null>(null);
  const [typoAsked, setTypoAsked] = useState<number | null>(null);
  const [logged, setLogged] = useState<number | null>(() => {
    const g = lastLogged.get(guardKey);
    return g && guardLeft(g.at, Date.now()) > 0 ? g.setNumber : null;
  });

  useEffect(() => {
    setV(initial());
    setError(null);
    setTypoAsked(null);
  }, [setNumber, prefill.weight_kg, prefill.reps, prefill.source, exercise.id]);

  useEffect(() => {
    if (logged === null) return;
    const g = lastLogged.get(guardKey);
    // The guard ends with the logged look, so that a button that looks ready always logs.
    const t = setTimeout(
      () => {
        if (lastLogged.get(guardKey) === g) lastLogged.delete(guardKey);
        setLogged(null);
      },
      g ? guardLeft(g.at, Date.now()) : 0,
    );
    return () => clearTimeout(t);
  }, [logged]);

  const change = (patch: Partial<typeof v>) => {
    const next = { ...v, ...patch, setNumber };
    setV(next);
    saveDraft(sessionId, exercise.id, next);
  };

  const w = readWeight(v.weight);
  const r = parseWholeNumber(v.reps);

  const submit = async () => {
    const now = Date.now();
    if (logged !== null || guardLeft(lastLogged.get(guardKey)?.at, now) > 0) return;
    const problem = validateSet(w, r);
    if (problem) {
      setError(problem);
      return;
    }
    if (looksLikeTypo(w!, m.bestKg) && typoAsked !== w) {
      setTypoAsked(w);
      setError(
        `Tippfehler? ${formatWeight(w!)} liegt mehr als 20 % über deinem Bestwert von ${formatWeight(m.bestKg)}. Nochmal tippen, um so zu loggen.`,
      );
      return;
    }
    lastLogged.set(guardKey, { setNumber: m.workingNumber, at: now });
    setLogged(m.workingNumber);
    setError(null);
    primeAudio();
    saveDraft(sessionId, exercise.id, null);
    const note = v.note.trim();
    const shown = m.workingNumber;
    try {
      const kinds = m.recordOf({ weight_kg: w!, reps: r!, note });
      const rest = restsAfter(supersetsOf(a.session.set_id), exercise.id);
      await logSet(exercise.id, setNumber, w!, r!, note, rest);
      onLogged?.(exercise.id);
      const record = kinds.length > 0;
      const text = `${record ? recordShort(kinds) + ' – ' : ''}${exercise.name} Satz ${shown}: ${formatSet(w!, r!)}`;
      toast(text, record ? 'record' : 'info', 5000, {
        label: 'Rückgängig',
        run: () => undoSet(sessionId, exercise.id, setNumber),
      });
    } catch (e) {
      lastLogged.delete(guardKey);
      setLogged(null);
      setError(errorText(e));
    }
  };

  return {
    weight: v.weight,
    reps: v.reps,
    note: v.note,
    w,
    r,
    error,
    typoAsked: typoAsked !== null && typoAsked === w,
    /** The set number just logged, shown on the button for the guard's moment. */
    logged,
    setWeight: (weight: string) => change({ weight }),
    setReps: (reps: string) => change({ reps }),
    setNote: (note: string) => change({ note }),
    useHint: () =>
      m.hint && change({ weight: formatInput(loadableInUnit(m.hint.weight_kg, m.stepKg)), reps: String(m.hint.reps) }),
    stepW: (d: 1 | -1) =>
      change({
        weight: formatInput(stepWeight(parseDecimal(v.weight) ?? toUnit(prefill.weight_kg), stepInUnit(m.stepKg), d)),
      }),
    stepR: (d: 1 | -1) => change({ reps: String(stepReps(parseWholeNumber(v.reps) ?? prefill.reps, d)) }),
    submit,
  };
}
