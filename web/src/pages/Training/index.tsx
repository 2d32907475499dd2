// The gym screen: start a session from a set, log sets as fast as a notebook,
// rest between them, end with a note.
import { errorText } from '../../api/client';
import type { Session } from '../../api/types';
import { formatDateTime, parseApiTime } from '../../lib/format';
import { endForgotten, resumeSession, useTraining } from '../../state/training';
import { toast } from '../../toast';
import { ActiveSession } from './ActiveSession';
import { OutboxBanner } from './OutboxBanner';
import { StartPanel } from './StartPanel';

export { OutboxBanner } from './OutboxBanner';

export function TrainingPage() {
  const st = useTraining();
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
