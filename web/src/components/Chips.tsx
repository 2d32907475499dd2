// Two small pieces of the list and statistics screens: a row of chips of
// which one is chosen, and the head of a table of figures.

/** One chip a key of `labels`, in their order; the chosen one is pressed. */
export function Chips<K extends string>({
  name,
  labels,
  chosen,
  onChoose,
  extraClass,
}: {
  /** The group's name for a screen reader: "Zeitraum". */
  name: string;
  labels: Record<K, string>;
  chosen: K;
  onChoose: (k: K) => void;
  extraClass?: string;
}) {
  return (
    <div class={extraClass ? `chips ${extraClass}` : 'chips'} role="group" aria-label={name}>
      {(Object.keys(labels) as K[]).map((k) => (
        <button type="button" key={k} class="chip" aria-pressed={chosen === k} onClick={() => onChoose(k)}>
          {labels[k]}
        </button>
      ))}
    </div>
  );
}

/** The column heads; those named in `right` stand over right-aligned figures. */
export function TableHead({ columns, right = [] }: { columns: readonly string[]; right?: readonly string[] }) {
  return (
    <thead>
      <tr>
        {columns.map((c) => (
          <th scope="col" key={c} class={right.includes(c) ? 'r' : undefined}>
            {c}
          </th>
        ))}
      </tr>
    </thead>
  );
}
