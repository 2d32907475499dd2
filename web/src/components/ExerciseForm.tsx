// The form that creates or replaces an exercise, on the catalogue page and in
// place in the set editor.
import { useState } from 'preact/hooks';
import { api } from '../api/client';
import { type Exercise, MUSCLE_GROUP_LABELS, MUSCLE_GROUPS, type MuscleGroup } from '../api/types';
import { nameProblem, sameName } from '../lib/catalogue';
import { formatInput, parseDecimal, unitLabel } from '../lib/format';
import { currentUnit, fromUnit, stepInUnit } from '../lib/units';
import { useAction } from '../lib/useAction';
import { FormEnd } from './FormEnd';

export interface FormProps {
  exercise?: Exercise;
  onSaved: (ex: Exercise, created: boolean) => void;
  onCancel: () => void;
  /** The live catalogue, to point out a second exercise of the same name. */
  catalogue?: readonly Exercise[];
}

/** The muscle groups as the options of a <select>, in their order, by their German names. */
export function MuscleGroupOptions() {
  return (
    <>
      {MUSCLE_GROUPS.map((g) => (
        <option key={g} value={g}>
          {MUSCLE_GROUP_LABELS[g]}
        </option>
      ))}
    </>
  );
}

export function ExerciseForm({ exercise, onSaved, onCancel, catalogue = [] }: FormProps) {
  const [name, setName] = useState(exercise?.name ?? '');
  const [description, setDescription] = useState(exercise?.description ?? '');
  const [group, setGroup] = useState<MuscleGroup | ''>(exercise?.muscle_group ?? '');
  // In pounds the step is the pound step it loads as (2,5 kg: 5 lb); left as shown, the stored one stays.
  const storedStep = exercise?.weight_step_kg ?? 2.5;
  const shownStep = formatInput(stepInUnit(storedStep));
  const [step, setStep] = useState(shownStep);
  const { busy, error, setError, run } = useAction();
  const [twinAsked, setTwinAsked] = useState<string | null>(null);
  const base = exercise ? `exf-${exercise.id}` : 'exf-new';

  const submit = async () => {
    const trimmed = name.trim();
    const bad = nameProblem(trimmed);
    if (bad) return setError(bad);
    const twin = sameName(catalogue, trimmed, exercise?.id);
    if (twin && twinAsked !== trimmed) {
      setTwinAsked(trimmed);
      return setError(`„${twin.name}“ gibt es schon. Nochmal „Speichern“ legt eine zweite Übung dieses Namens an.`);
    }
    if (!group) return setError('Bitte eine Muskelgruppe wählen');
    const s = parseDecimal(step);
    if (s === null || s <= 0) return setError('Gewichtsschritt muss > 0 sein');
    const stepKg = step === shownStep ? storedStep : currentUnit() === 'lb' ? fromUnit(s) : s;
    const req = { name: trimmed, description, muscle_group: group, weight_step_kg: stepKg };
    await run(async () => {
      const ex = exercise ? await api.updateExercise(exercise.id, req) : await api.createExercise(req);
      onSaved(ex, !exercise);
    });
  };

  return (
    <form
      class="card"
      aria-label={exercise ? `${exercise.name} bearbeiten` : 'Neue Übung'}
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      <div class="field">
        <label for={`${base}-name`}>Name</label>
        <input
          id={`${base}-name`}
          value={name}
          maxLength={100}
          required
          onInput={(e) => setName(e.currentTarget.value)}
        />
      </div>
      <div class="field">
        <label for={`${base}-group`}>Muskelgruppe</label>
        <select
          id={`${base}-group`}
          value={group}
          required
          onChange={(e) => setGroup(e.currentTarget.value as MuscleGroup)}
        >
          <option value="" disabled>
            Bitte wählen …
          </option>
          <MuscleGroupOptions />
        </select>
      </div>
      <div class="field">
        <label for={`${base}-step`}>Gewichtsschritt ({unitLabel()})</label>
        <input id={`${base}-step`} inputMode="decimal" value={step} onInput={(e) => setStep(e.currentTarget.value)} />
      </div>
      <div class="field">
        <label for={`${base}-desc`}>Beschreibung</label>
        <textarea id={`${base}-desc`} value={description} onInput={(e) => setDescription(e.currentTarget.value)} />
      </div>
      <FormEnd error={error} busy={busy} onCancel={onCancel} />
    </form>
  );
}
