// What the import created and what it found already there.
import type { ImportResult } from '../../api/types';
import { fmtCount } from './Preview';

export function ResultTable({ result }: { result: ImportResult }) {
  const rows = [
    ['Übungen', result.exercises],
    ['Sets', result.sets],
    ['Trainings', result.sessions],
    ['Sätze', result.logs],
  ] as const;
  return (
    <div role="status">
      <h3>Import abgeschlossen</h3>
      <table>
        <thead>
          <tr>
            <th></th>
            <th>neu</th>
            <th>schon vorhanden</th>
          </tr>
        </thead>
        <tbody>
          {rows.map(([label, c]) => (
            <tr key={label}>
              <td>{label}</td>
              <td>{fmtCount(c.created)}</td>
              <td>{fmtCount(c.skipped)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
