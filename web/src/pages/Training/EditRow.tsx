import { useState } from 'preact/hooks';
import { Stepper } from '../../components/Stepper';
import { formatInput, parseDecimal, parseWholeNumber } from '../../lib/format';
import type { ShownLog } from '../../lib/queue';
import { roundKg, stepReps, stepWeight, validateSet } from '../../lib/training';
import { correctSet } from '../../state/training';
import { FieldError } from '../../components/FieldError';

export function logKey(l: ShownLog): string {
  return l.id !== undefined ? `l${l.id}` : `p${l.pendingKey}`;
}

export function EditRow({ log, step, onDone }: { log: ShownLog; step: number; onDone: () => void }) {
  const [weight, setWeight] = useState(formatInput(log.weight_kg));
  const [reps, setReps] = useState(String(log.reps));
  const [note, setNote] = useState(log.note);
  const [error, setError] = useState<string | null>(null);
  const base = `edit-${logKey(log)}`;
  const save = async () => {
    const parsed = parseDecimal(weight);
    const w = parsed === null ? null : roundKg(parsed);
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
        aria-label={`Satz ${log.set_number} korrigieren`}
      >
        <div class="entry" style={{ marginTop: '.5rem' }}>
          <Stepper
            id={`${base}-w`}
            label={`Satz ${log.set_number}: Gewicht (kg)`}
            value={weight}
            onInput={setWeight}
            onStep={(d) => setWeight(formatInput(stepWeight(parseDecimal(weight) ?? log.weight_kg, step, d)))}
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
        <FieldError error={error} />
        <div class="row-end">
          <button type="button" onClick={onDone}>
            Abbrechen
          </button>
          <button type="submit" class="btn-primary">
            Speichern
          </button>
        </div>
      </form>
    </li>
  );
}
