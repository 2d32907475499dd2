import { useState } from 'preact/hooks';
import { cached } from '../../state/views';
import { ExercisePicker } from '../../components/ExercisePicker';
import { FieldError } from '../../components/FieldError';
import { useLoad } from '../../lib/useLoad';
import { addExercise, type Active } from '../../state/training';

export function AddExercise({ a }: { a: Active }) {
  const [open, setOpen] = useState(false);
  if (!open) {
    return (
      <button type="button" class="btn-big" onClick={() => setOpen(true)} style={{ marginBottom: '1rem' }}>
        + Übung hinzufügen
      </button>
    );
  }
  return <AddPanel a={a} onClose={() => setOpen(false)} />;
}

/** Loads the catalogue when opened, not with every training screen. */
function AddPanel({ a, onClose }: { a: Active; onClose: () => void }) {
  // Without the server: the catalogue as last seen.
  const all = useLoad(cached.listExercises);
  const have = new Set(a.exercises.map((e) => e.id));
  return (
    <section class="card" aria-labelledby="add-h">
      <div class="row">
        <h2 id="add-h" class="grow">
          Übung hinzufügen
        </h2>
        <button type="button" class="btn-small" onClick={onClose}>
          Schließen
        </button>
      </div>
      <p class="muted small">Nur für diese Session; das Set bleibt wie es ist.</p>
      <FieldError error={all.error} />
      <ExercisePicker
        catalogue={all.value?.value ?? null}
        exclude={have}
        searchLabel="Übung suchen"
        empty="Keine passende Übung."
        onPick={(e) => {
          void addExercise(e);
          onClose();
        }}
      />
    </section>
  );
}
