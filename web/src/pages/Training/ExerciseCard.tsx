import { useMemo, useState } from 'preact/hooks';
import { type Exercise, MUSCLE_GROUP_LABELS } from '../../api/types';
import { ConfirmButton } from '../../components/Confirm';
import { Icon } from '../../components/Icon';
import { Stepper } from '../../components/Stepper';
import { formatDate, formatKg, formatSet, parseApiTime } from '../../lib/format';
import type { ShownLog } from '../../lib/queue';
import { cardModel } from '../../lib/training';
import { type Active, deleteSet } from '../../state/training';
import { EditRow, logKey } from './EditRow';
import { recordText, useSetEntry } from './entry';
import { FieldError } from '../../components/FieldError';

interface Props {
  a: Active;
  exercise: Exercise;
  logs: ShownLog[];
  /** Soft-deleted in the catalogue: its sets stay, new ones are not offered. */
  deleted: boolean;
}

export function ExerciseCard({ a, exercise, logs, deleted }: Props) {
  const m = useMemo(() => cardModel(a, exercise, logs), [a, exercise, logs]);
  const e = useSetEntry(a, exercise, m);
  const [editing, setEditing] = useState<string | null>(null);
  const [noteOpen, setNoteOpen] = useState(() => e.note !== '');
  const { prefill, setNumber, lastTime, hint, flags } = m;
  const idBase = `ex${exercise.id}`;
  const lastDate = lastTime[0] ? formatDate(parseApiTime(lastTime[0].logged_at)) : null;

  return (
    <article
      class={`card ex-card${deleted ? ' ex-deleted' : ''}`}
      aria-labelledby={`${idBase}-h`}
      data-exercise={exercise.name}
    >
      <h2 id={`${idBase}-h`}>
        {exercise.name}
        {deleted ? (
          <span class="badge badge-deleted">gelöscht</span>
        ) : (
          <span class="badge">{MUSCLE_GROUP_LABELS[exercise.muscle_group] ?? exercise.muscle_group}</span>
        )}
      </h2>
      {!deleted && (
        <p class="last" data-testid="last-time">
          {prefill.source === 'none' ? (
            <span class="muted">Noch kein Satz geloggt</span>
          ) : prefill.source === 'today' ? (
            <>
              Vorheriger Satz: <strong class="num">{formatSet(prefill.weight_kg, prefill.reps)}</strong>
            </>
          ) : (
            <>
              Letztes Mal: <strong class="num">{formatSet(prefill.weight_kg, prefill.reps)}</strong>
              {prefill.source === 'same-set' ? <span class="muted small"> (Satz {setNumber})</span> : null}
            </>
          )}
        </p>
      )}
      {!deleted && lastTime.length > 0 && (
        <p class="muted small">
          {lastDate}: {lastTime.map((l) => `${formatKg(l.weight_kg)}×${l.reps}`).join(' · ')}
        </p>
      )}

      {logs.length > 0 && (
        <ol class="sets" aria-label={`Geloggte Sätze ${exercise.name}`}>
          {logs.map((l, i) =>
            editing === logKey(l) ? (
              <EditRow key={logKey(l)} log={l} step={m.stepKg} onDone={() => setEditing(null)} />
            ) : (
              <li key={logKey(l)}>
                <span class="n">{l.set_number}.</span>
                <span class="w">
                  {formatSet(l.weight_kg, l.reps)}
                  {l.note && <span class="muted small"> · {l.note}</span>}{' '}
                  {(flags[i]?.weight || flags[i]?.e1rm) && (
                    <span class="badge badge-record" title={recordText(flags[i]!)}>
                      <Icon name="trophy" size={14} /> {flags[i]!.weight ? 'Rekord Gewicht' : 'Rekord 1RM'}
                    </span>
                  )}{' '}
                  {l.pending && <span class="badge badge-wait">wartet</span>}
                </span>
                <button
                  type="button"
                  class="btn-small"
                  onClick={() => setEditing(logKey(l))}
                  aria-label={`Satz ${l.set_number} korrigieren`}
                >
                  <Icon name="edit" />
                </button>
                <ConfirmButton
                  class="btn-small"
                  label={`Satz ${l.set_number} löschen`}
                  question="Löschen?"
                  onConfirm={() => deleteSet(l)}
                >
                  <Icon name="trash" />
                </ConfirmButton>
              </li>
            ),
          )}
        </ol>
      )}

      {deleted ? (
        <p class="muted" role="note">
          „{exercise.name}“ wurde aus dem Katalog gelöscht: keine neuen Sätze mehr.
        </p>
      ) : (
        <form
          onSubmit={(ev) => {
            ev.preventDefault();
            void e.submit();
          }}
          onKeyDown={(ev) => {
            const t = ev.target as HTMLElement;
            if (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA') return;
            if (ev.key === '+') {
              ev.preventDefault();
              e.stepW(1);
            } else if (ev.key === '-') {
              ev.preventDefault();
              e.stepW(-1);
            }
          }}
          aria-label={`Satz ${setNumber} ${exercise.name}`}
        >
          <h3>Satz {setNumber}</h3>
          {hint && (
            <p class="hint">
              <button type="button" class="btn-small" onClick={e.useHint}>
                Tipp: {formatSet(hint.weight_kg, hint.reps)} (
                {hint.kind === 'weight' ? `+${formatKg(m.stepKg)} kg` : '+1 Wdh.'})
              </button>
            </p>
          )}
          <div class="entry">
            <Stepper
              id={`${idBase}-w`}
              label="Gewicht (kg)"
              value={e.weight}
              onInput={e.setWeight}
              onStep={e.stepW}
              decimal
              stepLabel={`Gewicht um ${formatKg(m.stepKg)} kg`}
            />
            <Stepper
              id={`${idBase}-r`}
              label="Wiederholungen"
              value={e.reps}
              onInput={e.setReps}
              onStep={e.stepR}
              stepLabel="Wiederholungen um 1"
            />
          </div>
          <button
            type="button"
            class="btn-small btn-link"
            aria-expanded={noteOpen}
            aria-controls={`${idBase}-note`}
            onClick={() => setNoteOpen(!noteOpen)}
          >
            Notiz zum Satz
          </button>
          {noteOpen && (
            <input
              id={`${idBase}-note`}
              aria-label="Notiz zum Satz"
              value={e.note}
              maxLength={500}
              onInput={(ev) => e.setNote(ev.currentTarget.value)}
            />
          )}
          <FieldError error={e.error} />
          <button
            type="submit"
            class="btn-primary btn-big"
            style={{ marginTop: '.5rem' }}
            aria-disabled={e.logged !== null}
          >
            {e.logged !== null
              ? `✓ Satz ${e.logged} geloggt`
              : `${e.typoAsked ? 'Trotzdem loggen: ' : '✓ '}Satz ${setNumber}${
                  e.w !== null && e.r !== null ? `: ${formatSet(e.w, e.r)}` : ''
                }`}
          </button>
        </form>
      )}
    </article>
  );
}
