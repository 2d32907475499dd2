// A button that asks once more in place ("Wirklich löschen?") instead of a
// modal dialog: one extra tap, no lost context.
import type { ComponentChildren } from 'preact';
import { useState } from 'preact/hooks';

interface Props {
  children: ComponentChildren;
  question: string;
  confirmLabel?: string;
  onConfirm: () => void | Promise<void>;
  class?: string;
  label?: string;
}

export function ConfirmButton({ children, question, confirmLabel = 'Ja', onConfirm, class: cls, label }: Props) {
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);
  if (!asking) {
    return (
      <button type="button" class={cls} aria-label={label} onClick={() => setAsking(true)}>
        {children}
      </button>
    );
  }
  return (
    <span class="row" role="group" aria-label={question}>
      <span class="small">{question}</span>
      <button
        type="button"
        class="btn-small btn-danger"
        disabled={busy}
        onClick={async () => {
          setBusy(true);
          try {
            await onConfirm();
          } finally {
            setBusy(false);
            setAsking(false);
          }
        }}
      >
        {confirmLabel}
      </button>
      <button type="button" class="btn-small" onClick={() => setAsking(false)}>
        Nein
      </button>
    </span>
  );
}
