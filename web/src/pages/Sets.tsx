// Training sets: named, ordered lists of exercises that sessions start from.
import { useMemo, useRef, useState } from 'preact/hooks';
import { api } from '../api/client';
import type { Exercise, TrainingSet } from '../api/types';
import { DeleteButton } from '../components/DeleteButton';
import { ExerciseForm } from '../components/ExerciseForm';
import { ExercisePicker } from '../components/ExercisePicker';
import { FormEnd } from '../components/FormEnd';
import { EditButton, LoadNote, PageHead } from '../components/ListPage';
import { StarterOffer } from '../components/Starter';
import { deletedIds, namedMessage, nameProblem } from '../lib/catalogue';
import { moveItem } from '../lib/order';
import { useAction } from '../lib/useAction';
import { useLoad } from '../lib/useLoad';
import { toast } from '../toast';

export function SetsPage() {
  const setsLoad = useLoad(api.listSets);
  // Only to mark exercises deleted since; without it nothing is marked.
  const liveLoad = useLoad(() => api.listExercises());
  const sets = setsLoad.value;
  const error = setsLoad.error;
  const live = liveLoad.value;
  const [editing, setEditing] = useState<TrainingSet | 'new' | null>(null);
  const reload = () => {
    setsLoad.reload();
    liveLoad.reload();
  };

  const saved = (s: TrainingSet, created: boolean) => {
    toast(created ? `Set „${s.name}“ angelegt` : `Set „${s.name}“ gespeichert`);
    setEditing(null);
    reload();
  };

  return (
    <section aria-labelledby="sets-h">
      <PageHead id="sets-h" title="Sets" add="+ Neues Set" onAdd={() => setEditing('new')} />
      {editing === 'new' && <SetEditor onSaved={saved} onCancel={() => setEditing(null)} />}
      <LoadNote error={error} loading={sets === null} />
      {sets?.length === 0 && editing === null && (
        <p class="empty">Noch keine Sets. Ein Set ist die Vorlage für ein Training.</p>
      )}
      <ul class="list" aria-label="Sets">
        {sets?.map((s) =>
          editing !== 'new' && editing?.id === s.id ? (
            <li key={s.id}>
              <SetEditor set={s} onSaved={saved} onCancel={() => setEditing(null)} />
            </li>
          ) : (
            <li key={s.id} class="item">
              <div class="item-main">
                <strong>{s.name}</strong>
                <ol class="muted small" style={{ margin: '.25rem 0 0', paddingLeft: '1.25rem' }}>
                  {s.exercises.map((e) => (
                    <li key={e.id}>
                      {live && !live.some((x) => x.id === e.id) ? (
                        <>
                          <s>{e.name}</s> <span class="badge badge-deleted">gelöscht</span>
                        </>
                      ) : (
                        e.name
                      )}
                    </li>
                  ))}
                </ol>
              </div>
              <div class="item-actions">
                <EditButton name={s.name} onEdit={() => setEditing(s)} />
                <DeleteButton
                  name={s.name}
                  question={`„${s.name}“ löschen?`}
                  done={`Set „${s.name}“ gelöscht`}
                  remove={() => api.deleteSet(s.id)}
                  onDeleted={reload}
                />
              </div>
            </li>
          ),
        )}
      </ul>
    </section>
  );
}

interface EditorProps {
  set?: TrainingSet;
  onSaved: (s: TrainingSet, created: boolean) => void;
  onCancel: () => void;
}

