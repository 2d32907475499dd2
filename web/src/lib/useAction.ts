// The one way a screen runs what the lifter asked for: busy while it runs, and the
// reason it failed in words for the screen, cleared when it runs again.
import { useState } from 'preact/hooks';
import { errorText } from '../api/client';

export interface Action {
  busy: boolean;
  error: string | null;
  /** A reason of the screen's own, found before anything runs (a field left empty). */
  setError: (error: string | null) => void;
  /** `explain` rewords a failure's text for this screen (ids as names, say). */
  run: (act: () => Promise<unknown>, explain?: (text: string) => string) => Promise<void>;
}

export function useAction(): Action {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = async (act: () => Promise<unknown>, explain = (text: string) => text) => {
    setBusy(true);
    setError(null);
    try {
      await act();
    } catch (e) {
      setError(explain(errorText(e)));
    } finally {
      setBusy(false);
    }
  };
  return { busy, error, setError, run };
}
