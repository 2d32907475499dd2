// The warm-up ramp on an exercise card: lighter sets before today's first
// working weight, each loadable with the lifter's bar and plates and logged
// with one tap, with the note "Aufwärmsatz".
import { useState } from 'preact/hooks';
import { useAction } from '../../lib/useAction';
import type { Exercise } from '../../api/types';
import { FieldError } from '../../components/FieldError';
import { LinkButton } from '../../components/LinkButton';
import { formatNumber, formatWeight, unitLabel } from '../../lib/format';
import { plateSettings } from '../../lib/plates';
import type { CardModel } from '../../lib/training';
import { currentUnit, fromUnit, toUnit } from '../../lib/units';
import { loadRamp, WARMUP_NOTE, warmupRamp } from '../../lib/warmup';
import type { SessionLog } from '../../api/types';
import { type Active, logSet, undoSet } from '../../state/training';
import { toast } from '../../toast';

export function Warmups({
  a,
  exercise,
  m,
  workKg,
}: {
  a: Active;
  exercise: Exercise;
  m: CardModel<SessionLog>;
  /** Today's first working weight: logged, else as typed into the first working set. */
  workKg: number;
}) {
  const [open, setOpen] = useState(false);
  const { busy, error, run } = useAction();
  const idBase = `ex${exercise.id}-wu`;
  if (workKg <= 0) return null;
  const unit = currentUnit();
  const { barKg: bar, plates } = plateSettings(unit);
  const ramp = warmupRamp(toUnit(workKg, unit), loadRamp(), bar, plates);
  // Nothing lighter to load than the bar (dumbbells, light work): no ramp to offer.
  if (ramp.length === 0) return null;
  // Logged warm-ups tick off the ramp in order.
  const done = m.warmupNumber - 1;
  const log = async (i: number) => {
    const step = ramp[i]!;
    if (busy || i !== done) return;
    const kg = fromUnit(step.weight, unit);
    await run(async () => {
      await logSet(exercise.id, m.setNumber, kg, step.reps, WARMUP_NOTE);
      // The ramp is done: it folds away for the working sets.
      if (i === ramp.length - 1) setOpen(false);
      const setNumber = m.setNumber;
      toast(`${exercise.name} W${i + 1}: ${formatWeight(kg)} × ${step.reps}`, 'info', 4000, {
        label: 'Rückgängig',
        run: () => undoSet(a.session.id, exercise.id, setNumber),
      });
    });
  };
  return (
    <div class="warmups">
      <LinkButton expanded={open} controls={`${idBase}-list`} onClick={() => setOpen(!open)}>
        Aufwärmsätze ({Math.min(done, ramp.length)}/{ramp.length})
      </LinkButton>
      {open && (
        <div id={`${idBase}-list`}>
          <ul class="ramp" aria-label={`Aufwärmsätze ${exercise.name}`}>
            {ramp.map((s, i) => (
              <li key={i}>
                <button
                  type="button"
                  class={i === done ? 'btn-primary' : ''}
                  disabled={i !== done || busy}
                  aria-label={`W${i + 1} loggen: ${formatNumber(s.weight)} ${unitLabel()} × ${s.reps}`}
                  onClick={() => void log(i)}
                >
                  {i < done ? '✓ ' : ''}W{i + 1} · {formatNumber(s.weight)} {unitLabel()} × {s.reps}
                  {s.barOnly ? ' (Stange)' : ''}
                </button>
              </li>
            ))}
          </ul>
          <p class="muted small">
            Für {formatWeight(workKg)} im ersten Arbeitssatz, abgerundet auf Stange und Scheiben; die Stufen stehen
            unter Werkzeuge.
          </p>
          <FieldError error={error} />
        </div>
      )}
    </div>
  );
}
