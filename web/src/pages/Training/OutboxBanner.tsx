// What waits for the server and what it refused, each refusal with its way
// out: a taken set number is saved as the next free one, sets of a session
// ended elsewhere go into a new session, a start the server refused (its set
// was deleted) is tried with another set. Nothing is dropped without a tap.
import { useEffect, useState } from 'preact/hooks';
import { errorText } from '../../api/client';
import type { TrainingSet } from '../../api/types';
import { InsecureNote } from '../../components/InsecureNote';
import { namedMessage } from '../../lib/catalogue';
import { formatSet } from '../../lib/format';
import { isLocalSession, type OutboxItem, refusalText, waitingChanges } from '../../lib/queue';
import { nextSetNumber } from '../../lib/training';
import { useOutbox } from '../../state/outbox';
import {
  discardOfflineSession,
  keepInNewSession,
  useShownLogs,
  useTraining,
  outboxActions,
} from '../../state/training';
import { cached } from '../../state/views';
import { toast } from '../../toast';

function useNames(given: ReadonlyMap<number, string>): (id: number) => string {
  const st = useTraining();
  const [catalogue, setCatalogue] = useState<Map<number, string>>(new Map());
  useEffect(() => {
    cached.listExercises().then(
      (r) => setCatalogue(new Map(r.value.map((e) => [e.id, e.name]))),
      () => undefined,
    );
  }, []);
  return (id) =>
    given.get(id) ??
    (st.phase === 'active' ? st.active.exercises.find((e) => e.id === id)?.name : undefined) ??
    catalogue.get(id) ??
    `Übung ${id}`;
}

function values(i: OutboxItem, name: (id: number) => string): string {
  // The item's own name first: after a reload the catalogue may not be there yet.
  return i.kind === 'create'
    ? `${i.exercise?.name ?? name(i.body.exercise_id)}, Satz ${i.body.set_number} (${formatSet(i.body.weight_kg, i.body.reps)})`
    : '';
}

/** The names known here, and the one the item carries (the page may not know the exercise after a reload). */
function withOwnName(names: ReadonlyMap<number, string>, i: OutboxItem): ReadonlyMap<number, string> {
  if (i.kind !== 'create' || !i.exercise) return names;
  return new Map([...names, [i.body.exercise_id, i.exercise.name]]);
}

/** `names` turns exercise numbers into names (the catalogue's, deleted ones included). */
export function OutboxBanner({ names = new Map() }: { names?: ReadonlyMap<number, string> }) {
  const ob = useOutbox();
  const name = useNames(names);
  const n = waitingChanges(ob.waiting);
  // Sets of a session the server has get the time they arrive; a training still the device's keeps its times.
  const stamped = ob.waiting.some((i) => i.kind === 'create' && !isLocalSession(i.sessionId));
  const closed = ob.rejected.filter((i) => i.reason === 'closed');
  const closedSessions = [...new Set(closed.map((i) => i.sessionId))];
  return (
    <>
      {(n > 0 || ob.waiting.length > 0) && (
        <div class="banner" role="status" aria-live="polite">
          <div class="row">
            <span class="grow">
              <strong>{n === 0 ? 'Das Training wartet' : n === 1 ? '1 Satz wartet' : `${n} Sätze warten`}</strong> auf
              den Server.
              {ob.lastError && <span class="small"> ({ob.lastError})</span>}
              {stamped && (
                <span class="small" data-testid="arrival-note">
                  {' '}
                  Sie bekommen die Uhrzeit, zu der sie beim Server ankommen.
                </span>
              )}
            </span>
            <button type="button" class="btn-small" onClick={() => void outboxActions.sendNow()}>
              Jetzt senden
            </button>
          </div>
          <InsecureNote />
        </div>
      )}
      {ob.rejected
        .filter((i) => i.reason !== 'closed')
        .map((i) =>
          i.kind === 'start' ? (
            <RefusedStart key={i.key} item={i} waiting={ob.waiting} name={name} />
          ) : i.reason === 'taken' && i.kind === 'create' ? (
            <TakenNumber key={i.key} item={i} name={name} />
          ) : (
            <div class="banner banner-error" role="alert" key={i.key}>
              <div class="row">
                <span class="grow">
                  {i.kind === 'create' ? `${values(i, name)} nicht gespeichert: ` : 'Änderung nicht gespeichert: '}
                  {namedMessage(refusalText(i), withOwnName(names, i))}
                </span>
                <button type="button" class="btn-small" onClick={() => void outboxActions.discard(i.key)}>
                  Verwerfen
                </button>
              </div>
            </div>
          ),
        )}
      {closedSessions.map((sid) => (
        <ClosedElsewhere key={sid} sessionId={sid} items={closed.filter((i) => i.sessionId === sid)} name={name} />
      ))}
    </>
  );
}

