// The catalogue: filter by muscle group, search by name, create, edit, delete.
// The whole catalogue is loaded once and filtered here, so that the search
// ignores case and accents ("über" finds "Überkopfdrücken").
import { useEffect, useMemo, useState } from 'preact/hooks';
import { api } from '../api/client';
import { type Exercise, MUSCLE_GROUP_LABELS, MUSCLE_GROUPS, type MuscleGroup } from '../api/types';
import { DeleteButton } from '../components/DeleteButton';
import { ExerciseForm } from '../components/ExerciseForm';
import { Icon } from '../components/Icon';
import { StarterOffer } from '../components/Starter';
import { deleteQuestion, matchesName, setsHolding } from '../lib/catalogue';
import { formatNumber, unitLabel } from '../lib/format';
import { stepInUnit } from '../lib/units';
import { useLoad } from '../lib/useLoad';
import { Link } from '../router';
import { preloadProgressPage } from './progressLoader';
import { toast } from '../toast';

export function ExercisesPage() {
  const [group, setGroup] = useState<MuscleGroup | ''>('');
  const [q, setQ] = useState('');
  const exercises = useLoad(() => api.listExercises());
  // Only for the question before a delete: without them it names no sets.
  const setsLoad = useLoad(api.listSets);
  const all = exercises.value;
  const error = exercises.error;
  const sets = setsLoad.value ?? [];
  const [editing, setEditing] = useState<Exercise | 'new' | null>(null);
  const reload = () => {
    exercises.reload();
    setsLoad.reload();
  };

  useEffect(preloadProgressPage, []);

  const list = useMemo(
    () => all?.filter((e) => (!group || e.muscle_group === group) && matchesName(e.name, q)) ?? null,
    [all, group, q],
  );

  const saved = (ex: Exercise, created: boolean) => {
    toast(created ? `„${ex.name}“ angelegt` : `„${ex.name}“ gespeichert`);
    setEditing(null);
    reload();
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
      {editing === 'new' && <ExerciseForm catalogue={all ?? []} onSaved={saved} onCancel={() => setEditing(null)} />}
      {all?.length === 0 && editing === null && <StarterOffer onDone={() => reload()} />}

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
      {list?.length === 0 && all?.length !== 0 && <p class="empty">Keine Übungen gefunden.</p>}
      <ul class="list" aria-label="Übungen">
        {list?.map((ex) =>
          editing !== 'new' && editing?.id === ex.id ? (
            <li key={ex.id}>
              <ExerciseForm exercise={ex} catalogue={all ?? []} onSaved={saved} onCancel={() => setEditing(null)} />
            </li>
          ) : (
            <li key={ex.id} class="item">
              <div class="item-main">
                <strong>{ex.name}</strong> <span class="badge">{MUSCLE_GROUP_LABELS[ex.muscle_group]}</span>
                <div class="muted small">
                  Schritt {formatNumber(stepInUnit(ex.weight_step_kg))} {unitLabel()}
                  {ex.description ? ` · ${ex.description}` : ''}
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
                <DeleteButton
                  name={ex.name}
                  question={deleteQuestion(ex.name, setsHolding(sets, ex.id))}
                  done={`„${ex.name}“ gelöscht`}
                  remove={() => api.deleteExercise(ex.id)}
                  onDeleted={() => reload()}
                />
              </div>
            </li>
          ),
        )}
      </ul>
    </section>
  );
}
