// The summary of an ended training, on its detail page: against the last
// session of the same set, its records, the exercises that went up or down,
// and, right after "Training beenden", the offer to take its exercises into
// the set. Loaded with the page on first use.
import { useState } from 'preact/hooks';
import { api, errorText } from '../api/client';
import type { Session, SessionLog, TrainingSet } from '../api/types';
import { FieldError } from '../components/FieldError';
import { clearJustEnded } from '../lib/ended';
import { formatDate, formatDuration, formatSet, formatWeight, parseApiTime, volumeText } from '../lib/format';
import { RECORD_LABELS } from '../lib/records';
import {
  type ExerciseChange,
  previousOfSet,
  type SessionFigures,
  sessionSummary,
  setChange,
  type Summary,
  type SummarySource,
} from '../lib/summary';
import { useLoad } from '../lib/useLoad';
import { Link } from '../router';
import { cached } from '../state/views';
import { toast } from '../toast';

function delta(now: number, then: number, text: (n: number) => string): string {
  const d = now - then;
  if (Math.abs(d) < 1e-9) return '±0';
  return `${d > 0 ? '+' : '−'}${text(Math.abs(d))}`;
}

function Figures({ now, then }: { now: SessionFigures; then: SessionFigures | null }) {
  return (
    <dl class="kv">
      <dt>Dauer</dt>
      <dd>
        {now.durationMs === null ? '–' : formatDuration(now.durationMs)}
        {then && now.durationMs !== null && then.durationMs !== null && (
          <span class="muted small"> (letztes Mal {formatDuration(then.durationMs)})</span>
        )}
      </dd>
      <dt>Sätze</dt>
      <dd>
        {now.sets}
        {then && <span class="muted small"> ({delta(now.sets, then.sets, String)})</span>}
      </dd>
      <dt>Volumen</dt>
      <dd>
        {volumeText(now.volumeKg)}
        {then && <span class="muted small"> ({delta(now.volumeKg, then.volumeKg, volumeText)})</span>}
      </dd>
    </dl>
  );
}

function changeText(c: ExerciseChange): string {
  if (c.direction === 'new' || c.before === null) return 'zum ersten Mal in diesem Set';
  const show = (n: number) => (c.measure === '1RM' ? formatWeight(Math.round(n * 10) / 10) : `${n} Wdh.`);
  const what = c.measure === '1RM' ? 'geschätztes 1RM' : 'Wiederholungen';
  return `${what} ${show(c.before)} → ${show(c.after)}`;
}

const ARROW = { up: '▲', down: '▼', same: '=', new: '•' } as const;

async function loadSummary(s: Session) {
  const [all, sets] = await Promise.all([
    cached.allSessions().then((r) => r.value),
    cached.listSets().then(
      (r) => r.value,
      () => [] as TrainingSet[],
    ),
  ]);
  const head = previousOfSet(all, s);
  const previous = head ? await api.getSession(head.id) : null;
  const ids = [...new Set((s.logs ?? []).map((l) => l.exercise_id))];
  const histories = new Map<number, SessionLog[]>();
  await Promise.all(
    ids.map(async (id) => {
      histories.set(id, (await cached.exerciseHistory(id)).value);
    }),
  );
  return { summary: sessionSummary(s, previous, histories), set: sets.find((x) => x.id === s.set_id) ?? null };
}

export function SessionSummary({ session, justEnded }: { session: Session; justEnded: boolean }) {
  const load = useLoad(() => loadSummary(session), [session.id]);
  if (load.error) return <FieldError error={load.error} />;
  if (!load.value) return <p class="muted">Lade Zusammenfassung …</p>;
  return <SummaryView session={session} summary={load.value.summary} set={load.value.set} justEnded={justEnded} />;
}

/** The summary of a training ended without a connection, from what the device holds. */
export function LocalSummary({ source, onClose }: { source: SummarySource; onClose: () => void }) {
  const summary = sessionSummary(source.session, source.previous, source.histories);
  return (
    <>
      <SummaryView session={source.session} summary={summary} set={null} justEnded />
      <div class="row-end" style={{ marginBottom: '1rem' }}>
        <button type="button" onClick={onClose}>
          Zusammenfassung schließen
        </button>
      </div>
    </>
  );
}

