// The end of every edit form: what is wrong with it, if anything, then
// "Abbrechen" and "Speichern".
import type { CSSProperties } from 'preact';
import { FieldError } from './FieldError';

export function FormEnd({
  error,
  busy = false,
  onCancel,
  onSave,
  style,
}: {
  error: string | null;
  busy?: boolean;
  onCancel: () => void;
  /** For a form that is no <form>; without it "Speichern" submits the form it stands in. */
  onSave?: () => void;
  style?: CSSProperties;
}) {
  return (
    <>
      <FieldError error={error} />
      <div class="row-end" style={style}>
        <button type="button" onClick={onCancel}>
          Abbrechen
        </button>
        <button type={onSave ? 'button' : 'submit'} class="btn-primary" disabled={busy} onClick={onSave}>
          Speichern
        </button>
      </div>
    </>
  );
}
