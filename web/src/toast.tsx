// Short messages: confirmations, records and the server's error texts as they
// came. A message may carry one action ("Rückgängig"); only that button takes
// taps, so a message never blocks the card beneath it.
import { useEffect, useState } from 'preact/hooks';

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

let toasts: Toast[] = [];
let nextId = 1;
const listeners = new Set<() => void>();
const emit = () => listeners.forEach((fn) => fn());

function dismiss(id: number) {
  toasts = toasts.filter((x) => x.id !== id);
  emit();
}

export function toast(
  text: string,
  kind: ToastKind = 'info',
  ms = kind === 'error' ? 5000 : kind === 'record' ? 3500 : 2500,
  action?: ToastAction,
): void {
  const t: Toast = { id: nextId++, kind, text, ...(action ? { action } : {}) };
  toasts = [...toasts.slice(-1), t];
  emit();
  setTimeout(() => dismiss(t.id), ms);
}

export function Toasts() {
  const [, setTick] = useState(0);
  useEffect(() => {
    const fn = () => setTick((n) => n + 1);
    listeners.add(fn);
    return () => {
      listeners.delete(fn);
    };
  }, []);
  return (
    <div class="toasts" aria-live="polite">
      {toasts.map((t) => (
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
