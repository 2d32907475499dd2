// Statistik: the overview figures, the per-exercise table and the split over
// the nine muscle groups.
import { useEffect, useState } from 'preact/hooks';
import { MUSCLE_GROUP_LABELS, type MuscleGroup } from '../api/types';
import { formatCount, formatDate, formatTime, formatWeight, parseDbTime, volumeText } from '../lib/format';
import { type GroupShare, muscleDistribution } from '../lib/stats';
import { TableHead } from '../components/Chips';
import { SavedNote } from '../components/SavedNote';
import { useLoad } from '../lib/useLoad';
import { Link } from '../router';
import { preloadProgressPage } from './progressLoader';
import { cached } from '../state/views';

export function StatsPage() {
  const stats = useLoad(cached.stats);
  // The catalogue lists live exercises; sets still list deleted ones with their group.
  const groupLoad = useLoad(async () => {
    const [exs, sets] = await Promise.all([cached.listExercises(), cached.listSets()]);
    const m = new Map<number, MuscleGroup>();
    for (const s of sets.value) for (const e of s.exercises) m.set(e.id, e.muscle_group);
    for (const e of exs.value) m.set(e.id, e.muscle_group);
    return m;
  });
  const [by, setBy] = useState<'sets' | 'volume'>('sets');
  const ov = stats.value?.value ?? null;
  const savedAt = stats.value?.savedAt ?? null;
  const error = stats.error;
  const groups = groupLoad.value ?? new Map<number, MuscleGroup>();

  useEffect(preloadProgressPage, []);

  if (error)
    return (
      <div class="banner banner-error" role="alert">
        {error}
      </div>
    );
  if (!ov) return <p class="muted">Lade …</p>;
  const dist = muscleDistribution(ov.exercises, groups).filter((g) => g.group !== null || g.sets > 0);
  return (
    <section aria-labelledby="st-h">
      <h1 id="st-h">Statistik</h1>
      {savedAt !== null && <SavedNote savedAt={savedAt} />}
      <div class="figures">
        <div class="figure">
          <div class="v num">{formatCount(ov.total_sessions)}</div>
          <div class="k">Trainings gesamt (beendet)</div>
        </div>
        <div class="figure">
          <div class="v num">{volumeText(ov.total_volume_kg)}</div>
          <div class="k">Volumen gesamt</div>
        </div>
        <div class="figure">
          <div class="v num">{formatCount(ov.sessions_this_week)}</div>
          <div class="k">Trainings in den letzten 7 Tagen</div>
        </div>
      </div>

      <div class="card">
        <div class="row" style={{ marginBottom: '.5rem' }}>
          <h2 class="grow" style={{ margin: 0 }}>
            Muskelgruppen
          </h2>
          <div class="chips" role="group" aria-label="Verteilung nach" style={{ margin: 0 }}>
            <button type="button" class="chip" aria-pressed={by === 'sets'} onClick={() => setBy('sets')}>
              Sätze
            </button>
            <button type="button" class="chip" aria-pressed={by === 'volume'} onClick={() => setBy('volume')}>
              Volumen
            </button>
          </div>
        </div>
        <Distribution rows={dist} by={by} />
      </div>

      <div class="card">
        <h2>Übungen</h2>
        {ov.exercises.length === 0 ? (
          <p class="muted">Noch keine Sätze geloggt.</p>
        ) : (
          <div class="table-wrap">
            <table>
              <TableHead
                columns={['Übung', 'Max', 'Volumen', 'Sätze', 'Zuletzt']}
                right={['Max', 'Volumen', 'Sätze']}
              />
              <tbody>
                {ov.exercises.map((e) => (
                  <tr key={e.exercise_id}>
                    <td>
                      <Link href={`/statistik/uebung/${e.exercise_id}`}>{e.exercise_name}</Link>
                    </td>
                    <td class="r num">{formatWeight(e.max_weight_kg)}</td>
                    <td class="r num">{volumeText(e.total_volume_kg)}</td>
                    <td class="r num">{formatCount(e.total_sets)}</td>
                    <td class="num small" style={{ whiteSpace: 'nowrap' }}>
                      {formatDate(parseDbTime(e.last_trained))} {formatTime(parseDbTime(e.last_trained))}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
      </div>
    </section>
  );
}

function Distribution({ rows, by }: { rows: GroupShare[]; by: 'sets' | 'volume' }) {
  const val = (g: GroupShare) => (by === 'sets' ? g.sets : g.volumeKg);
  const total = rows.reduce((n, g) => n + val(g), 0);
  const max = Math.max(1, ...rows.map(val));
  return (
    <div class="bars" role="list" aria-label={by === 'sets' ? 'Sätze je Muskelgruppe' : 'Volumen je Muskelgruppe'}>
      {rows.map((g) => {
        const v = val(g);
        const pct = total > 0 ? Math.round((v / total) * 100) : 0;
        return (
          <div class="bar-row" role="listitem" key={g.group ?? 'none'}>
            <span>{g.group ? MUSCLE_GROUP_LABELS[g.group] : 'Ohne Zuordnung'}</span>
            <span class="bar" aria-hidden="true">
              <span style={{ width: `${(v / max) * 100}%` }} />
            </span>
            <span class="small num">
              {by === 'sets' ? `${formatCount(v)} ${v === 1 ? 'Satz' : 'Sätze'}` : volumeText(v)} ({pct}
              {'\u202f'}%)
            </span>
          </div>
        );
      })}
    </div>
  );
}
