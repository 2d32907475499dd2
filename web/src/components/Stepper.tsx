// A number field between − and + buttons. The keys + and − (and the arrow
// keys) step the value too, so a laptop user never leaves the keyboard.
import type { TargetedKeyboardEvent } from 'preact';

interface Props {
  id: string;
  label: string;
  value: string;
  onInput: (text: string) => void;
  onStep: (direction: 1 | -1) => void;
  decimal?: boolean;
  /** Spoken with the buttons: "Gewicht um 2,5 kg". */
  stepLabel: string;
}

export function Stepper({ id, label, value, onInput, onStep, decimal, stepLabel }: Props) {
  const onKeyDown = (e: TargetedKeyboardEvent<HTMLInputElement>) => {
    if (e.key === '+' || e.key === 'ArrowUp') {
      e.preventDefault();
      onStep(1);
    } else if (e.key === '-' || e.key === 'ArrowDown') {
      e.preventDefault();
      onStep(-1);
    }
  };
  return (
    <div>
      <label for={id}>{label}</label>
      <div class="stepper">
        {/* Out of the tab order: the keys step the field, so Tab runs weight → reps. */}
        <button type="button" tabIndex={-1} aria-label={`${stepLabel} verringern`} onClick={() => onStep(-1)}>
          −
        </button>
        <input
          id={id}
          type="text"
          inputMode={decimal ? 'decimal' : 'numeric'}
          autocomplete="off"
          enterKeyHint="done"
          value={value}
          onInput={(e) => onInput(e.currentTarget.value)}
          onKeyDown={onKeyDown}
          onFocus={(e) => e.currentTarget.select()}
        />
        <button type="button" tabIndex={-1} aria-label={`${stepLabel} erhöhen`} onClick={() => onStep(1)}>
          +
        </button>
      </div>
    </div>
  );
}
