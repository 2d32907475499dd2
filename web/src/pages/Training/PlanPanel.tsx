// The progression plan of one exercise: a rep range and a rule. Kept on this
// device (and in the JSON export); the prefill and the hint follow it.
import { useState } from 'preact/hooks';
import { Chips } from '../../components/Chips';
import { FieldError } from '../../components/FieldError';
import { parseWholeNumber } from '../../lib/format';
import { type PlanRule, planFor, RULE_LABELS, savePlan, validPlan } from '../../lib/progression';

export function PlanPanel({ exerciseId, onClose }: { exerciseId: number; onClose: () => void }) {
  const current = planFor(exerciseId);
  const [min, setMin] = useState(String(current?.min ?? 8));
  const [max, setMax] = useState(String(current?.max ?? 12));
  const [rule, setRule] = useState<PlanRule>(current?.rule ?? 'double');
  const [error, setError] = useState<string | null>(null);
  const base = `plan${exerciseId}`;
  const save = () => {
    const plan = { min: parseWholeNumber(min) ?? 0, max: parseWholeNumber(max) ?? 0, rule };
    if (!validPlan(plan)) {
      setError('Wiederholungen von 1 bis 100, „von“ nicht größer als „bis“.');
      return;
    }
    savePlan(exerciseId, plan);
    onClose();
  };
  return (
    <div class="plan" role="group" aria-label="Progressionsplan">
      <div class="entry">
        <div>
          <label for={`${base}-min`}>Wdh. von</label>
          <input id={`${base}-min`} inputMode="numeric" value={min} onInput={(e) => setMin(e.currentTarget.value)} />
        </div>
        <div>
          <label for={`${base}-max`}>Wdh. bis</label>
          <input id={`${base}-max`} inputMode="numeric" value={max} onInput={(e) => setMax(e.currentTarget.value)} />
        </div>
      </div>
      <Chips name="Regel" labels={RULE_LABELS} chosen={rule} onChoose={setRule} />
      <p class="muted small">
        {rule === 'double'
          ? 'Jede Session eine Wiederholung mehr bis zum oberen Ende, dann einen Gewichtsschritt mehr und zurück zum unteren Ende.'
          : 'Jede Session einen Gewichtsschritt mehr am unteren Ende; nach einer verfehlten Session dasselbe Gewicht.'}{' '}
        Nach drei Sessions unter dem unteren Ende: 10 % weniger (Deload).
      </p>
      <FieldError error={error} />
      <div class="row-end">
        {current && (
          <button
            type="button"
            class="btn-small"
            onClick={() => {
              savePlan(exerciseId, null);
              onClose();
            }}
          >
            Plan entfernen
          </button>
        )}
        <button type="button" class="btn-small" onClick={onClose}>
          Abbrechen
        </button>
        <button type="button" class="btn-primary btn-small" onClick={save}>
          Plan speichern
        </button>
      </div>
    </div>
  );
}
