import { render } from 'preact';
import { App } from './app';
import { startOutbox } from './state/outbox';
import { startSync } from './state/sync';
import { initTraining } from './state/training';
import { startUpdateWatch } from './state/update';
import './styles.css';

render(<App />, document.getElementById('app')!);

// The session is looked up once per page load; the outbox goes first so the
// sets left from the last visit are on their way.
startSync();
void startOutbox().then(() => initTraining());

if (import.meta.env.PROD && 'serviceWorker' in navigator) {
  startUpdateWatch();
  window.addEventListener('load', () => {
    navigator.serviceWorker.register('/sw.js').catch(() => {
      // no offline shell then; the app works as before
    });
  });
}
