// Loads a page module on first use, so charts (uPlot) stay out of the first load.
import type { ComponentType } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { reloadForChunk } from '../state/update';

export function lazyPage<P extends object>(load: () => Promise<ComponentType<P>>) {
  let loaded: ComponentType<P> | null = null;
  return function LazyPage(props: P) {
    const [C, setC] = useState<ComponentType<P> | null>(() => loaded);
    const [error, setError] = useState(false);
    useEffect(() => {
      if (C) return;
      load().then(
        (c) => {
          loaded = c;
          setC(() => c);
        },
        // After an upgrade the old page may ask for a chunk the server no longer has:
        // one reload takes the new app; a second failure shows the error.
        () =>
          void reloadForChunk().then((reloading) => {
            if (!reloading) setError(true);
          }),
      );
    }, []);
    if (error) return <p class="banner banner-error">Seite konnte nicht geladen werden. Bitte neu laden.</p>;
    return C ? <C {...props} /> : <p class="muted">Lade …</p>;
  };
}
