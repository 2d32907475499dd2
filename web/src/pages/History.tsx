// Verlauf: all sessions page by page, with the calendar of training days.
import { useState } from 'preact/hooks';
import { api } from '../api/client';
import { Heatmap } from '../components/Heatmap';
import { lazyPage } from '../components/Lazy';
import { LoadNote, PageHead } from '../components/ListPage';
import { SavedNote } from '../components/SavedNote';
import { formatDate, formatDateTime, formatDuration, parseApiTime, volumeText } from '../lib/format';
import { durationOf, heatmap, trainingDays, volumeOf, weeklyCounts, weekStreak } from '../lib/stats';
import { useLoad } from '../lib/useLoad';
import { Link, navigate } from '../router';
import { cached } from '../state/views';
import { useUndeliveredTrainings } from '../state/training';

const PAGE = 10;

/** Loaded when opened: the form stays out of the first load. */
const BackfillPanel = lazyPage<{ onClose: () => void }>(() => import('./Backfill').then((m) => m.BackfillPanel));

export function HistoryPage() {
  const offset = Math.max(0, Number(new URLSearchParams(location.search).get('ab') ?? 0) || 0);
  // One more than shown tells whether a next page exists; the list carries no
  // logs, so the volume needs each session's own. Kept as one view, so that
  // without a connection the page shows what it showed last.
  const pageLoad = useLoad(
    () =>
      cached.view(`verlauf:${offset}`, async () => {
        const list = await api.listSessions(PAGE + 1, offset);
        const shown = list.slice(0, PAGE);
        const details = await Promise.all(shown.map((s) => api.getSession(s.id).catch(() => null)));
        const v: Record<number, number> = {};
        for (const d of details) if (d) v[d.id] = volumeOf(d.logs ?? []);
        return { shown, more: list.length > PAGE, volumes: v };
      }),
    [offset],
  );
  // Without the list (and no saved copy) the figures stay hidden: zeros would be a claim.
  const allLoad = useLoad(cached.allSessions);
  const page = pageLoad.value?.value.shown ?? null;
  const more = pageLoad.value?.value.more ?? false;
  const volumes = pageLoad.value?.value.volumes ?? {};
  const error = pageLoad.error;
  const all = allLoad.value?.value ?? null;
  const savedAt = pageLoad.value?.savedAt ?? allLoad.value?.savedAt ?? null;

  const now = new Date();
  const weeks = all ? weeklyCounts(all, now, 12) : [];
  const go = (o: number) => navigate(o > 0 ? `/verlauf?ab=${o}` : '/verlauf');
  const [backfill, setBackfill] = useState(false);
  // Trainings started without a connection are not on the server yet: said here, not left out silently.
  const undelivered = useUndeliveredTrainings();

  return (
    <section aria-labelledby="hist-h">
      <PageHead id="hist-h" title="Verlauf">
        {!backfill && (
          <button type="button" class="btn-small" onClick={() => setBackfill(true)}>
            Training nachtragen
          </button>
        )}
      </PageHead>
      {backfill && <BackfillPanel onClose={() => setBackfill(false)} />}
      {undelivered.map((u) => (
        <div class="banner" role="status" key={u.key}>
          „{u.name}“ vom {formatDateTime(new Date(u.at))} wartet auf den Server und erscheint hier, sobald er es hat.
        </div>
      ))}
      {savedAt !== null && <SavedNote savedAt={savedAt} />}
      {all && (
        <div class="card">
          <div class="row" style={{ marginBottom: '.5rem' }}>
            <strong class="grow">Trainingstage</strong>
            <span class="small">
              Diese Woche: <strong>{weeks.at(-1)?.count ?? 0}</strong> · Serie: {weekStreak(weeks)}{' '}
              {weekStreak(weeks) === 1 ? 'Woche' : 'Wochen'}
            </span>
          </div>
          <Heatmap cols={heatmap(trainingDays(all), now, matchMedia('(min-width: 800px)').matches ? 52 : 26)} />
          <div
            class="weeks"
            role="img"
            aria-label={`Trainings pro Woche, letzte 12 Wochen: ${weeks.map((w) => w.count).join(', ')}`}
          >
            {weeks.map((w) => (
              <div class="wk" key={w.start.getTime()} title={`Woche ab ${formatDate(w.start)}: ${w.count}`}>
                {w.count > 0 ? w.count : ''}
                <span style={{ height: `${(w.count / Math.max(1, ...weeks.map((x) => x.count))) * 44}px` }} />
              </div>
            ))}
          </div>
        </div>
      )}
      <LoadNote error={error} loading={page === null} />
      {page?.length === 0 && <p class="empty">{offset > 0 ? 'Keine weiteren Sessions.' : 'Noch kein Training.'}</p>}
      <ul class="list" aria-label="Sessions">
        {page?.map((s) => {
          const d = durationOf(s);
          return (
            <li key={s.id}>
              <Link
                href={`/verlauf/${s.id}`}
                style={{ textDecoration: 'none', color: 'inherit', display: 'block', minHeight: '48px' }}
              >
                <div class="row">
                  <strong class="grow">{s.set_name}</strong>
                  <span class="small num">{formatDateTime(parseApiTime(s.started_at))}</span>
                </div>
                <div class="muted small">
                  {d === null ? 'läuft noch' : formatDuration(d)}
                  {volumes[s.id] !== undefined ? ` · ${volumeText(volumes[s.id]!)} Volumen` : ''}
                  {s.note ? ` · ${s.note}` : ''}
                </div>
              </Link>
            </li>
          );
        })}
      </ul>
      <div class="row" style={{ marginTop: '1rem' }}>
        <button type="button" disabled={offset === 0} onClick={() => go(Math.max(0, offset - PAGE))}>
          ← Neuere
        </button>
        <span class="grow" />
        <button type="button" disabled={!more} onClick={() => go(offset + PAGE)}>
          Ältere →
        </button>
      </div>
    </section>
  );
}
