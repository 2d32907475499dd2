// The catalogue: filter by muscle group, search by name, create, edit, delete.
import { useEffect, useState } from 'preact/hooks';
import { api, errorText } from '../api/client';
import { type Exercise, MUSCLE_GROUP_LABELS, MUSCLE_GROUPS, type MuscleGroup } from '../api/types';
import { ConfirmButton } from '../components/Confirm';
import { Icon } from '../components/Icon';
import { formatInput, formatKg, parseDecimal } from '../lib/format';
import { Link } from '../router';
import { toast } from '../toast';

export function ExercisesPage() {
  const [group, setGroup] = useState<MuscleGroup | ''>('');
  const [q, setQ] = useState('');
  const [query, setQuery] = useState('');
  const [list, setList] = useState<Exercise[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [editing, setEditing] = useState<Exercise | 'new' | null>(null);
  const [reload, setReload] = useState(0);

  // The search goes to the server a moment after typing stops.
  useEffect(() => {
    const t = setTimeout(() => setQuery(q.trim()), 250);
    return () => clearTimeout(t);
  }, [q]);

  useEffect(() => {
    let live = true;
    setError(null);
    api.listExercises({ muscle_group: group, q: query }).then(
      (l) => live && setList(l),
      (e) => live && setError(errorText(e)),
    );
    return () => {
      live = false;
    };
  }, [group, query, reload]);

  const saved = (ex: Exercise, created: boolean) => {
    toast(created ? `„${ex.name}“ angelegt` : `„${ex.name}“ gespeichert`);
    setEditing(null);
    setReload((n) => n + 1);
  };

  return (
    <section aria-labelledby="ex-h">
      <div class="row">
        <h1 id="ex-h" class="grow">
          Übungen
        </h1>
        <button type="button" class="btn-primary" onClick={() => setEditing('new')}>
          + Neue Übung
        </button>
      </div>
      {editing === 'new' && <ExerciseForm onSaved={saved} onCancel={() => setEditing(null)} />}

      <div class="chips" role="group" aria-label="Muskelgruppe">
        <button type="button" class="chip" aria-pressed={group === ''} onClick={() => setGroup('')}>
          Alle
        </button>
        {MUSCLE_GROUPS.map((g) => (
          <button
            type="button"
            key={g}
            class="chip"
            aria-pressed={group === g}
            onClick={() => setGroup(group === g ? '' : g)}
          >
            {MUSCLE_GROUP_LABELS[g]}
          </button>
        ))}
      </div>
      <div class="field">
        <label for="ex-search" class="sr-only">
          Nach Namen suchen
        </label>
        <input
          id="ex-search"
          type="search"
          placeholder="Nach Namen suchen …"
          value={q}
          onInput={(e) => setQ(e.currentTarget.value)}
        />
      </div>

      {error && (
        <div class="banner banner-error" role="alert">
          {error}
        </div>
      )}
      {list === null && !error && <p class="muted">Lade …</p>}
      {list?.length === 0 && <p class="empty">Keine Übungen gefunden.</p>}
      <ul class="list" aria-label="Übungen">
        {list?.map((ex) =>
          editing !== 'new' && editing?.id === ex.id ? (
            <li key={ex.id}>
              <ExerciseForm exercise={ex} onSaved={saved} onCancel={() => setEditing(null)} />
            </li>
          ) : (
            <li key={ex.id} class="item">
              <div class="item-main">
                <strong>{ex.name}</strong> <span class="badge">{MUSCLE_GROUP_LABELS[ex.muscle_group]}</span>
                <div class="muted small">
                  Schritt {formatKg(ex.weight_step_kg)} kg{ex.description ? ` · ${ex.description}` : ''}
                </div>
              </div>
              <div class="item-actions">
                <Link class="btn icon-btn" href={`/statistik/uebung/${ex.id}`} aria-label={`Fortschritt ${ex.name}`}>
                  <Icon name="chart" />
                </Link>
                <button
                  type="button"
                  class="icon-btn"
                  onClick={() => setEditing(ex)}
                  aria-label={`${ex.name} bearbeiten`}
                >
                  <Icon name="edit" />
                </button>
                <ConfirmButton
                  class="icon-btn btn-danger"
                  label={`${ex.name} löschen`}
                  question={`„${ex.name}“ löschen?`}
                  confirmLabel="Löschen"
                  onConfirm={async () => {
                    try {
                      await api.deleteExercise(ex.id);
                      toast(`„${ex.name}“ gelöscht`);
                      setReload((n) => n + 1);
                    } catch (e) {
                      toast(errorText(e), 'error');
                    }
                  }}
                >
                  <Icon name="trash" />
                </ConfirmButton>
              </div>
            </li>
          ),
        )}
      </ul>
    </section>
  );
}

interface FormProps {
  exercise?: Exercise;
  onSaved: (ex: Exercise, created: boolean) => void;
  onCancel: () => void;
}

function ExerciseForm({ exercise, onSaved, onCancel }: FormProps) {
  const [name, setName] = useState(exercise?.name ?? '');
  const [description, setDescription] = useState(exercise?.description ?? '');
  const [group, setGroup] = useState<MuscleGroup | ''>(exercise?.muscle_group ?? '');
  const [step, setStep] = useState(formatInput(exercise?.weight_step_kg ?? 2.5));
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const base = exercise ? `exf-${exercise.id}` : 'exf-new';

  const submit = async () => {
    const trimmed = name.trim();
    const len = [...trimmed].length;
    if (len < 1 || len > 100) return setError('Name muss 1–100 Zeichen lang sein');
    if (!group) return setError('Bitte eine Muskelgruppe wählen');
    const s = parseDecimal(step);
    if (s === null || s <= 0) return setError('Gewichtsschritt muss > 0 sein');
    setError(null);
    setBusy(true);
    const req = { name: trimmed, description, muscle_group: group, weight_step_kg: s };
    try {
      const ex = exercise ? await api.updateExercise(exercise.id, req) : await api.createExercise(req);
      onSaved(ex, !exercise);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <form
      class="card"
      aria-label={exercise ? `${exercise.name} bearbeiten` : 'Neue Übung'}
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      <div class="field">
        <label for={`${base}-name`}>Name</label>
        <input
          id={`${base}-name`}
          value={name}
          maxLength={100}
          required
          onInput={(e) => setName(e.currentTarget.value)}
        />
      </div>
      <div class="field">
        <label for={`${base}-group`}>Muskelgruppe</label>
        <select
          id={`${base}-group`}
          value={group}
          required
          onChange={(e) => setGroup(e.currentTarget.value as MuscleGroup)}
        >
          <option value="" disabled>
            Bitte wählen …
          </option>
          {MUSCLE_GROUPS.map((g) => (
            <option key={g} value={g}>
              {MUSCLE_GROUP_LABELS[g]}
            </option>
          ))}
        </select>
      </div>
      <div class="field">
        <label for={`${base}-step`}>Gewichtsschritt (kg)</label>
        <input id={`${base}-step`} inputMode="decimal" value={step} onInput={(e) => setStep(e.currentTarget.value)} />
      </div>
      <div class="field">
        <label for={`${base}-desc`}>Beschreibung</label>
        <textarea id={`${base}-desc`} value={description} onInput={(e) => setDescription(e.currentTarget.value)} />
      </div>
      {error && (
        <p class="field-error" role="alert">
          {error}
        </p>
      )}
      <div class="row-end">
        <button type="button" onClick={onCancel}>
          Abbrechen
        </button>
        <button type="submit" class="btn-primary" disabled={busy}>
          Speichern
        </button>
      </div>
    </form>
  );
}
