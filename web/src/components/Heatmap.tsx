// Training days of the last weeks as a calendar grid, Monday on top.
import { useEffect, useRef } from 'preact/hooks';
import { formatDate } from '../lib/format';
import type { HeatCell } from '../lib/stats';

export function Heatmap({ cols }: { cols: HeatCell[][] }) {
  const ref = useRef<HTMLDivElement>(null);
  // The newest weeks are at the right: start scrolled there on a narrow screen.
  useEffect(() => {
    if (ref.current) ref.current.scrollLeft = ref.current.scrollWidth;
  }, [cols.length]);
  const total = cols.reduce((n, c) => n + c.filter((d) => d.count > 0).length, 0);
  return (
    <div class="heat" ref={ref} role="img" aria-label={`Trainingstage der letzten ${cols.length} Wochen: ${total}`}>
      {cols.map((col, i) => (
        <div class="col" key={i}>
          {col.map((d) => (
            <span
              key={d.day}
              class={`cell${d.future ? ' future' : d.count >= 3 ? ' c3' : d.count === 2 ? ' c2' : d.count === 1 ? ' c1' : ''}`}
              title={d.future ? undefined : `${formatDate(d.date)}: ${d.count} Training${d.count === 1 ? '' : 's'}`}
            />
          ))}
        </div>
      ))}
    </div>
  );
}
