// "Training nachtragen": a training that was not logged at the time, entered
// afterwards as quickly as at the gym. Each exercise starts with the sets of
// its last time; saved through the import as one ended session.
import { useEffect, useState } from 'preact/hooks';
import { api } from '../api/client';
import type { Exercise, TrainingSet } from '../api/types';
import { ExercisePicker } from '../components/ExercisePicker';
import { FieldError } from '../components/FieldError';
import { backfillDocument, type BackfillRow, FREE_SET_NAME } from '../lib/backfill';
import { inputWeight, localDayKey, unitLabel } from '../lib/format';
import { lastTimeSets } from '../lib/training';
import { workingSets } from '../lib/warmup';
import { useAction } from '../lib/useAction';
import { useLoad } from '../lib/useLoad';
import { navigate } from '../router';
import { cached } from '../state/views';
import { toast } from '../toast';

interface Entry {
  exercise: Exercise;
  rows: BackfillRow[];
}

const EMPTY_ROW: BackfillRow = { weight: '', reps: '' };

/** The sets of the exercise's last training, or one empty row. */
async function lastRows(exercise: Exercise): Promise<BackfillRow[]> {
  try {
    const history = (await cached.exerciseHistory(exercise.id)).value;
    // No session has id 0: the newest one is last time. Its warm-ups are not what is done again.
    const last = lastTimeSets(workingSets(history), 0);
    if (last.length > 0) return last.map((l) => ({ weight: inputWeight(l.weight_kg), reps: String(l.reps) }));
  } catch {
    // no history to go by
  }
  return [{ ...EMPTY_ROW }];
}

const pad = (n: number) => String(n).padStart(2, '0');

