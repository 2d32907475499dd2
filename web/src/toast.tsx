// Short messages: confirmations, records and the server's error texts as they
// came, one at a time, the newest in place of the last, over the app bar,
// where they cover no field. A message may carry one action ("Rückgängig");
// only that button takes taps.
import { createStore, useStore } from './lib/store';

export type ToastKind = 'info' | 'error' | 'record';

export interface ToastAction {
  label: string;
  run: () => void | Promise<void>;
}

interface Toast {
  id: number;
  kind: ToastKind;
  text: string;
  action?: ToastAction;
}

const toasts = createStore<Toast[]>([]);
let nextId = 1;

function dismiss(id: number) {
  toasts.set(toasts.get().filter((x) => x.id !== id));
}

export function toast(
  text: string,
  kind: ToastKind = 'info',
  ms = kind === 'error' ? 5000 : kind === 'record' ? 3500 : 2500,
  action?: ToastAction,
): void {
  const t: Toast = { id: nextId++, kind, text, ...(action ? { action } : {}) };
  toasts.set([t]);
  setTimeout(() => dismiss(t.id), ms);
}

export function Toasts() {
  const shown = useStore(toasts);
  return (
    <div class="toasts" aria-live="polite">
      {shown.map((t) => (
        <div key={t.id} class={`toast toast-${t.kind}`} role={t.kind === 'error' ? 'alert' : 'status'}>
          <span class="grow">{t.text}</span>
          {t.action && (
            <button
              type="button"
              class="btn-small toast-action"
              onClick={() => {
                dismiss(t.id);
                void t.action!.run();
              }}
            >
              {t.action.label}
            </button>
          )}
        </div>
      ))}
    </div>
  );
}
