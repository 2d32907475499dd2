// One session with its logs grouped by exercise.
import { api } from '../api/client';
import type { Session, SessionLog } from '../api/types';
import { lazyPage } from '../components/Lazy';
import { formatDateTime, formatDuration, formatSet, parseApiTime, volumeText } from '../lib/format';
import { durationOf, volumeOf } from '../lib/stats';
import { useLoad } from '../lib/useLoad';
import { wasJustEnded } from '../lib/ended';
import { isWarmup, warmupExtra } from '../lib/warmup';
import { Link } from '../router';

const SessionSummary = lazyPage<{ session: Session; justEnded: boolean }>(() =>
  import('./SessionSummary').then((m) => m.SessionSummary),
);

/** W1, W2 … for warm-ups and 1., 2. … for the working sets, as on the training screen. */
function setLabels(logs: readonly SessionLog[]): string[] {
  let w = 0;
  let n = 0;
  return logs.map((l) => (isWarmup(l.note) ? `W${++w}` : `${++n}.`));
}

export function groupByExercise(
  logs: readonly SessionLog[],
): { exerciseId: number; name: string; logs: SessionLog[] }[] {
  const groups = new Map<number, { exerciseId: number; name: string; logs: SessionLog[] }>();
  // In the order the exercises were first trained.
  for (const l of [...logs].sort((a, b) => a.logged_at.localeCompare(b.logged_at) || a.id - b.id)) {
    let g = groups.get(l.exercise_id);
    if (!g) {
      g = { exerciseId: l.exercise_id, name: l.exercise_name, logs: [] };
      groups.set(l.exercise_id, g);
    }
    g.logs.push(l);
  }
  for (const g of groups.values()) g.logs.sort((a, b) => a.set_number - b.set_number);
  return [...groups.values()];
}

export function SessionDetailPage({ id }: { id: number }) {
  const session = useLoad(() => api.getSession(id), [id]);
  // Only to mark exercises deleted since; without it nothing is marked.
  const liveLoad = useLoad(async () => new Set((await api.listExercises()).map((e) => e.id)), [id]);
  const s = session.value;
  const error = session.error;
  const live = liveLoad.value;

  if (error)
    return (
      <>
        <div class="banner banner-error" role="alert">
          {error}
        </div>
        <Link href="/verlauf">← Verlauf</Link>
      </>
    );
  if (!s) return <p class="muted">Lade …</p>;
  const logs = s.logs ?? [];
  const d = durationOf(s);
  const warmups = logs.filter((l) => isWarmup(l.note)).length;
  // Right after "Training beenden" the summary offers to update the set.
  const justEnded = wasJustEnded(s.id);
  return (
    <section aria-labelledby="sd-h">
      <p>
        <Link href="/verlauf">← Verlauf</Link>
      </p>
      <h1 id="sd-h">{s.set_name}</h1>
      <dl class="kv card">
        <dt>Beginn</dt>
        <dd>{formatDateTime(parseApiTime(s.started_at))}</dd>
        <dt>Dauer</dt>
        <dd>{d === null ? <Link href="/">läuft noch – zum Training</Link> : formatDuration(d)}</dd>
        <dt>Volumen</dt>
        <dd>{volumeText(volumeOf(logs))}</dd>
        <dt>Sätze</dt>
        <dd>
          {logs.length - warmups}
          {warmups > 0 && <span class="muted small"> und {warmups} Aufwärmsätze</span>}
        </dd>
        {s.note && (
          <>
            <dt>Notiz</dt>
            <dd style={{ whiteSpace: 'pre-wrap' }}>{s.note}</dd>
          </>
        )}
      </dl>
      {s.ended_at && logs.length > 0 && <SessionSummary session={s} justEnded={justEnded} />}
      {logs.length === 0 && <p class="empty">Keine Sätze geloggt.</p>}
      {groupByExercise(logs).map((g) => (
        <article class="card" key={g.exerciseId} aria-label={g.name}>
          <div class="row">
            <h2 class="grow">
              {g.name} {live && !live.has(g.exerciseId) && <span class="badge badge-deleted">gelöscht</span>}
            </h2>
            <Link href={`/statistik/uebung/${g.exerciseId}`} class="btn btn-small">
              Fortschritt
            </Link>
          </div>
          <ol class="sets">
            {g.logs.map((l, i) => (
              <li key={l.id}>
                <span class="n">{setLabels(g.logs)[i]}</span>
                <span class="w">
                  {formatSet(l.weight_kg, l.reps)}
                  {(isWarmup(l.note) ? warmupExtra(l.note) : l.note) && (
                    <span class="muted small"> · {isWarmup(l.note) ? warmupExtra(l.note) : l.note}</span>
                  )}
                </span>
              </li>
            ))}
          </ol>
          <p class="muted small" style={{ margin: 0 }}>
            Volumen {volumeText(volumeOf(g.logs))}
          </p>
        </article>
      ))}
    </section>
  );
}
