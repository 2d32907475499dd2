// The offer on an empty catalogue: the starter exercises, created through the
// API in one tap, a few requests at a time, and editable afterwards.
import { useState } from 'preact/hooks';
import { api, errorText } from '../api/client';
import { STARTER } from '../lib/starter';
import { toast } from '../toast';
import { FieldError } from './FieldError';

export async function createStarter(onProgress: (done: number) => void): Promise<number> {
  let next = 0;
  let done = 0;
  const worker = async () => {
    while (next < STARTER.length) {
      const req = STARTER[next++]!;
      await api.createExercise(req);
      onProgress(++done);
    }
  };
  await Promise.all(Array.from({ length: 4 }, worker));
  return done;
}

export function StarterOffer({ onDone }: { onDone: () => void }) {
  const [done, setDone] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const run = async () => {
    setDone(0);
    setError(null);
    try {
      const n = await createStarter(setDone);
      toast(`${n} Übungen angelegt`);
      onDone();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setDone(null);
    }
  };
  return (
    <div class="card starter" role="region" aria-label="Startkatalog">
      <p>
        Der Katalog ist noch leer. Mit {STARTER.length} gängigen Übungen für alle Muskelgruppen starten? Sie lassen sich
        danach bearbeiten oder löschen.
      </p>
      <FieldError error={error} />
      <button type="button" class="btn-primary" disabled={done !== null} onClick={() => void run()}>
        {done !== null ? `Lege an … ${done}/${STARTER.length}` : 'Startkatalog anlegen'}
      </button>
    </div>
  );
}
