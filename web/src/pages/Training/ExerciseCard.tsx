import { useMemo, useState } from 'preact/hooks';
import { type Exercise, MUSCLE_GROUP_LABELS } from '../../api/types';
import { ConfirmButton } from '../../components/Confirm';
import { Icon } from '../../components/Icon';
import { lazyPage } from '../../components/Lazy';
import { LinkButton } from '../../components/LinkButton';
import { Stepper } from '../../components/Stepper';
import { formatDate, formatKg, formatNumber, formatSet, parseApiTime, unitLabel } from '../../lib/format';
import { planFor, planStore, RULE_LABELS } from '../../lib/progression';
import type { ShownLog } from '../../lib/queue';
import { recordBadge } from '../../lib/records';
import { useStore } from '../../lib/store';
import { cardModel, type ProgressionHint } from '../../lib/training';
import { currentUnit, fromUnit, KG_PER_LB, loadableInUnit, stepInUnit } from '../../lib/units';
import { isWarmup, warmupExtra } from '../../lib/warmup';
import { type Active, deleteSet } from '../../state/training';
import { EditRow, logKey } from './EditRow';
import { recordText, useSetEntry } from './entry';
import { FieldError } from '../../components/FieldError';
import { Warmups } from './Warmups';

// The plan's form is opened seldom: it loads on first use.
const PlanPanel = lazyPage<{ exerciseId: number; onClose: () => void }>(() =>
  import('./PlanPanel').then((m) => m.PlanPanel),
);

interface Props {
  a: Active;
  exercise: Exercise;
  logs: ShownLog[];
  /** Soft-deleted in the catalogue: its sets stay, new ones are not offered. */
  deleted: boolean;
  /** The superset it belongs to ("A"), and whether its card is the one to do next. */
  superset?: { letter: string | null; next: boolean; inGroup: boolean; canLink: boolean } | undefined;
  onLogged?: (exerciseId: number) => void;
  onLink?: (exerciseId: number, link: boolean) => void;
}

function hintLabel(h: ProgressionHint, stepKg: number): string {
  switch (h.kind) {
    case 'weight':
      return `+${formatKg(stepKg)} ${unitLabel()}`;
    case 'reps':
      return '+1 Wdh.';
    case 'deload':
      return '−10 %, Deload';
    case 'repeat':
      return 'gleiches Gewicht';
  }
}

