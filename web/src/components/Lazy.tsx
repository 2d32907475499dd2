// Loads a page module on first use, so charts (uPlot) stay out of the first load.
import type { ComponentType } from 'preact';
import { useEffect, useState } from 'preact/hooks';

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
        () => setError(true),
      );
    }, []);
    if (error) return <p class="banner banner-error">Seite konnte nicht geladen werden. Bitte neu laden.</p>;
    return C ? <C {...props} /> : <p class="muted">Lade …</p>;
  };
}
