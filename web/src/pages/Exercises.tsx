// The catalogue: filter by muscle group, search by name, create, edit, delete.
// The whole catalogue is loaded once and filtered here, so that the search
// ignores case and accents ("über" finds "Überkopfdrücken").
import { useEffect, useMemo, useState } from 'preact/hooks';
import { api } from '../api/client';
import { type Exercise, MUSCLE_GROUP_LABELS, type MuscleGroup } from '../api/types';
import { Chips } from '../components/Chips';
import { DeleteButton } from '../components/DeleteButton';
import { ExerciseForm } from '../components/ExerciseForm';
import { Icon } from '../components/Icon';
import { EditButton, LoadNote, PageHead } from '../components/ListPage';
import { StarterOffer } from '../components/Starter';
import { deleteQuestion, matchesName, setsHolding } from '../lib/catalogue';
import { formatNumber, unitLabel } from '../lib/format';
import { stepInUnit } from '../lib/units';
import { useLoad } from '../lib/useLoad';
import { Link } from '../router';
import { preloadProgressPage } from './progressLoader';
import { toast } from '../toast';

/** "Alle" first, then the groups in their order. */
const GROUP_CHIPS: Record<MuscleGroup | '', string> = { '': 'Alle', ...MUSCLE_GROUP_LABELS };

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
      <PageHead id="ex-h" title="Übungen" add="+ Neue Übung" onAdd={() => setEditing('new')} />
      {editing === 'new' && <ExerciseForm catalogue={all ?? []} onSaved={saved} onCancel={() => setEditing(null)} />}
      {all?.length === 0 && editing === null && <StarterOffer onDone={() => reload()} />}

      {/* A second tap on the chosen group shows all again. */}
      <Chips name="Muskelgruppe" labels={GROUP_CHIPS} chosen={group} onChoose={(g) => setGroup(group === g ? '' : g)} />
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

      <LoadNote error={error} loading={list === null} />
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
                <EditButton name={ex.name} onEdit={() => setEditing(ex)} />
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
