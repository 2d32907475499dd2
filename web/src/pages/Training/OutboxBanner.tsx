import { formatSet } from '../../lib/format';
import { namedMessage } from '../../lib/catalogue';
import { outbox, useOutbox } from '../../state/outbox';

/** What waits for the server and what it refused; `names` turns exercise numbers into names. */
export function OutboxBanner({ names = new Map() }: { names?: ReadonlyMap<number, string> }) {
  const ob = useOutbox();
  const n = ob.waiting.length;
  return (
    <>
      {n > 0 && (
        <div class="banner" role="status" aria-live="polite">
          <div class="row">
            <span class="grow">
              <strong>{n === 1 ? '1 Satz wartet' : `${n} Sätze warten`}</strong> auf den Server.
              {ob.lastError && <span class="small"> ({ob.lastError})</span>}
            </span>
            <button type="button" class="btn-small" onClick={() => void outbox.flush()}>
              Jetzt senden
            </button>
          </div>
        </div>
      )}
      {ob.rejected.map((i) => (
        <div class="banner banner-error" role="alert" key={i.key}>
          <div class="row">
            <span class="grow">
              {i.kind === 'create'
                ? `${names.has(i.body.exercise_id) ? `${names.get(i.body.exercise_id)}, ` : ''}Satz ${i.body.set_number} (${formatSet(i.body.weight_kg, i.body.reps)}) nicht gespeichert: `
                : 'Änderung nicht gespeichert: '}
              {namedMessage(i.error ?? '', names)}
            </span>
            <button type="button" class="btn-small" onClick={() => void outbox.discard(i.key)}>
              Verwerfen
            </button>
          </div>
        </div>
      ))}
    </>
  );
}