export function BackfillPanel({ onClose }: { onClose: () => void }) {
  const sets = useLoad(cached.listSets);
  const catalogue = useLoad(cached.listExercises);
  const now = new Date();
  // An hour that ended by now, on the quarter: saved as it stands if it was today's training.
  const [start] = useState(() => new Date(Math.floor((now.getTime() - 60 * 60_000) / (15 * 60_000)) * 15 * 60_000));
  const [setId, setSetId] = useState<number | 'free' | null>(null);
  const [date, setDate] = useState(localDayKey(start));
  const [time, setTime] = useState(`${pad(start.getHours())}:${pad(start.getMinutes())}`);
  const [duration, setDuration] = useState('60');
  const [note, setNote] = useState('');
  const [entries, setEntries] = useState<Entry[]>([]);
  const [adding, setAdding] = useState(false);
  const { busy, error, setError, run } = useAction();

  const setList: TrainingSet[] = sets.value?.value ?? [];
  const chosen = typeof setId === 'number' ? setList.find((s) => s.id === setId) : undefined;

  const addExercises = async (list: Exercise[]) => {
    const made = await Promise.all(list.map(async (exercise) => ({ exercise, rows: await lastRows(exercise) })));
    setEntries((old) => [...old, ...made.filter((m) => !old.some((o) => o.exercise.id === m.exercise.id))]);
  };

  useEffect(() => {
    setEntries([]);
    if (chosen) void addExercises(chosen.exercises);
  }, [setId, chosen === undefined]);

  const changeRow = (ei: number, ri: number, patch: Partial<BackfillRow>) =>
    setEntries((old) =>
      old.map((e, i) => (i !== ei ? e : { ...e, rows: e.rows.map((r, j) => (j === ri ? { ...r, ...patch } : r)) })),
    );
  const addRow = (ei: number) =>
    setEntries((old) =>
      old.map((e, i) => (i !== ei ? e : { ...e, rows: [...e.rows, { ...(e.rows.at(-1) ?? EMPTY_ROW) }] })),
    );
  const removeRow = (ei: number, ri: number) =>
    setEntries((old) => old.map((e, i) => (i !== ei ? e : { ...e, rows: e.rows.filter((_, j) => j !== ri) })));

  const save = async () => {
    const r = backfillDocument(
      { setName: chosen?.name ?? null, date, time, durationMin: duration, note, exercises: entries },
      new Date(),
    );
    if ('error' in r) {
      setError(r.error);
      return;
    }
    await run(async () => {
      const result = await api.importDocument(r.doc);
      const id = result.session_ids[0];
      toast(result.sessions.created > 0 ? 'Training nachgetragen' : 'Dieses Training war schon eingetragen.');
      onClose();
      navigate(id !== undefined ? `/verlauf/${id}` : '/verlauf');
    });
  };

  return (
    <section class="card" aria-labelledby="backfill-h">
      <div class="row">
        <h2 id="backfill-h" class="grow">
          Training nachtragen
        </h2>
        <button type="button" class="btn-small" onClick={onClose}>
          Schließen
        </button>
      </div>
      <div class="field">
        <label for="bf-set">Set</label>
        <select
          id="bf-set"
          value={setId === null ? '' : String(setId)}
          onChange={(e) => {
            const v = e.currentTarget.value;
            setSetId(v === '' ? null : v === 'free' ? 'free' : Number(v));
          }}
        >
          <option value="">Bitte wählen …</option>
          {setList.map((s) => (
            <option key={s.id} value={s.id}>
              {s.name}
            </option>
          ))}
          <option value="free">Freie Übungen („{FREE_SET_NAME}“)</option>
        </select>
      </div>
      <div class="row">
        <div class="field grow">
          <label for="bf-date">Datum</label>
          <input
            id="bf-date"
            type="date"
            value={date}
            max={localDayKey(now)}
            onInput={(e) => setDate(e.currentTarget.value)}
          />
        </div>
        <div class="field">
          <label for="bf-time">Beginn</label>
          <input id="bf-time" type="time" value={time} onInput={(e) => setTime(e.currentTarget.value)} />
        </div>
        <div class="field">
          <label for="bf-duration">Dauer (min)</label>
          <input
            id="bf-duration"
            type="text"
            inputMode="numeric"
            size={4}
            value={duration}
            onInput={(e) => setDuration(e.currentTarget.value)}
          />
        </div>
      </div>
      {entries.map((e, ei) => (
        <fieldset key={e.exercise.id} class="bf-ex" aria-label={e.exercise.name}>
          <legend>{e.exercise.name}</legend>
          <ol class="sets">
            {e.rows.map((r, ri) => (
              <li key={ri} class="bf-row">
                <span class="n">{ri + 1}.</span>
                <input
                  aria-label={`${e.exercise.name} Satz ${ri + 1}: Gewicht (${unitLabel()})`}
                  inputMode="decimal"
                  size={5}
                  value={r.weight}
                  onInput={(ev) => changeRow(ei, ri, { weight: ev.currentTarget.value })}
                />
                <span>{unitLabel()} ×</span>
                <input
                  aria-label={`${e.exercise.name} Satz ${ri + 1}: Wiederholungen`}
                  inputMode="numeric"
                  size={3}
                  value={r.reps}
                  onInput={(ev) => changeRow(ei, ri, { reps: ev.currentTarget.value })}
                />
                <button
                  type="button"
                  class="btn-small"
                  aria-label={`${e.exercise.name} Satz ${ri + 1} entfernen`}
                  onClick={() => removeRow(ei, ri)}
                >
                  ×
                </button>
              </li>
            ))}
          </ol>
          <button type="button" class="btn-small" onClick={() => addRow(ei)}>
            + Satz
          </button>
        </fieldset>
      ))}
      {setId !== null &&
        (adding ? (
          <ExercisePicker
            catalogue={catalogue.value?.value ?? null}
            exclude={new Set(entries.map((e) => e.exercise.id))}
            searchLabel="Übung suchen"
            empty="Keine passende Übung."
            onPick={(ex) => {
              setAdding(false);
              void addExercises([ex]);
            }}
          />
        ) : (
          <button type="button" class="btn-small" onClick={() => setAdding(true)}>
            + Übung hinzufügen
          </button>
        ))}
      <div class="field">
        <label for="bf-note">Notiz zur Session</label>
        <textarea id="bf-note" value={note} onInput={(e) => setNote(e.currentTarget.value)} />
      </div>
      <FieldError error={error} />
      <button type="button" class="btn-primary btn-big" disabled={busy || setId === null} onClick={() => void save()}>
        {busy ? 'Speichere …' : 'Training speichern'}
      </button>
    </section>
  );
}
