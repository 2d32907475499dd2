// Importieren on the Werkzeuge page: a file is read and converted here, shown as a preview,
// and only sent when the lifter confirms. Loaded on first use, with the CSV readers.
import { useState } from 'preact/hooks';
import { api, errorText } from '../api/client';
import { MUSCLE_GROUP_LABELS, MUSCLE_GROUPS, type Exercise, type ImportResult, type MuscleGroup } from '../api/types';
import { formatDate } from '../lib/format';
import { ImportFileError, nameKey, parseImportFile, summarize, withMuscleGroups, type ParsedFile } from '../lib/import';
import { applySettings, type DocSettings } from '../lib/settings';

const SOURCE_LABELS = { ferlavo: 'Ferlavo-Export', strong: 'Strong (CSV)', hevy: 'Hevy (CSV)' } as const;

const fmtCount = (n: number) => n.toLocaleString('de-DE');
const counted = (n: number, one: string, many: string) => `${fmtCount(n)} ${n === 1 ? one : many}`;
const fmtDate = (d: Date | undefined) => (d ? formatDate(d) : '–');

export function ImportPanel() {
  const [text, setText] = useState<string | null>(null);
  const [fileName, setFileName] = useState('');
  const [pounds, setPounds] = useState(false);
  const [parsed, setParsed] = useState<ParsedFile | null>(null);
  const [catalogue, setCatalogue] = useState<Exercise[]>([]);
  const [groups, setGroups] = useState<Map<string, MuscleGroup>>(new Map());
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [result, setResult] = useState<ImportResult | null>(null);

  const read = (content: string, strongUnit: 'kg' | 'lbs') => {
    setError(null);
    setResult(null);
    try {
      setParsed(parseImportFile(content, { strongUnit }));
    } catch (e) {
      setParsed(null);
      setError(e instanceof ImportFileError ? e.message : errorText(e));
    }
  };

  const choose = async (file: File | undefined) => {
    if (!file) return;
    setFileName(file.name);
    setGroups(new Map());
    const content = await file.text();
    setText(content);
    read(content, pounds ? 'lbs' : 'kg');
    api.listExercises().then(setCatalogue, () => setCatalogue([]));
  };

  const send = async () => {
    if (!parsed) return;
    setBusy(true);
    setError(null);
    try {
      setResult(await api.importDocument(withMuscleGroups(parsed.doc, groups)));
      if (parsed.doc.settings) await takeSettings(parsed.doc.settings);
      setParsed(null);
      setText(null);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const summary = parsed ? summarize(parsed.doc, catalogue) : null;
  return (
    <div class="card">
      <h2>Importieren</h2>
      <p class="small">
        Eine Exportdatei von Ferlavo (JSON) oder die CSV-Exporte von Strong und Hevy. Vor dem Import zeigt die Seite,
        was die Datei enthält; schon vorhandene Übungen, Sets und Trainings werden erkannt und nicht doppelt angelegt.
      </p>
      <div class="field">
        <label for="import-file">Datei</label>
        <input
          id="import-file"
          type="file"
          accept=".json,.csv,application/json,text/csv"
          disabled={busy}
          onChange={(e) => void choose(e.currentTarget.files?.[0])}
        />
      </div>
      {parsed?.source === 'strong' && (
        <label class="small">
          <input
            type="checkbox"
            checked={pounds}
            onChange={(e) => {
              const lbs = e.currentTarget.checked;
              setPounds(lbs);
              if (text !== null) read(text, lbs ? 'lbs' : 'kg');
            }}
          />{' '}
          Gewichte ohne Einheit sind in lbs (werden in kg umgerechnet)
        </label>
      )}
      {error && (
        <p class="field-error" role="alert">
          {error}
        </p>
      )}
      {parsed && summary && (
        <div aria-live="polite">
          <h3>Vorschau: {fileName}</h3>
          <p class="small">
            {SOURCE_LABELS[parsed.source]} · {counted(summary.sessions, 'Training', 'Trainings')} mit{' '}
            {counted(summary.logs, 'Satz', 'Sätzen')} · {counted(summary.sets, 'Set', 'Sets')} ·{' '}
            {counted(summary.exercises, 'Übung', 'Übungen')} · {fmtDate(summary.from)} bis {fmtDate(summary.to)}
          </p>
          {parsed.warnings.map((w) => (
            <p key={w} class="small muted">
              {w}
            </p>
          ))}
          {parsed.doc.settings && (
            <p class="small">
              Mit den Einstellungen des Geräts, das exportiert hat (Einheit, Aufwärmstufen, Pläne, Supersätze): Sie
              werden auf diesem Gerät übernommen.
            </p>
          )}
          {summary.newExercises.length > 0 && (
            <>
              <p class="small">Neue Übungen ({summary.newExercises.length}), Muskelgruppe bitte prüfen:</p>
              <table>
                <tbody>
                  {summary.newExercises.map((e, i) => (
                    <tr key={e.name}>
                      <td>
                        <label for={`imp-mg-${i}`}>{e.name}</label>
                      </td>
                      <td>
                        <select
                          id={`imp-mg-${i}`}
                          value={groups.get(nameKey(e.name)) ?? e.muscle_group}
                          onChange={(ev) => {
                            const next = new Map(groups);
                            next.set(nameKey(e.name), ev.currentTarget.value as MuscleGroup);
                            setGroups(next);
                          }}
                        >
                          {MUSCLE_GROUPS.map((g) => (
                            <option key={g} value={g}>
                              {MUSCLE_GROUP_LABELS[g]}
                            </option>
                          ))}
                        </select>
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </>
          )}
          <div class="row">
            <button type="button" class="btn-primary" disabled={busy} onClick={() => void send()}>
              {busy ? 'Importiere …' : 'Importieren'}
            </button>
            <button
              type="button"
              disabled={busy}
              onClick={() => {
                setParsed(null);
                setText(null);
              }}
            >
              Abbrechen
            </button>
          </div>
        </div>
      )}
      {result && (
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
              {(
                [
                  ['Übungen', result.exercises],
                  ['Sets', result.sets],
                  ['Trainings', result.sessions],
                  ['Sätze', result.logs],
                ] as const
              ).map(([label, c]) => (
                <tr key={label}>
                  <td>{label}</td>
                  <td>{fmtCount(c.created)}</td>
                  <td>{fmtCount(c.skipped)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </div>
  );
}

/** A Ferlavo file's device settings, matched by name against the catalogue as the import left it. */
async function takeSettings(settings: Partial<DocSettings>): Promise<void> {
  try {
    const [exercises, sets] = await Promise.all([api.listExercises(), api.listSets()]);
    applySettings(settings, exercises, sets);
  } catch {
    // the data is in; settings are taken over with the next import of the file
  }
}
