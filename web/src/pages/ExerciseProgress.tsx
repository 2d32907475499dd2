// Progress of one exercise: top weight and estimated 1RM per session over a
// chosen range, volume per session, records, the rep maxes, and the single
// sets only when asked for. Loaded on demand (uPlot). With years of history
// the work stays small: the server answers one point per session, and the
// sets come a hundred at a time, newest first.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { api, errorText } from '../api/client';
import { takeProgress } from '../lib/prefetch';
import type { Exercise, ExerciseProgress, ProgressSet, SessionLog } from '../api/types';
import type { ComponentChildren } from 'preact';
import { Chart, type ChartSeries } from '../components/Chart';
import { Chips, TableHead } from '../components/Chips';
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
import { toUnit, volumeInUnit } from '../lib/units';
import {
  type ChartRange,
  defaultRange,
  pointsInRange,
  pointsOf,
  RANGE_LABELS,
  rangeFromDay,
  widerRange,
} from '../lib/stats';
import { estimate1RM } from '../lib/records';
import { useLoad } from '../lib/useLoad';
import { Link } from '../router';

const PAGE_ROWS = 100;

/** One record of the list: its name, then the set that holds it. */
function Fact({ term, children }: { term: string; children: ComponentChildren }) {
  return (
    <>
      <dt>{term}</dt>
      <dd>{children}</dd>
    </>
  );
}

function SetAndDate({ set }: { set: ProgressSet }) {
  return (
    <>
      {formatSet(set.weight_kg, set.reps)} · {formatDate(parseApiTime(set.date))}
    </>
  );
}

