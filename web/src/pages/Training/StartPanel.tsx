import { useState } from 'preact/hooks';
import { errorText } from '../../api/client';
import { deletedIds } from '../../lib/catalogue';
import { useLoad } from '../../lib/useLoad';
import { SavedNote } from '../../components/SavedNote';
import { Link } from '../../router';
import { startSession } from '../../state/training';
import { cached } from '../../state/views';
import { toast } from '../../toast';
import { StarterOffer } from '../../components/Starter';

/** `shownError` is already on the page above: the same failure is not told twice. */
export function StartPanel({ shownError }: { shownError?: string | undefined }) {
  // Without the server: the last copy, so that a training can start at the gym.
  const setsLoad = useLoad(cached.listSets);
  // Only a live catalogue tells what is deleted: a saved copy would call an exercise deleted since live.
  const liveLoad = useLoad(async () => {
    const r = await cached.listExercises();
    return r.savedAt === null ? r.value : null;
  });
  const sets = setsLoad.value?.value ?? null;
  const savedAt = setsLoad.value?.savedAt ?? null;
  const error = setsLoad.error;
  const live = liveLoad.value;
  const [starting, setStarting] = useState<number | null>(null);

  const start = async (id: number) => {
    setStarting(id);
    try {
      await startSession(id);
    } catch (e) {
      toast(errorText(e), 'error');
    } finally {
      setStarting(null);
    }
  };

  return (
    <section aria-labelledby="start-h">
      <h1 id="start-h">Training starten</h1>
      {savedAt !== null && (
        <SavedNote savedAt={savedAt}>
          Ein Training lässt sich trotzdem starten und beenden: Es kommt mit den Zeiten dieses Geräts zum Server, sobald
          er wieder erreichbar ist.
        </SavedNote>
      )}
      {error && error !== shownError && (
        <div class="banner banner-error" role="alert">
          {error}
        </div>
      )}
      {sets === null && !error && <p class="muted">Lade Sets …</p>}
      {sets?.length === 0 && (
        <div class="empty">
          {live?.length === 0 ? (
            <StarterOffer
              onDone={() => {
                setsLoad.reload();
                liveLoad.reload();
              }}
            />
          ) : (
            <>
              <p>Noch kein Set angelegt.</p>
              <Link class="btn btn-primary" href="/sets">
                Set anlegen
              </Link>
            </>
          )}
        </div>
      )}
      <ul class="list">
        {sets?.map((s) => {
          const gone = live ? deletedIds(s.exercises, live) : new Set<number>();
          return (
            <li key={s.id} class="row">
              <div class="grow">
                <strong>{s.name}</strong>
                <div class="muted small">
                  {s.exercises.map((e, i) => (
                    <span key={e.id}>
                      {i > 0 && ' · '}
                      {gone.has(e.id) ? <s title="gelöscht">{e.name} (gelöscht)</s> : e.name}
                    </span>
                  ))}
                </div>
              </div>
              <button
                type="button"
                class="btn-primary"
                disabled={starting !== null}
                onClick={() => void start(s.id)}
                aria-label={`${s.name} starten`}
              >
                {starting === s.id ? 'Starte …' : 'Starten'}
              </button>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
