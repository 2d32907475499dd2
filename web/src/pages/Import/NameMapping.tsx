// Where each of the file's exercises goes: an exercise of the catalogue, one of the starter
// catalogue, or a new one under the file's name with the muscle group chosen here.
import { MUSCLE_GROUP_LABELS, MUSCLE_GROUPS, type Exercise, type MuscleGroup } from '../../api/types';
import { targetOptions, targetValue, type NameChoice, type Target } from '../../lib/import';

interface Props {
  choices: readonly NameChoice[];
  catalogue: readonly Exercise[];
  onChange: (from: string, target: Target) => void;
}

export function NameMapping({ choices, catalogue, onChange }: Props) {
  const options = targetOptions(catalogue);
  const matched = choices.filter((c) => c.target.kind !== 'new').length;
  return (
    <section aria-label="Zuordnung der Übungen">
      <p class="small">
        Übungen der Datei ({choices.length}): {matched} zugeordnet, {choices.length - matched} neu. Die Zuordnung lässt
        sich ändern.
      </p>
      <table>
        <tbody>
          {choices.map((c, i) => (
            <tr key={c.from}>
              <td>
                <label for={`imp-to-${i}`}>{c.from}</label>
              </td>
              <td>
                <select
                  id={`imp-to-${i}`}
                  value={targetValue(c.target)}
                  onChange={(ev) => {
                    const v = ev.currentTarget.value;
                    const chosen = options.find((o) => o.value === v)?.target;
                    onChange(c.from, chosen ?? { kind: 'new', group: c.group });
                  }}
                >
                  <option value="new">neu anlegen</option>
                  {options.map((o) => (
                    <option key={o.value} value={o.value}>
                      {o.label}
                    </option>
                  ))}
                </select>
                {c.target.kind === 'new' && (
                  <select
                    aria-label={`Muskelgruppe für ${c.from}`}
                    value={c.target.group}
                    onChange={(ev) => onChange(c.from, { kind: 'new', group: ev.currentTarget.value as MuscleGroup })}
                  >
                    {MUSCLE_GROUPS.map((g) => (
                      <option key={g} value={g}>
                        {MUSCLE_GROUP_LABELS[g]}
                      </option>
                    ))}
                  </select>
                )}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}