function SetEditor({ set, onSaved, onCancel }: EditorProps) {
  const [name, setName] = useState(set?.name ?? '');
  const [chosen, setChosen] = useState<Exercise[]>(set?.exercises ?? []);
  const loaded = useLoad(() => api.listExercises());
  // Created here while the editor is open: shown before the catalogue is loaded again.
  const [made, setMade] = useState<Exercise[]>([]);
  const catalogue = useMemo(
    () => loaded.value && [...loaded.value, ...made.filter((x) => !loaded.value!.some((e) => e.id === x.id))],
    [loaded.value, made],
  );
  const [creating, setCreating] = useState(false);
  const { busy, error, setError, run } = useAction();
  const base = set ? `set-${set.id}` : 'set-new';

  const gone = catalogue ? deletedIds(chosen, catalogue) : new Set<number>();

  const submit = async () => {
    const trimmed = name.trim();
    const bad = nameProblem(trimmed);
    if (bad) return setError(bad);
    if (chosen.length === 0) return setError('Mindestens eine Übung erforderlich');
    const first = chosen.find((e) => gone.has(e.id));
    if (first) return setError(`„${first.name}“ ist gelöscht: bitte aus dem Set entfernen.`);
    const req = { name: trimmed, exercise_ids: chosen.map((e) => e.id) };
    await run(
      async () => {
        const s = set ? await api.updateSet(set.id, req) : await api.createSet(req);
        onSaved(s, !set);
      },
      (text) => namedMessage(text, new Map(chosen.map((x) => [x.id, x.name]))),
    );
  };

  const have = new Set(chosen.map((e) => e.id));

  // Not a <form>: the exercise form can open inside it, and forms do not nest.
  return (
    <div class="card" role="form" aria-label={set ? `${set.name} bearbeiten` : 'Neues Set'}>
      <div class="field">
        <label for={`${base}-name`}>Name des Sets</label>
        <input
          id={`${base}-name`}
          value={name}
          maxLength={100}
          onInput={(e) => setName(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              void submit();
            }
          }}
        />
      </div>
      <h3>Reihenfolge</h3>
      {chosen.length === 0 ? (
        <p class="muted small">Noch keine Übung: unten auswählen.</p>
      ) : (
        <OrderList items={chosen} deleted={gone} onChange={setChosen} />
      )}
      <h3 style={{ marginTop: '1rem' }}>Übung hinzufügen</h3>
      {catalogue?.length === 0 && !creating && <StarterOffer onDone={loaded.reload} />}
      <ExercisePicker
        catalogue={loaded.error ? [] : catalogue}
        exclude={have}
        searchLabel="Übung für das Set suchen"
        empty={catalogue?.length === 0 ? 'Der Katalog ist leer.' : 'Keine weitere Übung.'}
        addLabels
        onPick={(e) => setChosen([...chosen, e])}
      />
      {creating ? (
        <ExerciseForm
          catalogue={catalogue ?? []}
          onCancel={() => setCreating(false)}
          onSaved={(ex) => {
            toast(`„${ex.name}“ angelegt`);
            setCreating(false);
            setMade((m) => [...m, ex]);
            setChosen((c) => [...c, ex]);
          }}
        />
      ) : (
        <button type="button" style={{ marginTop: '.5rem' }} onClick={() => setCreating(true)}>
          + Neue Übung anlegen
        </button>
      )}
      <FormEnd
        error={error ?? loaded.error}
        busy={busy}
        onCancel={onCancel}
        onSave={() => void submit()}
        style={{ marginTop: '1rem' }}
      />
    </div>
  );
}

/** Reordering by dragging the handle (mouse or finger), by the arrow buttons, or by the arrow keys on the handle. */
function OrderList({
  items,
  deleted,
  onChange,
}: {
  items: Exercise[];
  deleted: ReadonlySet<number>;
  onChange: (next: Exercise[]) => void;
}) {
  const listRef = useRef<HTMLOListElement>(null);
  const [dragging, setDragging] = useState<number | null>(null);

  const indexAt = (y: number): number => {
    const rows = [...(listRef.current?.children ?? [])] as HTMLElement[];
    for (let i = 0; i < rows.length; i++) {
      const r = rows[i]!.getBoundingClientRect();
      if (y < r.top + r.height / 2) return i;
    }
    return rows.length - 1;
  };

  const move = (from: number, to: number) => {
    if (to < 0 || to >= items.length || from === to) return;
    onChange(moveItem(items, from, to));
  };

  return (
    <ol class="list order" ref={listRef} aria-label="Übungen im Set">
      {items.map((e, i) => (
        <li key={e.id} class={dragging === e.id ? 'dragging' : ''}>
          <button
            type="button"
            class="handle"
            aria-label={`${e.name} verschieben (Pfeiltasten)`}
            onPointerDown={(ev) => {
              ev.currentTarget.setPointerCapture(ev.pointerId);
              setDragging(e.id);
            }}
            onPointerMove={(ev) => {
              if (dragging !== e.id) return;
              const to = indexAt(ev.clientY);
              const from = items.findIndex((x) => x.id === e.id);
              if (to !== from) move(from, to);
            }}
            onPointerUp={() => setDragging(null)}
            onPointerCancel={() => setDragging(null)}
            onKeyDown={(ev) => {
              if (ev.key === 'ArrowUp') {
                ev.preventDefault();
                move(i, i - 1);
              } else if (ev.key === 'ArrowDown') {
                ev.preventDefault();
                move(i, i + 1);
              }
            }}
          >
            ⠿
          </button>
          <span class="grow">
            {i + 1}. {deleted.has(e.id) ? <s>{e.name}</s> : e.name}
            {deleted.has(e.id) && (
              <>
                {' '}
                <span class="badge badge-deleted">gelöscht</span>
              </>
            )}
          </span>
          <button
            type="button"
            class="btn-small"
            disabled={i === 0}
            onClick={() => move(i, i - 1)}
            aria-label={`${e.name} nach oben`}
          >
            ↑
          </button>
          <button
            type="button"
            class="btn-small"
            disabled={i === items.length - 1}
            onClick={() => move(i, i + 1)}
            aria-label={`${e.name} nach unten`}
          >
            ↓
          </button>
          <button
            type="button"
            class="btn-small"
            onClick={() => onChange(items.filter((x) => x.id !== e.id))}
            aria-label={`${e.name} entfernen`}
          >
            ✕
          </button>
        </li>
      ))}
    </ol>
  );
}