export function ExerciseProgressPage({ id }: { id: number }) {
  // The points come for the range asked for; the records and rep maxes always cover everything.
  const [asked, setAsked] = useState<ChartRange>('3m');
  const progressLoad = useLoad(
    () => (asked === '3m' ? takeProgress(id) : api.exerciseProgress(id, rangeFromDay(asked, new Date()))),
    [id, asked],
  );
  // A wider range keeps the page as it was until its points come.
  const lastShown = useRef<{ id: number; value: ExerciseProgress } | null>(null);
  if (progressLoad.value) lastShown.current = { id, value: progressLoad.value };
  const shownProgress = lastShown.current?.id === id ? lastShown.current.value : null;
  // Only for the name and whether the exercise still exists: without it the progress alone is shown.
  const liveLoad = useLoad(() => api.listExercises().catch((): Exercise[] => []), [id]);
  const progress = progressLoad.value ?? shownProgress;
  const error = progressLoad.error;
  // Fewer than two sessions in the range asked for while there are more: the next wider one.
  useEffect(() => {
    const p = progressLoad.value;
    if (!p || asked === 'all' || p.points.length >= 2 || p.sessions <= p.points.length) return;
    setAsked(asked === '3m' ? '1y' : 'all');
  }, [progressLoad.value, asked]);
  const choose = (r: ChartRange) => {
    setRange(r);
    if (widerRange(r, asked)) setAsked(r);
  };
  const live = liveLoad.value;
  const [range, setRange] = useState<ChartRange | null>(null);
  // The single sets, asked for with "Mehr anzeigen": the newest `rows` of them.
  const [sets, setSets] = useState<{ rows: number; logs: SessionLog[] | null; error: string | null }>({
    rows: 0,
    logs: null,
    error: null,
  });
  const showMore = () => {
    const rows = sets.rows + PAGE_ROWS;
    setSets((s) => ({ ...s, rows, error: null }));
    api.exerciseHistory(id, rows).then(
      (logs) => setSets((s) => (s.rows === rows ? { rows, logs, error: null } : s)),
      (e) => setSets((s) => (s.rows === rows ? { ...s, error: errorText(e) } : s)),
    );
  };

  const now = useMemo(() => new Date(), [progress]);
  const all = useMemo(() => (progress ? pointsOf(progress) : []), [progress]);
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
  const bestVolume = progress?.best_volume ?? null;

  if (error)
    return (
      <div class="banner banner-error" role="alert">
        {error}
      </div>
    );
  // The catalogue only decides between "not found" and "nothing logged yet"; with a history it is not waited for.
  if (!progress || (progress.total_sets === 0 && !live)) return <p class="muted">Lade …</p>;
  const exercise = live?.find((e) => e.id === id);
  if (!exercise && progress.total_sets === 0) {
    return (
      <section class="empty">
        <p>Übung nicht gefunden.</p>
        <Link href="/statistik">← Statistik</Link>
      </section>
    );
  }
  const name = exercise?.name ?? progress.exercise_name;
  const shown = sets.logs ?? [];
  return (
    <section aria-labelledby="pr-h">
      <p>
        <Link href="/statistik">← Statistik</Link>
      </p>
      <h1 id="pr-h">
        {name} {live && !exercise && <span class="badge badge-deleted">gelöscht</span>}
      </h1>
      {progress.total_sets === 0 ? (
        <p class="empty">Für diese Übung ist noch kein Satz geloggt.</p>
      ) : (
        <>
          <Chips name="Zeitraum" labels={RANGE_LABELS} chosen={chosen} onChoose={choose} extraClass="range" />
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
              {progress.heaviest && (
                <Fact term="Schwerstes Gewicht">
                  <SetAndDate set={progress.heaviest} />
                </Fact>
              )}
              {progress.best_1rm && (
                <Fact term="Bestes geschätztes 1RM">
                  ≈ {formatWeight(Math.round(progress.best_1rm_kg * 10) / 10)} (
                  {formatSet(progress.best_1rm.weight_kg, progress.best_1rm.reps)}) ·{' '}
                  {formatDate(parseApiTime(progress.best_1rm.date))}
                </Fact>
              )}
              {progress.most_reps && (
                <Fact term="Meiste Wiederholungen">
                  <SetAndDate set={progress.most_reps} />
                </Fact>
              )}
              {bestVolume && (
                <Fact term="Meistes Volumen">
                  {volumeText(bestVolume.volume_kg)} · {formatDate(parseApiTime(bestVolume.date))}
                </Fact>
              )}
            </dl>
            {progress.warmup_sets > 0 && (
              <p class="muted small" style={{ marginBottom: 0 }}>
                Ohne {formatCount(progress.warmup_sets)} Aufwärmsätze.
              </p>
            )}
          </div>
          <div class="card">
            <h2 id="rm-h">Bestwerte nach Wiederholungen</h2>
            <div class="table-wrap">
              <table aria-labelledby="rm-h">
                <TableHead columns={['Wdh.', 'Gewicht', 'Datum']} right={['Wdh.', 'Gewicht']} />
                <tbody>
                  {progress.rep_maxes.map((m) => (
                    <tr key={m.reps}>
                      <td class="r num">{m.reps}</td>
                      <td class="r num">{m.best ? formatWeight(m.best.weight_kg) : '–'}</td>
                      <td class="small num">
                        {m.best ? (
                          <Link href={`/verlauf/${m.best.session_id}`}>{formatDate(parseApiTime(m.best.date))}</Link>
                        ) : (
                          ''
                        )}
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
            <p class="muted small" style={{ marginBottom: 0 }}>
              Das schwerste Gewicht, das mindestens so oft bewegt wurde, und wann zum ersten Mal.
            </p>
          </div>
          <div class="card">
            <h2>Alle Sätze</h2>
            <p class="muted small">
              {formatCount(progress.total_sets)} Sätze in {formatCount(progress.sessions)} Sessions
              {shown.length > 0 ? ', die neuesten zuerst.' : '.'}
            </p>
            {shown.length > 0 && (
              <div class="table-wrap">
                <table>
                  <TableHead columns={['Zeit', 'Satz', 'Gewicht × Wdh.', '1RM ≈']} right={['Satz', '1RM ≈']} />
                  <tbody>
                    {shown.map((l) => (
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
            )}
            {sets.error && (
              <div class="banner banner-error" role="alert">
                {sets.error}
              </div>
            )}
            {sets.rows > 0 && !sets.logs && !sets.error && <p class="muted">Lade …</p>}
            {progress.total_sets > sets.rows && (
              <button type="button" class="more" onClick={showMore}>
                Mehr anzeigen ({formatCount(progress.total_sets - Math.min(sets.rows, progress.total_sets))}{' '}
                {sets.rows === 0 ? 'Sätze' : 'weitere'})
              </button>
            )}
          </div>
        </>
      )}
    </section>
  );
}
