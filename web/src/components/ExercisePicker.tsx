// Choosing an exercise from the catalogue the page already holds, searched
// regardless of case and accents ("über" finds "Überkopfdrücken").
import { useState } from 'preact/hooks';
import { type Exercise, MUSCLE_GROUP_LABELS } from '../api/types';
import { matchesName } from '../lib/catalogue';

interface Props {
  catalogue: Exercise[] | null;
  exclude: ReadonlySet<number>;
  searchLabel: string;
  empty: string;
  onPick: (e: Exercise) => void;
  /** "Bankdrücken hinzufügen" instead of the bare name, where the picker adds to a list. */
  addLabels?: boolean;
}

export function ExercisePicker({ catalogue, exclude, searchLabel, empty, onPick, addLabels }: Props) {
  const [q, setQ] = useState('');
  const list = (catalogue ?? []).filter((e) => !exclude.has(e.id) && matchesName(e.name, q));
  return (
    <>
      <input
        type="search"
        aria-label={searchLabel}
        placeholder="Suchen …"
        value={q}
        onInput={(e) => setQ(e.currentTarget.value)}
      />
      <div class="picker" style={{ marginTop: '.5rem' }} role="group" aria-label="Übungen zur Auswahl">
        {catalogue === null && <p class="muted">Lade …</p>}
        {catalogue !== null && list.length === 0 && (
          <p class="muted small" style={{ padding: '.5rem' }}>
            {empty}
          </p>
        )}
        {list.map((e) => (
          <button
            type="button"
            key={e.id}
            onClick={() => {
              onPick(e);
              setQ('');
            }}
            aria-label={addLabels ? `${e.name} hinzufügen` : undefined}
          >
            <span>
              {addLabels ? '+ ' : ''}
              {e.name}
            </span>
            <span class="muted small">{MUSCLE_GROUP_LABELS[e.muscle_group]}</span>
          </button>
        ))}
      </div>
    </>
  );
}
