// Training sets: named, ordered lists of exercises that sessions start from.
import { useEffect, useRef, useState } from 'preact/hooks';
import { api, errorText } from '../api/client';
import { type Exercise, MUSCLE_GROUP_LABELS, type TrainingSet } from '../api/types';
import { ConfirmButton } from '../components/Confirm';
import { Icon } from '../components/Icon';
import { moveItem } from '../lib/order';
import { toast } from '../toast';

export function SetsPage() {
  const [sets, setSets] = useState<TrainingSet[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [editing, setEditing] = useState<TrainingSet | 'new' | null>(null);
  const [reload, setReload] = useState(0);

  useEffect(() => {
    api.listSets().then(setSets, (e) => setError(errorText(e)));
  }, [reload]);

  const saved = (s: TrainingSet, created: boolean) => {
    toast(created ? `Set „${s.name}“ angelegt` : `Set „${s.name}“ gespeichert`);
    setEditing(null);
    setReload((n) => n + 1);
  };

  return (
    <section aria-labelledby="sets-h">
      <div class="row">
        <h1 id="sets-h" class="grow">
          Sets
        </h1>
        <button type="button" class="btn-primary" onClick={() => setEditing('new')}>
          + Neues Set
        </button>
      </div>
      {editing === 'new' && <SetEditor onSaved={saved} onCancel={() => setEditing(null)} />}
      {error && (
        <div class="banner banner-error" role="alert">
          {error}
        </div>
      )}
      {sets === null && !error && <p class="muted">Lade …</p>}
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
                    <li key={e.id}>{e.name}</li>
                  ))}
                </ol>
              </div>
              <div class="item-actions">
                <button
                  type="button"
                  class="icon-btn"
                  onClick={() => setEditing(s)}
                  aria-label={`${s.name} bearbeiten`}
                >
                  <Icon name="edit" />
                </button>
                <ConfirmButton
                  class="icon-btn btn-danger"
                  label={`${s.name} löschen`}
                  question={`„${s.name}“ löschen?`}
                  confirmLabel="Löschen"
                  onConfirm={async () => {
                    try {
                      await api.deleteSet(s.id);
                      toast(`Set „${s.name}“ gelöscht`);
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

interface EditorProps {
  set?: TrainingSet;
  onSaved: (s: TrainingSet, created: boolean) => void;
  onCancel: () => void;
}

function SetEditor({ set, onSaved, onCancel }: EditorProps) {
  const [name, setName] = useState(set?.name ?? '');
  const [chosen, setChosen] = useState<Exercise[]>(set?.exercises ?? []);
  const [catalogue, setCatalogue] = useState<Exercise[] | null>(null);
  const [q, setQ] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const base = set ? `set-${set.id}` : 'set-new';

  useEffect(() => {
    api.listExercises().then(setCatalogue, (e) => setError(errorText(e)));
  }, []);

  const submit = async () => {
    const trimmed = name.trim();
    const len = [...trimmed].length;
    if (len < 1 || len > 100) return setError('Name muss 1–100 Zeichen lang sein');
    if (chosen.length === 0) return setError('Mindestens eine Übung erforderlich');
    setBusy(true);
    setError(null);
    const req = { name: trimmed, exercise_ids: chosen.map((e) => e.id) };
    try {
      const s = set ? await api.updateSet(set.id, req) : await api.createSet(req);
      onSaved(s, !set);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const have = new Set(chosen.map((e) => e.id));
  const needle = q.trim().toLowerCase();
  const options = (catalogue ?? []).filter(
    (e) => !have.has(e.id) && (!needle || e.name.toLowerCase().includes(needle)),
  );

  return (
    <form
      class="card"
      aria-label={set ? `${set.name} bearbeiten` : 'Neues Set'}
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      <div class="field">
        <label for={`${base}-name`}>Name des Sets</label>
        <input id={`${base}-name`} value={name} maxLength={100} onInput={(e) => setName(e.currentTarget.value)} />
      </div>
      <h3>Reihenfolge</h3>
      {chosen.length === 0 ? (
        <p class="muted small">Noch keine Übung: unten auswählen.</p>
      ) : (
        <OrderList items={chosen} onChange={setChosen} />
      )}
      <h3 style={{ marginTop: '1rem' }}>Übung hinzufügen</h3>
      <input
        type="search"
        aria-label="Übung für das Set suchen"
        placeholder="Suchen …"
        value={q}
        onInput={(e) => setQ(e.currentTarget.value)}
      />
      <div class="picker" style={{ marginTop: '.5rem' }} role="group" aria-label="Übungen zur Auswahl">
        {catalogue === null && !error && <p class="muted">Lade …</p>}
        {catalogue !== null && options.length === 0 && (
          <p class="muted small" style={{ padding: '.5rem' }}>
            Keine weitere Übung. Neue Übungen unter „Übungen“ anlegen.
          </p>
        )}
        {options.map((e) => (
          <button
            type="button"
            key={e.id}
            onClick={() => setChosen([...chosen, e])}
            aria-label={`${e.name} hinzufügen`}
          >
            <span>+ {e.name}</span>
            <span class="muted small">{MUSCLE_GROUP_LABELS[e.muscle_group]}</span>
          </button>
        ))}
      </div>
      {error && (
        <p class="field-error" role="alert">
          {error}
        </p>
      )}
      <div class="row-end" style={{ marginTop: '1rem' }}>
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

/** Reordering by dragging the handle (mouse or finger), by the arrow buttons, or by the arrow keys on the handle. */
function OrderList({ items, onChange }: { items: Exercise[]; onChange: (next: Exercise[]) => void }) {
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
            {i + 1}. {e.name}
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
