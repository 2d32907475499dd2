// The gym screen: start a session from a set, log sets as fast as a notebook,
// rest between them, end with a note.
import { useEffect } from 'preact/hooks';
import { errorText } from '../../api/client';
import type { Session } from '../../api/types';
import { formatDateTime, parseApiTime } from '../../lib/format';
import { endForgotten, resumeSession, useTraining } from '../../state/training';
import { toast } from '../../toast';
import { ActiveSession } from './ActiveSession';
import { OutboxBanner } from './OutboxBanner';
import { StartPanel } from './StartPanel';
import { lazyPage } from '../../components/Lazy';
import { endedOffline } from '../../lib/ended';
import { useStore } from '../../lib/store';
import type { SummarySource } from '../../lib/summary';

const LocalSummary = lazyPage<{ source: SummarySource; onClose: () => void }>(() =>
  import('../SessionSummary').then((m) => m.LocalSummary),
);

/** After a training ended without a connection: its summary, until closed or the next start. */
function EndedOffline() {
  const source = useStore(endedOffline);
  if (!source) return null;
  return <LocalSummary source={source} onClose={() => endedOffline.set(null)} />;
}

export { OutboxBanner } from './OutboxBanner';

export function TrainingPage() {
  const st = useTraining();
  // A new training puts the last one's summary away.
  useEffect(() => {
    if (st.phase === 'active') endedOffline.set(null);
  }, [st.phase]);
  if (st.phase === 'loading') return <p class="muted">Lade Training …</p>;
  return (
    <>
      <Forgotten sessions={st.forgotten} />
      {st.phase === 'idle' && st.error && (
        <div class="banner banner-error" role="alert">
          {st.error}
        </div>
      )}
      {st.phase === 'active' ? (
        <ActiveSession a={st.active} />
      ) : (
        <>
          <EndedOffline />
          <OutboxBanner />
          <StartPanel shownError={st.phase === 'idle' ? st.error : undefined} />
        </>
      )}
    </>
  );
}

function Forgotten({ sessions }: { sessions: Session[] }) {
  if (sessions.length === 0) return null;
  return (
    <>
      {sessions.map((s) => (
        <div class="banner" key={s.id} role="region" aria-label="Vergessene Session">
          <p>
            Die Session „{s.set_name}“ vom {formatDateTime(parseApiTime(s.started_at))} ist noch offen. Vergessen zu
            beenden?
          </p>
          <div class="row">
            <button
              type="button"
              class="btn-primary"
              onClick={() =>
                endForgotten(s.id).then(
                  () => toast('Session beendet'),
                  (e) => toast(errorText(e), 'error'),
                )
              }
            >
              Beenden
            </button>
            <button type="button" onClick={() => void resumeSession(s.id, sessions)}>
              Fortsetzen
            </button>
          </div>
        </div>
      ))}
    </>
  );
}
