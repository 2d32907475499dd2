import { useEffect, useState } from 'preact/hooks';
import { errorText } from '../../api/client';
import { cached } from '../../state/views';
import type { Exercise } from '../../api/types';
import { ExercisePicker } from '../../components/ExercisePicker';
import { FieldError } from '../../components/FieldError';
import { addExercise, type Active } from '../../state/training';

export function AddExercise({ a }: { a: Active }) {
  const [open, setOpen] = useState(false);
  const [all, setAll] = useState<Exercise[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    // Without the server: the catalogue as last seen.
    if (open && all === null)
      cached.listExercises().then(
        (r) => setAll(r.value),
        (e) => setError(errorText(e)),
      );
  }, [open]);
  if (!open) {
    return (
      <button type="button" class="btn-big" onClick={() => setOpen(true)} style={{ marginBottom: '1rem' }}>
        + Übung hinzufügen
      </button>
    );
  }
  const have = new Set(a.exercises.map((e) => e.id));
  return (
    <section class="card" aria-labelledby="add-h">
      <div class="row">
        <h2 id="add-h" class="grow">
          Übung hinzufügen
        </h2>
        <button type="button" class="btn-small" onClick={() => setOpen(false)}>
          Schließen
        </button>
      </div>
      <p class="muted small">Nur für diese Session; das Set bleibt wie es ist.</p>
      <FieldError error={error} />
      <ExercisePicker
        catalogue={all}
        exclude={have}
        searchLabel="Übung suchen"
        empty="Keine passende Übung."
        onPick={(e) => {
          void addExercise(e);
          setOpen(false);
        }}
      />
    </section>
  );
}