export function ExerciseCard({ a, exercise, logs, deleted, superset, onLogged, onLink }: Props) {
  const plans = useStore(planStore);
  const plan = planFor(exercise.id, plans);
  // In pounds the weight moves by pound steps (5 lb, not 2,5 kg): the step is handed on in kg.
  const unit = currentUnit();
  const stepped = useMemo(
    () =>
      unit === 'lb'
        ? { ...exercise, weight_step_kg: stepInUnit(exercise.weight_step_kg || 2.5) * KG_PER_LB }
        : exercise,
    [exercise, unit],
  );
  const m = useMemo(() => {
    const model = cardModel(a, stepped, logs, plan);
    if (unit !== 'lb') return model;
    // A target in pounds is one the pound plates make: 52,5 kg + 5 lb is 120 lb, not 120,7.
    const onStep = (kg: number) => fromUnit(loadableInUnit(kg, model.stepKg));
    return {
      ...model,
      prefill:
        model.prefill.source === 'plan'
          ? { ...model.prefill, weight_kg: onStep(model.prefill.weight_kg) }
          : model.prefill,
      hint: model.hint && { ...model.hint, weight_kg: onStep(model.hint.weight_kg) },
    };
  }, [a, stepped, logs, plan, unit]);
  const e = useSetEntry(a, exercise, m, onLogged);
  const [editing, setEditing] = useState<string | null>(null);
  const [planOpen, setPlanOpen] = useState(false);
  const [noteOpen, setNoteOpen] = useState(() => e.note !== '');
  const { prefill, lastTime, hint, flags, workingNumber } = m;
  const idBase = `ex${exercise.id}`;
  const lastDate = lastTime[0] ? formatDate(parseApiTime(lastTime[0].logged_at)) : null;
  const stepShown = stepInUnit(m.stepKg);
  // Warm-ups and working sets are numbered apart: W1, W2 … and 1, 2, 3.
  const rows = useMemo(() => {
    let w = 0;
    let n = 0;
    return logs.map((l, i) => {
      const warm = isWarmup(l.note);
      return { l, warm, label: warm ? `W${++w}` : String(++n), kinds: flags[i] ?? [] };
    });
  }, [logs, flags]);
  const warmRows = rows.filter((r) => r.warm);
  const workRows = rows.filter((r) => !r.warm);

  const row = (r: (typeof rows)[number]) =>
    editing === logKey(r.l) ? (
      <EditRow
        key={logKey(r.l)}
        log={r.l}
        label={r.warm ? r.label : `Satz ${r.label}`}
        step={m.stepKg}
        onDone={() => setEditing(null)}
      />
    ) : (
      <li key={logKey(r.l)}>
        <span class="n">{r.warm ? r.label : `${r.label}.`}</span>
        <span class="w">
          {formatSet(r.l.weight_kg, r.l.reps)}
          {(r.warm ? warmupExtra(r.l.note) : r.l.note) && (
            <span class="muted small"> · {r.warm ? warmupExtra(r.l.note) : r.l.note}</span>
          )}{' '}
          {r.kinds.length > 0 && (
            <span class="badge badge-record" title={recordText(r.kinds)}>
              <Icon name="trophy" size={14} /> {recordBadge(r.kinds)}
            </span>
          )}{' '}
          {r.l.pending && <span class="badge badge-wait">wartet</span>}
        </span>
        <button
          type="button"
          class="btn-small"
          onClick={() => setEditing(logKey(r.l))}
          aria-label={`${r.warm ? r.label : `Satz ${r.label}`} korrigieren`}
        >
          <Icon name="edit" />
        </button>
        <ConfirmButton
          class="btn-small"
          label={`${r.warm ? r.label : `Satz ${r.label}`} löschen`}
          question="Löschen?"
          onConfirm={() => deleteSet(r.l)}
        >
          <Icon name="trash" />
        </ConfirmButton>
      </li>
    );

  return (
    <article
      class={`card ex-card${deleted ? ' ex-deleted' : ''}${superset?.next ? ' ex-next' : ''}`}
      aria-labelledby={`${idBase}-h`}
      data-exercise={exercise.name}
      data-exercise-id={exercise.id}
    >
      <h2 id={`${idBase}-h`}>
        {exercise.name}
        {deleted ? (
          <span class="badge badge-deleted">gelöscht</span>
        ) : (
          <span class="badge">{MUSCLE_GROUP_LABELS[exercise.muscle_group] ?? exercise.muscle_group}</span>
        )}
        {superset?.letter && <span class="badge badge-superset">Supersatz {superset.letter}</span>}
        {superset?.next && <span class="badge badge-next">Als Nächstes</span>}
      </h2>
      {!deleted && (
        <p class="last" data-testid="last-time">
          {prefill.source === 'none' ? (
            <span class="muted">Noch kein Satz geloggt</span>
          ) : prefill.source === 'today' ? (
            <>
              Vorheriger Satz: <strong class="num">{formatSet(prefill.weight_kg, prefill.reps)}</strong>
            </>
          ) : prefill.source === 'plan' ? (
            <>
              Plan: <strong class="num">{formatSet(prefill.weight_kg, prefill.reps)}</strong>
              {hint && <span class="muted small"> ({hintLabel(hint, m.stepKg)})</span>}
            </>
          ) : (
            <>
              Letztes Mal: <strong class="num">{formatSet(prefill.weight_kg, prefill.reps)}</strong>
              {prefill.source === 'same-set' ? <span class="muted small"> (Satz {workingNumber})</span> : null}
            </>
          )}
        </p>
      )}
      {!deleted && lastTime.length > 0 && (
        <p class="muted small">
          {lastDate}: {lastTime.map((l) => `${formatKg(l.weight_kg)}×${l.reps}`).join(' · ')}
        </p>
      )}
      {!deleted && (
        <Warmups
          a={a}
          exercise={exercise}
          m={m}
          workKg={m.workingNumber === 1 && e.w !== null && e.w > 0 ? e.w : m.firstWorkKg}
        />
      )}

      {warmRows.length > 0 && (
        <ol class="sets sets-warmup" aria-label={`Aufwärmsätze geloggt ${exercise.name}`}>
          {warmRows.map(row)}
        </ol>
      )}
      {workRows.length > 0 && (
        <ol class="sets" aria-label={`Geloggte Sätze ${exercise.name}`}>
          {workRows.map(row)}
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
          aria-label={`Satz ${workingNumber} ${exercise.name}`}
        >
          <h3>Satz {workingNumber}</h3>
          {hint && prefill.source !== 'plan' && (
            <p class="hint">
              <button type="button" class="btn-small" onClick={e.useHint}>
                Tipp: {formatSet(hint.weight_kg, hint.reps)} ({hintLabel(hint, m.stepKg)})
              </button>
            </p>
          )}
          <div class="entry">
            <Stepper
              id={`${idBase}-w`}
              label={`Gewicht (${unitLabel()})`}
              value={e.weight}
              onInput={e.setWeight}
              onStep={e.stepW}
              decimal
              stepLabel={`Gewicht um ${formatNumber(stepShown)} ${unitLabel()}`}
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
          <div class="row">
            <LinkButton expanded={noteOpen} controls={`${idBase}-note`} onClick={() => setNoteOpen(!noteOpen)}>
              Notiz zum Satz
            </LinkButton>
            <LinkButton
              expanded={planOpen}
              label={plan ? `Plan ${plan.min}–${plan.max} Wdh., ${RULE_LABELS[plan.rule]}` : 'Plan festlegen'}
              onClick={() => setPlanOpen(!planOpen)}
            >
              {plan ? `Plan ${plan.min}–${plan.max}` : 'Plan'}
            </LinkButton>
            {onLink && superset?.canLink && (
              <LinkButton label="Supersatz mit nächster Übung" onClick={() => onLink(exercise.id, true)}>
                Supersatz
              </LinkButton>
            )}
            {onLink && superset?.inGroup && (
              <LinkButton label="Aus Supersatz lösen" onClick={() => onLink(exercise.id, false)}>
                Supersatz lösen
              </LinkButton>
            )}
          </div>
          {planOpen && <PlanPanel exerciseId={exercise.id} onClose={() => setPlanOpen(false)} />}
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
              : `${e.typoAsked ? 'Trotzdem loggen: ' : '✓ '}Satz ${workingNumber}${
                  e.w !== null && e.r !== null ? `: ${formatSet(e.w, e.r)}` : ''
                }`}
          </button>
        </form>
      )}
    </article>
  );
}
