import { useEffect, useRef, useState } from 'preact/hooks';
import { formatClock } from '../../lib/format';
import { remainingSec, REST_STEP_SEC } from '../../lib/rest';
import { adjustRestTimer, stopRestTimer, useRest } from '../../state/rest';
import { askForNotifications, canAskForNotifications, restOver } from './alerts';

export function RestBar() {
  const { timer, now } = useRest();
  const wasOver = useRef<boolean | null>(null);
  const [ask, setAsk] = useState(canAskForNotifications);
  const rem = timer ? remainingSec(timer, now) : 0;
  const over = timer !== null && rem <= 0;
  useEffect(() => {
    // Not on the first render: a timer that ran out before a reload has already been told.
    if (over && wasOver.current === false) restOver();
    wasOver.current = over;
  }, [over]);
  if (!timer) return null;
  return (
    <div class={`rest${over ? ' over' : ''}`} role="timer" aria-label="Pause">
      <button
        type="button"
        class="btn-small"
        onClick={() => adjustRestTimer(-REST_STEP_SEC)}
        aria-label="Pause 15 Sekunden kürzer"
      >
        −15
      </button>
      <span class="clock" aria-live="off">
        {over ? '+' + formatClock(-rem) : formatClock(rem)}
        <small>
          {over ? 'Pause vorbei' : `von ${formatClock(timer.durationSec)}`}
          {timer.previousRestSec !== null && ` · letzte ${formatClock(timer.previousRestSec)}`}
        </small>
      </span>
      <button
        type="button"
        class="btn-small"
        onClick={() => adjustRestTimer(REST_STEP_SEC)}
        aria-label="Pause 15 Sekunden länger"
      >
        +15
      </button>
      <button type="button" class="btn-small icon-btn" onClick={stopRestTimer} aria-label="Pause beenden">
        ×
      </button>
      {ask && (
        <button
          type="button"
          class="btn-small rest-ask"
          onClick={() => void askForNotifications().finally(() => setAsk(canAskForNotifications()))}
        >
          Bei Pausenende benachrichtigen
        </button>
      )}
    </div>
  );
}
