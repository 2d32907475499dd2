// Short messages at the bottom of the screen: confirmations, records and the
// server's error texts as they came.
import { useEffect, useState } from 'preact/hooks';

export type ToastKind = 'info' | 'error' | 'record';
interface Toast {
  id: number;
  kind: ToastKind;
  text: string;
}

let toasts: Toast[] = [];
let nextId = 1;
const listeners = new Set<() => void>();
const emit = () => listeners.forEach((fn) => fn());

export function toast(
  text: string,
  kind: ToastKind = 'info',
  ms = kind === 'error' ? 6000 : kind === 'record' ? 4000 : 2500,
): void {
  const t = { id: nextId++, kind, text };
  toasts = [...toasts.slice(-1), t];
  emit();
  setTimeout(() => {
    toasts = toasts.filter((x) => x.id !== t.id);
    emit();
  }, ms);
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
          {t.text}
        </div>
      ))}
    </div>
  );
}
