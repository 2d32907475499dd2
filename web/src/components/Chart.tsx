// A uPlot chart that follows its container's width and the colour scheme.
import 'uplot/dist/uPlot.min.css';
import { useLayoutEffect, useRef } from 'preact/hooks';
import uPlot from 'uplot';
import { axisTemplate } from '../lib/stats';

const NAMES: uPlot.DateNames = {
  MMMM: [
    'Januar',
    'Februar',
    'März',
    'April',
    'Mai',
    'Juni',
    'Juli',
    'August',
    'September',
    'Oktober',
    'November',
    'Dezember',
  ],
  MMM: ['Jan', 'Feb', 'Mär', 'Apr', 'Mai', 'Jun', 'Jul', 'Aug', 'Sep', 'Okt', 'Nov', 'Dez'],
  WWWW: ['Sonntag', 'Montag', 'Dienstag', 'Mittwoch', 'Donnerstag', 'Freitag', 'Samstag'],
  WWW: ['So', 'Mo', 'Di', 'Mi', 'Do', 'Fr', 'Sa'],
};

export const germanDate = (tpl: string) => uPlot.fmtDate(tpl, NAMES);

function cssVar(name: string): string {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim() || '#888';
}

/** Axis labels in German, with the year wherever the ticks need it. */
function dateLabels(splits: number[]): string[] {
  const fmt = germanDate(axisTemplate(splits[0] ?? 0, splits[splits.length - 1] ?? 0));
  return splits.map((s) => fmt(new Date(s * 1000)));
}

export interface ChartSeries {
  label: string;
  values: (number | null)[];
  color: string;
  bars?: boolean;
  dash?: number[];
  format: (v: number) => string;
}

interface Props {
  /** Seconds since the epoch. */
  x: number[];
  series: ChartSeries[];
  label: string;
  height?: number;
}

export function Chart({ x, series, label, height = 240 }: Props) {
  const ref = useRef<HTMLDivElement>(null);
  // Before the first paint: the chart is what the page is opened for.
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const axis = {
      stroke: cssVar('--muted'),
      grid: { stroke: cssVar('--line'), width: 1 },
      ticks: { stroke: cssVar('--line') },
    };
    const opts: uPlot.Options = {
      width: el.clientWidth || 320,
      height,
      fmtDate: germanDate,
      scales: {
        x: {
          time: true,
          // Pad the dates so that a single session (or one bar) sits inside the plot, not on its edge.
          // uPlot stretches a single time value over years, so take the data's own ends.
          range: (u, min, max) => {
            const xs = u.data[0];
            const lo = xs.length ? xs[0]! : min;
            const hi = xs.length ? xs[xs.length - 1]! : max;
            const pad = Math.max(43200, (hi - lo) * 0.05);
            return [lo - pad, hi + pad];
          },
        },
      },
      axes: [
        { ...axis, values: (_u, splits) => dateLabels(splits) },
        { ...axis, size: 52 },
      ],
      legend: { live: true },
      series: [
        { label: 'Datum', value: (_u, v) => (v == null ? '–' : germanDate('{DD}.{MM}.{YYYY}')(new Date(v * 1000))) },
        ...series.map((s) => ({
          label: s.label,
          stroke: s.color,
          width: 2,
          ...(s.dash ? { dash: s.dash } : {}),
          ...(s.bars
            ? { paths: uPlot.paths.bars!({ size: [0.6, 40] }), fill: s.color, points: { show: false } }
            : { points: { show: x.length <= 200, size: 6 } }),
          value: (_u: uPlot, v: number | null) => (v == null ? '–' : s.format(v)),
        })),
      ],
    };
    const plot = new uPlot(opts, [x, ...series.map((s) => s.values)] as uPlot.AlignedData, el);
    const ro = new ResizeObserver(() => plot.setSize({ width: el.clientWidth, height }));
    ro.observe(el);
    const mq = matchMedia('(prefers-color-scheme: dark)');
    const redraw = () => plot.redraw();
    mq.addEventListener('change', redraw);
    return () => {
      ro.disconnect();
      mq.removeEventListener('change', redraw);
      plot.destroy();
    };
  }, [x, series, height]);
  return <div class="chart" ref={ref} role="img" aria-label={label} />;
}
