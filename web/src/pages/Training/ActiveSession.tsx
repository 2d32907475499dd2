import { useEffect, useMemo, useState } from 'preact/hooks';
import type { Exercise } from '../../api/types';
import { formatDuration, formatTime, parseApiTime, volumeText } from '../../lib/format';
import { volumeOf } from '../../lib/stats';
import { KEYS, readJSON, writeJSON } from '../../lib/storage';
import { useStore } from '../../lib/store';
import {
  groupLetter,
  groupOf,
  linkWithNext,
  nextInGroup,
  saveSupersets,
  supersetStore,
  unlink,
  upNextStore,
} from '../../lib/supersets';
import { InsecureNote } from '../../components/InsecureNote';
import { cached } from '../../state/views';
import { type Active, useShownLogs } from '../../state/training';
import { AddExercise } from './AddExercise';
import { holdWakeLock } from './alerts';
import { EndPanel } from './EndPanel';
import { ExerciseCard } from './ExerciseCard';
import { OutboxBanner } from './OutboxBanner';
import { RestBar } from './RestBar';

/** The scroll position is restored once per page load, after the session first shows. */
let scrollRestored = false;

function useScrollMemory(sessionId: number) {
  useEffect(() => {
    if (!scrollRestored) {
      scrollRestored = true;
      const saved = readJSON<{ sessionId: number; y: number } | null>(KEYS.trainingScroll, null);
      if (saved && saved.sessionId === sessionId) requestAnimationFrame(() => window.scrollTo(0, saved.y));
    }
    let pending = false;
    const onScroll = () => {
      if (pending) return;
      pending = true;
      setTimeout(() => {
        pending = false;
        writeJSON(KEYS.trainingScroll, { sessionId, y: Math.round(window.scrollY) });
      }, 200);
    };
    window.addEventListener('scroll', onScroll, { passive: true });
    return () => window.removeEventListener('scroll', onScroll);
  }, [sessionId]);
}

export function ActiveSession({ a }: { a: Active }) {
  const { shown, waiting, allDelivered } = useShownLogs(a.session);
  const byExercise = useMemo(() => {
    const m = new Map<number, typeof shown>();
    for (const l of shown) m.set(l.exercise_id, [...(m.get(l.exercise_id) ?? []), l]);
    return m;
  }, [shown]);
  // Started offline: the device's clock, which the delivery takes along.
  const started = a.startedOfflineAt !== undefined ? new Date(a.startedOfflineAt) : parseApiTime(a.session.started_at);
  const [live, setLive] = useState<Exercise[] | null>(null);
  const [, tick] = useState(0);
  useEffect(() => {
    const iv = setInterval(() => tick((n) => n + 1), 30_000);
    // Without the catalogue (offline) nothing counts as deleted.
    // A saved copy would call an exercise deleted since live.
    cached.listExercises().then(
      (r) => r.savedAt === null && setLive(r.value),
      () => undefined,
    );
    return () => clearInterval(iv);
  }, []);
  useEffect(holdWakeLock, []);
  useScrollMemory(a.session.id);
  const liveIds = useMemo(() => (live ? new Set(live.map((e) => e.id)) : null), [live]);
  const names = useMemo(() => {
    const m = new Map<number, string>();
    for (const e of a.exercises) m.set(e.id, e.name);
    for (const e of live ?? []) m.set(e.id, e.name);
    return m;
  }, [a.exercises, live]);
  const none: typeof shown = useMemo(() => [], []);
  const allGroups = useStore(supersetStore);
  const upNext = useStore(upNextStore);
  const setId = a.session.set_id;
  const groups = allGroups[String(setId)] ?? [];
  const order = a.exercises.map((e) => e.id);
  const onLink = (id: number, link: boolean) =>
    saveSupersets(setId, link ? linkWithNext(groups, order, id) : unlink(groups, id));
  // After a set of a superset the next exercise's card comes up.
  const onLogged = (id: number) => {
    const next = nextInGroup(groups, id);
    upNextStore.set(next);
    if (next === null || next === id) return;
    requestAnimationFrame(() =>
      document.querySelector(`article[data-exercise-id="${next}"]`)?.scrollIntoView({ block: 'start' }),
    );
  };

  return (
    <section aria-labelledby="session-h">
      <div class="session-head">
        <h1 id="session-h">{a.session.set_name}</h1>
        <span class="muted small">
          {a.startedOfflineAt !== undefined ? (
            <>
              ohne Verbindung begonnen um {formatTime(started)} · {formatDuration(Date.now() - started.getTime())} (Uhr
              dieses Geräts) ·{' '}
            </>
          ) : (
            <>
              seit {formatTime(started)} · {formatDuration(Date.now() - started.getTime())} ·{' '}
            </>
          )}
          {volumeText(volumeOf(shown))} Volumen
        </span>
      </div>
      {a.offline && allDelivered && (
        <div class="banner" role="status">
          Server nicht erreichbar: gespeicherte Ansicht. Neue Sätze warten im Browser, bis er wieder da ist.
          <InsecureNote />
        </div>
      )}
      <OutboxBanner names={names} />
      <RestBar />
      <div class="ex-grid">
        {a.exercises.map((ex, i) => {
          const g = groupOf(groups, ex.id);
          const next = order[i + 1];
          return (
            <ExerciseCard
              key={ex.id}
              a={a}
              exercise={ex}
              logs={byExercise.get(ex.id) ?? none}
              deleted={liveIds !== null && !liveIds.has(ex.id)}
              superset={{
                letter: groupLetter(groups, ex.id),
                next: g !== null && upNext === ex.id,
                inGroup: g !== null,
                canLink: next !== undefined && !(g?.includes(next) ?? false),
              }}
              onLogged={onLogged}
              onLink={onLink}
            />
          );
        })}
      </div>
      <AddExercise a={a} />
      <EndPanel a={a} waiting={waiting} />
    </section>
  );
}
