// Progress of one exercise: top weight and estimated 1RM per session over a
// chosen range, volume per session, records and the history page by page.
// Loaded on demand (uPlot). With years of history the work stays small: one
// point per session, and only the newest rows of the table are drawn.
import { useMemo, useState } from 'preact/hooks';
import { api } from '../api/client';
import { takeHistory } from '../api/prefetch';
import type { Exercise } from '../api/types';
import { Chart, type ChartSeries } from '../components/Chart';
import {
  formatCount,
  formatDate,
  formatKg,
  formatNumber,
  formatSet,
  formatTime,
  formatWeight,
  parseApiTime,
  unitLabel,
  volumeText,
} from '../lib/format';
import { type ChartRange, defaultRange, pointsInRange, progressBySession, RANGE_LABELS, recordsOf } from '../lib/stats';
import { estimate1RM } from '../lib/training';
import { useLoad } from '../lib/useLoad';
import { Link } from '../router';
import { toUnit, volumeInUnit } from '../lib/units';

const PAGE_ROWS = 25;

export function ExerciseProgressPage({ id }: { id: number }) {
  const historyLoad = useLoad(() => takeHistory(id), [id]);
  // Only for the name and whether the exercise still exists: without it the history alone is shown.
  const liveLoad = useLoad(() => api.listExercises().catch((): Exercise[] => []), [id]);
  const history = historyLoad.value;
  const error = historyLoad.error;
  const live = liveLoad.value;
  const [range, setRange] = useState<ChartRange | null>(null);
  const [rows, setRows] = useState(PAGE_ROWS);

  const now = useMemo(() => new Date(), [history]);
  const all = useMemo(() => progressBySession(history ?? []), [history]);
  const chosen = range ?? defaultRange(all, now);
  const points = useMemo(() => pointsInRange(all, chosen, now), [all, chosen, now]);
  const x = useMemo(() => points.map((p) => Math.round(p.at.getTime() / 1000)), [points]);
  // The charts draw in the unit shown, so that the axis and the legend agree.
  const inUnit = (v: number) => `${formatNumber(v)} ${unitLabel()}`;
  const strength = useMemo<ChartSeries[]>(
    () => [
      {
        label: 'Top-Gewicht',
        values: points.map((p) => (p.topWeightKg ? toUnit(p.topWeightKg) : null)),
        color: '#1f8a62',
        format: inUnit,
      },
      {
        label: 'Geschätztes 1RM',
        values: points.map((p) => (p.best1RM ? Math.round(volumeInUnit(p.best1RM) * 10) / 10 : null)),
        color: '#c77700',
        dash: [6, 4],
        format: (v) => `≈ ${inUnit(v)}`,
      },
    ],
    [points],
  );
  const volume = useMemo<ChartSeries[]>(
    () => [
      {
        label: 'Volumen',
        values: points.map((p) => volumeInUnit(p.volumeKg)),
        color: '#3b82c4',
        bars: true,
        format: (v) => `${formatCount(Math.round(v))} ${unitLabel()}`,
      },
    ],
    [points],
  );
  const rec = useMemo(() => recordsOf(history ?? [], all), [history, all]);

  if (error)
    return (
      <div class="banner banner-error" role="alert">
        {error}
      </div>
    );
  // The catalogue only decides between "not found" and "nothing logged yet"; with a history it is not waited for.
  if (!history || (history.length === 0 && !live)) return <p class="muted">Lade …</p>;
  const exercise = live?.find((e) => e.id === id);
  if (!exercise && history.length === 0) {
    return (
      <section class="empty">
        <p>Übung nicht gefunden.</p>
        <Link href="/statistik">← Statistik</Link>
      </section>
    );
  }
  const name = exercise?.name ?? history[0]!.exercise_name;
  return (
    <section aria-labelledby="pr-h">
      <p>
        <Link href="/statistik">← Statistik</Link>
      </p>
      <h1 id="pr-h">
        {name} {live && !exercise && <span class="badge badge-deleted">gelöscht</span>}
      </h1>
      {history.length === 0 ? (
        <p class="empty">Für diese Übung ist noch kein Satz geloggt.</p>
      ) : (
        <>
          <div class="chips range" role="group" aria-label="Zeitraum">
            {(Object.keys(RANGE_LABELS) as ChartRange[]).map((r) => (
              <button type="button" key={r} class="chip" aria-pressed={chosen === r} onClick={() => setRange(r)}>
                {RANGE_LABELS[r]}
              </button>
            ))}
          </div>
          <div class="card">
            <h2>Top-Gewicht und geschätztes 1RM</h2>
            {points.length === 0 ? (
              <p class="muted">In diesem Zeitraum keine Session.</p>
            ) : (
              <Chart
                x={x}
                series={strength}
                label={`Verlauf von Top-Gewicht und geschätztem 1RM, ${formatCount(points.length)} Sessions`}
              />
            )}
            <p class="muted small" style={{ marginBottom: 0 }}>
              Ein Punkt je Session: ihr schwerster Satz und ihr bester Satz nach geschätztem 1RM. 1RM ist eine Schätzung
              nach Epley: Gewicht × (1 + Wiederholungen / 30); bei einer Wiederholung das Gewicht selbst.
            </p>
          </div>
          <div class="card">
            <h2>Volumen je Session</h2>
            {points.length > 0 && <Chart x={x} series={volume} label="Volumen je Session" height={200} />}
          </div>
          <div class="card">
            <h2>Rekorde</h2>
            <dl class="kv">
              {rec.heaviest && (
                <>
                  <dt>Schwerstes Gewicht</dt>
                  <dd>
                    {formatSet(rec.heaviest.weight_kg, rec.heaviest.reps)} ·{' '}
                    {formatDate(parseApiTime(rec.heaviest.logged_at))}
                  </dd>
                </>
              )}
              {rec.best1RM && (
                <>
                  <dt>Bestes geschätztes 1RM</dt>
                  <dd>
                    ≈ {formatWeight(Math.round(rec.best1RM.value * 10) / 10)} (
                    {formatSet(rec.best1RM.log.weight_kg, rec.best1RM.log.reps)}) ·{' '}
                    {formatDate(parseApiTime(rec.best1RM.log.logged_at))}
                  </dd>
                </>
              )}
              {rec.mostReps && (
                <>
                  <dt>Meiste Wiederholungen</dt>
                  <dd>
                    {formatSet(rec.mostReps.weight_kg, rec.mostReps.reps)} ·{' '}
                    {formatDate(parseApiTime(rec.mostReps.logged_at))}
                  </dd>
                </>
              )}
              {rec.bestVolume && (
                <>
                  <dt>Meistes Volumen</dt>
                  <dd>
                    {volumeText(rec.bestVolume.volumeKg)} · {formatDate(rec.bestVolume.at)}
                  </dd>
                </>
              )}
            </dl>
          </div>
          <div class="card">
            <h2>Alle Sätze</h2>
            <p class="muted small">
              {formatCount(history.length)} Sätze in {formatCount(all.length)} Sessions, die neuesten zuerst.
            </p>
            <div class="table-wrap">
              <table>
                <thead>
                  <tr>
                    <th scope="col">Zeit</th>
                    <th scope="col" class="r">
                      Satz
                    </th>
                    <th scope="col">Gewicht × Wdh.</th>
                    <th scope="col" class="r">
                      1RM ≈
                    </th>
                  </tr>
                </thead>
                <tbody>
                  {history.slice(0, rows).map((l) => (
                    <tr key={l.id}>
                      <td class="small num">
                        <Link href={`/verlauf/${l.session_id}`}>{formatDate(parseApiTime(l.logged_at))}</Link>{' '}
                        {formatTime(parseApiTime(l.logged_at))}
                      </td>
                      <td class="r num">{l.set_number}</td>
                      <td class="num">
                        {formatSet(l.weight_kg, l.reps)}
                        {l.note && <span class="muted small"> · {l.note}</span>}
                      </td>
                      <td class="r num">
                        {l.reps > 0 ? formatKg(Math.round(estimate1RM(l.weight_kg, l.reps) * 10) / 10) : '–'}
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
            {history.length > rows && (
              <button type="button" class="more" onClick={() => setRows((n) => n + 100)}>
                Mehr anzeigen ({formatCount(history.length - rows)} weitere)
              </button>
            )}
          </div>
        </>
      )}
    </section>
  );
}