/** The number was taken on another device: one tap saves it as the next free one. */
function TakenNumber({ item, name }: { item: Extract<OutboxItem, { kind: 'create' }>; name: (id: number) => string }) {
  const st = useTraining();
  const { shown: logs } = useShownLogs(
    st.phase === 'active' && st.active.session.id === item.sessionId ? st.active.session : null,
  );
  const free = nextSetNumber([...logs.filter((l) => l.exercise_id === item.body.exercise_id), item.body]);
  return (
    <div class="banner banner-error" role="alert">
      <p>
        {values(item, name)} nicht gespeichert: Satz {item.body.set_number} gibt es schon (auf einem anderen Gerät
        geloggt).
      </p>
      <div class="row-end">
        <button type="button" class="btn-small" onClick={() => void outboxActions.discard(item.key)}>
          Verwerfen
        </button>
        <button
          type="button"
          class="btn-primary btn-small"
          onClick={() => void outboxActions.saveAsNumber(item.key, free)}
        >
          Als Satz {free} speichern
        </button>
      </div>
    </div>
  );
}

/** Sets of a session that was ended on another device: a new session, or away. */
function ClosedElsewhere({
  sessionId,
  items,
  name,
}: {
  sessionId: number;
  items: OutboxItem[];
  name: (id: number) => string;
}) {
  const [busy, setBusy] = useState(false);
  const sets = items.filter((i) => i.kind === 'create');
  const keep = async () => {
    setBusy(true);
    try {
      await keepInNewSession(
        sessionId,
        sets.map((i) => i.key),
      );
    } catch (e) {
      toast(errorText(e), 'error');
    } finally {
      setBusy(false);
    }
  };
  return (
    <div class="banner banner-error" role="alert" aria-label="Session anderswo beendet">
      <p>Diese Session wurde auf einem anderen Gerät beendet; nicht gespeichert:</p>
      <ul class="small">
        {items.map((i) => (
          <li key={i.key}>{i.kind === 'create' ? values(i, name) : 'eine Änderung an einem Satz'}</li>
        ))}
      </ul>
      <div class="row-end">
        <button
          type="button"
          class="btn-small"
          onClick={() => items.forEach((i) => void outboxActions.discard(i.key))}
          aria-label="Sätze verwerfen"
        >
          Verwerfen
        </button>
        {sets.length > 0 && (
          <button type="button" class="btn-primary btn-small" disabled={busy} onClick={() => void keep()}>
            In neuer Session speichern
          </button>
        )}
      </div>
    </div>
  );
}

/** The server refused to make a session started offline: its sets wait, another set keeps them. */
function RefusedStart({
  item,
  waiting,
  name,
}: {
  item: Extract<OutboxItem, { kind: 'start' }>;
  waiting: OutboxItem[];
  name: (id: number) => string;
}) {
  const [sets, setSets] = useState<TrainingSet[]>([]);
  const [choice, setChoice] = useState<number | null>(null);
  useEffect(() => {
    cached.listSets().then(
      (r) => {
        setSets(r.value);
        setChoice(r.value[0]?.id ?? null);
      },
      () => undefined,
    );
  }, []);
  const mine = waiting.filter((i) => i.sessionId === item.sessionId);
  const chosen = sets.find((s) => s.id === choice);
  return (
    <div class="banner banner-error" role="alert" aria-label="Training nicht angelegt">
      <p>
        Das Training „{item.setName}“ wurde ohne Verbindung begonnen; der Server legt es nicht an: {refusalText(item)}.
        {mine.length > 0 && ' Diese Sätze warten darauf:'}
      </p>
      {mine.length > 0 && (
        <ul class="small">
          {mine.map((i) => (
            <li key={i.key}>{values(i, name)}</li>
          ))}
        </ul>
      )}
      <div class="row-end">
        <button type="button" class="btn-small" onClick={() => void discardOfflineSession(item.sessionId)}>
          Verwerfen
        </button>
        {sets.length > 0 && (
          <select
            aria-label="Set für das Training"
            value={choice ?? ''}
            onChange={(e) => setChoice(Number(e.currentTarget.value))}
          >
            {sets.map((s) => (
              <option key={s.id} value={s.id}>
                {s.name}
              </option>
            ))}
          </select>
        )}
        {chosen && (
          <button
            type="button"
            class="btn-primary btn-small"
            onClick={() => void outboxActions.startWithSet(item.key, chosen)}
          >
            Mit „{chosen.name}“ speichern
          </button>
        )}
      </div>
    </div>
  );
}
