import { useState } from 'preact/hooks';
import { ConfirmButton } from '../../components/Confirm';
import { endedOffline, markJustEnded } from '../../lib/ended';
import type { ShownLog } from '../../lib/queue';
import { localSource } from '../../lib/summary';
import { cached } from '../../state/views';
import type { Session, SessionLog } from '../../api/types';
import { KEYS, readJSON, writeJSON } from '../../lib/storage';
import { useAction } from '../../lib/useAction';
import { navigate } from '../../router';
import { stopRestTimer } from '../../state/rest';
import { type Active, endSession, shownLogs } from '../../state/training';
import { toast } from '../../toast';
import { FieldError } from '../../components/FieldError';

/** `waiting`: the session's changes that wait for the server, counted as the header counts them. */
export function EndPanel({ a, waiting }: { a: Active; waiting: number }) {
  const [note, setNote] = useState(() => readJSON<string>(KEYS.endNote, ''));
  const { busy, error, run } = useAction();
  const end = () =>
    run(async () => {
      // The sets as shown, taken before the end moves them: the summary of an end without a connection.
      const shown = shownLogs();
      const ended = await endSession(note);
      stopRestTimer();
      writeJSON(KEYS.drafts, null);
      writeJSON(KEYS.trainingScroll, null);
      if (ended.session) {
        toast('Training gespeichert');
        markJustEnded(ended.session.id);
        navigate(`/verlauf/${ended.session.id}`);
      } else {
        toast('Training beendet. Es wird gespeichert, sobald der Server erreichbar ist.');
        void summarizeOffline(a, shown);
      }
    });
  return (
    <section class="card" aria-labelledby="end-h">
      <h2 id="end-h">Training beenden</h2>
      <div class="field">
        <label for="end-note">Notiz zur Session</label>
        <textarea
          id="end-note"
          value={note}
          placeholder="Wie lief es?"
          onInput={(e) => {
            setNote(e.currentTarget.value);
            writeJSON(KEYS.endNote, e.currentTarget.value);
          }}
        />
      </div>
      {a.startedOfflineAt !== undefined ? (
        <p class="small">
          Ohne Verbindung begonnen: Das Training lässt sich trotzdem beenden. Es kommt mit den Zeiten dieses Geräts zum
          Server, sobald er erreichbar ist.
        </p>
      ) : (
        waiting > 0 && (
          <p class="small">
            {waiting === 1 ? 'Ein Satz wartet' : `${waiting} Sätze warten`} noch auf den Server; das Ende folgt ihnen.
            Sie bekommen die Uhrzeit, zu der sie dort ankommen.
          </p>
        )
      )}
      <FieldError error={error} />
      <ConfirmButton
        class="btn-primary btn-big"
        question={`„${a.session.set_name}“ beenden?`}
        confirmLabel="Beenden"
        onConfirm={end}
      >
        {busy ? 'Beende …' : 'Training beenden'}
      </ConfirmButton>
    </section>
  );
}

/** The summary of a training ended without a connection, from the sets shown and the saved histories. */
async function summarizeOffline(a: Active, shown: ShownLog[]): Promise<void> {
  const now = new Date().toISOString();
  const started = a.session.started_at || new Date(a.startedOfflineAt ?? Date.now()).toISOString();
  const name = (id: number) => a.exercises.find((e) => e.id === id)?.name ?? '';
  const logs: SessionLog[] = shown.map((l, i) => ({
    id: l.id ?? -(i + 1),
    session_id: a.session.id,
    exercise_id: l.exercise_id,
    exercise_name: name(l.exercise_id),
    set_number: l.set_number,
    weight_kg: l.weight_kg,
    reps: l.reps,
    note: l.note,
    logged_at: now,
  }));
  const session: Session = { ...a.session, started_at: started, ended_at: now, logs };
  const histories = new Map(Object.entries(a.data).map(([id, d]) => [Number(id), d?.history ?? []]));
  const heads = await cached.allSessions().then(
    (r) => r.value,
    () => [] as Session[],
  );
  endedOffline.set(localSource(session, logs, histories, heads));
}
