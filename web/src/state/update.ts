// The page's side of an upgrade: the service worker says when the server runs
// a new version (or a new worker takes over); a fresh page reloads at once, a
// page in use offers "Neue Version – neu laden". A chunk that fails to load
// reloads the page once, after the worker has had the chance to fetch the new app.
import { createStore } from '../lib/store';
import { chunkReloadAllowed, reloadAtOnce } from '../lib/update';

/** True when a new version waits for a reload. */
export const newVersion = createStore(false);

const loadedAt = Date.now();

function takeNewApp(): void {
  if (reloadAtOnce(loadedAt, Date.now())) location.reload();
  else newVersion.set(true);
}

export function startUpdateWatch(): void {
  if (!('serviceWorker' in navigator)) return;
  const sw = navigator.serviceWorker;
  // The first install also takes control of the page; only a change of worker is news.
  const hadController = !!sw.controller;
  sw.addEventListener('controllerchange', () => {
    if (hadController) takeNewApp();
  });
  sw.addEventListener('message', (e: MessageEvent) => {
    if ((e.data as { type?: string } | null)?.type === 'ferlavo-new-version') takeNewApp();
  });
}

/** Asks the worker to compare versions now (and fetch the new app); at most `ms` long. */
function askWorker(ms: number): Promise<void> {
  const worker = navigator.serviceWorker?.controller;
  if (!worker) return Promise.resolve();
  return new Promise((resolve) => {
    const ch = new MessageChannel();
    const timer = setTimeout(resolve, ms);
    ch.port1.onmessage = () => {
      clearTimeout(timer);
      resolve();
    };
    worker.postMessage({ type: 'ferlavo-check-version' }, [ch.port2]);
  });
}

/**
 * A part of the app failed to load. Reloads once (true) or, when that was
 * just tried, leaves the error to the caller (false).
 */
export async function reloadForChunk(): Promise<boolean> {
  let marks: Storage | undefined;
  try {
    marks = sessionStorage;
  } catch {
    marks = undefined;
  }
  if (!chunkReloadAllowed(marks, Date.now())) return false;
  await askWorker(3000);
  location.reload();
  return true;
}
