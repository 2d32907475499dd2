// The small text button of a card that opens a part of it or does one thing
// beside the main action (note, plan, superset, warm-ups).
import type { ComponentChildren } from 'preact';

export function LinkButton({
  expanded,
  controls,
  label,
  onClick,
  children,
}: {
  /** Set for a button that shows and hides a part: whether it is shown. */
  expanded?: boolean;
  /** The id of the part it shows and hides. */
  controls?: string;
  /** The name for a screen reader where the text alone says too little. */
  label?: string;
  onClick: () => void;
  children: ComponentChildren;
}) {
  return (
    <button
      type="button"
      class="btn-small btn-link"
      aria-expanded={expanded}
      aria-controls={controls}
      aria-label={label}
      onClick={onClick}
    >
      {children}
    </button>
  );
}
