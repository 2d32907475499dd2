import { useState } from 'preact/hooks';
import { Stepper } from '../../components/Stepper';
import { formatInput, inputWeight, parseDecimal, parseWholeNumber, readWeight, unitLabel } from '../../lib/format';
import { stepInUnit, toUnit } from '../../lib/units';
import type { ShownLog } from '../../lib/queue';
import { stepReps, stepWeight, validateSet } from '../../lib/training';
import { correctSet } from '../../state/training';
import { FormEnd } from '../../components/FormEnd';

export function logKey(l: ShownLog): string {
  return l.id !== undefined ? `l${l.id}` : `p${l.pendingKey}`;
}

export function EditRow({
  log,
  label = `Satz ${log.set_number}`,
  step,
  onDone,
}: {
  log: ShownLog;
  /** "Satz 2" or "W1", as the row is shown. */
  label?: string;
  step: number;
  onDone: () => void;
}) {
  const [weight, setWeight] = useState(inputWeight(log.weight_kg));
  const [reps, setReps] = useState(String(log.reps));
  const [note, setNote] = useState(log.note);
  const [error, setError] = useState<string | null>(null);
  const base = `edit-${logKey(log)}`;
  const save = async () => {
    const w = readWeight(weight);
    const r = parseWholeNumber(reps);
    const problem = validateSet(w, r);
    if (problem) {
      setError(problem);
      return;
    }
    await correctSet(log, { weight_kg: w!, reps: r!, note: note.trim() });
    onDone();
  };
  return (
    <li style={{ display: 'block' }}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
        aria-label={`${label} korrigieren`}
      >
        <div class="entry" style={{ marginTop: '.5rem' }}>
          <Stepper
            id={`${base}-w`}
            label={`${label}: Gewicht (${unitLabel()})`}
            value={weight}
            onInput={setWeight}
            onStep={(d) =>
              setWeight(formatInput(stepWeight(parseDecimal(weight) ?? toUnit(log.weight_kg), stepInUnit(step), d)))
            }
            decimal
            stepLabel="Gewicht"
          />
          <Stepper
            id={`${base}-r`}
            label="Wiederholungen"
            value={reps}
            onInput={setReps}
            onStep={(d) => setReps(String(stepReps(parseWholeNumber(reps) ?? log.reps, d)))}
            stepLabel="Wiederholungen"
          />
        </div>
        <div class="field">
          <label for={`${base}-n`}>Notiz</label>
          <input id={`${base}-n`} value={note} onInput={(e) => setNote(e.currentTarget.value)} />
        </div>
        <FormEnd error={error} onCancel={onDone} />
      </form>
    </li>
  );
}