function SummaryView({
  session,
  summary,
  set,
  justEnded,
}: {
  session: Session;
  summary: Summary;
  set: TrainingSet | null;
  justEnded: boolean;
}) {
  const prev = summary.previous;
  // A training still on its way to the server has no page of its own to link from.
  const linked = prev !== null && prev.sessionId > 0;
  return (
    <>
      <section class="card" aria-labelledby="sum-h">
        <h2 id="sum-h">{justEnded ? 'Training beendet: Zusammenfassung' : 'Zusammenfassung'}</h2>
        <p class="muted small">
          {prev ? (
            <>
              Verglichen mit dem letzten Mal „{session.set_name}“ am{' '}
              {linked ? (
                <Link href={`/verlauf/${prev.sessionId}`}>{formatDate(parseApiTime(prev.startedAt))}</Link>
              ) : (
                formatDate(parseApiTime(prev.startedAt))
              )}
              .
            </>
          ) : (
            <>Das erste Training mit „{session.set_name}“: noch nichts zum Vergleichen.</>
          )}
        </p>
        <Figures now={summary.figures} then={prev} />
        <h3>Rekorde</h3>
        {summary.records.length === 0 ? (
          <p class="muted small">Diesmal kein neuer Rekord.</p>
        ) : (
          <ul class="summary-list" aria-label="Rekorde">
            {summary.records.map((r, i) => (
              <li key={i}>
                <strong>{r.exerciseName}</strong> {formatSet(r.weight_kg, r.reps)}:{' '}
                {r.kinds.map((k) => RECORD_LABELS[k]).join(', ')}
              </li>
            ))}
          </ul>
        )}
        {summary.changes.length > 0 && (
          <>
            <h3>Übungen</h3>
            <ul class="summary-list" aria-label="Übungen im Vergleich">
              {summary.changes.map((c) => (
                <li key={c.exerciseId} class={`change-${c.direction}`}>
                  <span aria-hidden="true">{ARROW[c.direction]}</span> <strong>{c.name}</strong>:{' '}
                  {c.direction === 'up'
                    ? 'besser'
                    : c.direction === 'down'
                      ? 'schwächer'
                      : c.direction === 'same'
                        ? 'gleich'
                        : 'neu'}{' '}
                  <span class="muted small">({changeText(c)})</span>
                </li>
              ))}
            </ul>
          </>
        )}
      </section>
      {justEnded && set && <UpdateSet session={session} set={set} />}
    </>
  );
}

/** Exercises added or left out compared with the set: one tap takes them into it. */
function UpdateSet({ session, set }: { session: Session; set: TrainingSet }) {
  const logs = [...(session.logs ?? [])].sort((a, b) => a.logged_at.localeCompare(b.logged_at) || a.id - b.id);
  const change = setChange(
    set.exercises.map((e) => e.id),
    logs,
  );
  const [state, setState] = useState<'ask' | 'busy' | 'done' | 'no'>('ask');
  const answer = (s: 'done' | 'no') => {
    clearJustEnded();
    setState(s);
  };
  const [error, setError] = useState<string | null>(null);
  if (!change || state === 'no') return null;
  const name = (id: number) =>
    set.exercises.find((e) => e.id === id)?.name ?? logs.find((l) => l.exercise_id === id)?.exercise_name ?? '';
  if (state === 'done')
    return (
      <p class="banner" role="status">
        Set „{set.name}“ aktualisiert.
      </p>
    );
  const update = async () => {
    setState('busy');
    setError(null);
    try {
      await api.updateSet(set.id, { name: set.name, exercise_ids: change.next });
      answer('done');
      toast(`Set „${set.name}“ aktualisiert`);
    } catch (e) {
      setError(errorText(e));
      setState('ask');
    }
  };
  return (
    <section class="card" aria-labelledby="upd-h">
      <h2 id="upd-h">Set aktualisieren?</h2>
      <p class="small">Dieses Training wich vom Set „{set.name}“ ab:</p>
      <ul class="summary-list small">
        {change.added.map((id) => (
          <li key={`a${id}`}>+ {name(id)} (hinzugefügt)</li>
        ))}
        {change.leftOut.map((id) => (
          <li key={`l${id}`}>− {name(id)} (ausgelassen)</li>
        ))}
      </ul>
      <p class="small muted">Neu im Set: {change.next.map(name).join(' · ')}</p>
      <FieldError error={error} />
      <div class="row-end">
        <button type="button" onClick={() => answer('no')}>
          Nein, so lassen
        </button>
        <button type="button" class="btn-primary" disabled={state === 'busy'} onClick={() => void update()}>
          Set aktualisieren
        </button>
      </div>
    </section>
  );
}
