// Importieren on the Werkzeuge page: a file is read and converted here, shown as a preview,
// and only sent when the lifter confirms. Loaded on first use, with the CSV readers.
import { useMemo, useState } from 'preact/hooks';
import { api, errorText } from '../../api/client';
import type { Exercise, ImportResult } from '../../api/types';
import {
  applyChoices,
  defaultChoices,
  ImportFileError,
  nameKey,
  parseImportFile,
  type NameChoice,
  type ParsedFile,
  type Target,
} from '../../lib/import';
import { applySettings, type DocSettings } from '../../lib/settings';
import { NameMapping } from './NameMapping';
import { Preview, skipLabel } from './Preview';
import { ResultTable } from './ResultTable';

export function ImportPanel() {
  const [text, setText] = useState<string | null>(null);
  const [fileName, setFileName] = useState('');
  const [pounds, setPounds] = useState(false);
  const [parsed, setParsed] = useState<ParsedFile | null>(null);
  const [catalogue, setCatalogue] = useState<Exercise[]>([]);
  // The lifter's changes to the proposed targets, by the file's name key.
  const [overrides, setOverrides] = useState<Map<string, Target>>(new Map());
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [result, setResult] = useState<ImportResult | null>(null);

  const [reading, setReading] = useState(false);

  const read = (content: string, unit: 'kg' | 'lbs') => {
    setError(null);
    setResult(null);
    setReading(true);
    // A long history takes a moment: the note that it is being read is drawn first.
    setTimeout(() => {
      try {
        setParsed(parseImportFile(content, { unit }));
      } catch (e) {
        setParsed(null);
        setError(e instanceof ImportFileError ? e.message : errorText(e));
      } finally {
        setReading(false);
      }
    }, 0);
  };

  const choose = async (file: File | undefined) => {
    if (!file) return;
    setFileName(file.name);
    setOverrides(new Map());
    const content = await file.text();
    setText(content);
    read(content, pounds ? 'lbs' : 'kg');
    api.listExercises().then(setCatalogue, () => setCatalogue([]));
  };

  const choices: NameChoice[] = useMemo(
    () =>
      parsed && parsed.mapNames
        ? defaultChoices(parsed.doc, catalogue).map((c) => ({
            ...c,
            target: overrides.get(nameKey(c.from)) ?? c.target,
          }))
        : [],
    [parsed, catalogue, overrides],
  );
  const doc = useMemo(
    () => (parsed ? (parsed.mapNames ? applyChoices(parsed.doc, choices, catalogue) : parsed.doc) : null),
    [parsed, choices, catalogue],
  );

  const close = () => {
    setParsed(null);
    setText(null);
  };

  const send = async () => {
    if (!doc) return;
    setBusy(true);
    setError(null);
    try {
      setResult(await api.importDocument(doc));
      if (doc.settings) await takeSettings(doc.settings);
      close();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const empty = doc !== null && doc.sessions.length === 0 && doc.exercises.length === 0 && doc.sets.length === 0;
  return (
    <div class="card">
      <h2>Importieren</h2>
      <p class="small">
        Eine Exportdatei von Ferlavo (JSON) oder die CSV-Exporte von Strong, Hevy und FitNotes. Vor dem Import zeigt die
        Seite, was die Datei enthält; schon vorhandene Übungen, Sets und Trainings werden erkannt und nicht doppelt
        angelegt.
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
      {parsed?.unitUnknown && (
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
      {reading && (
        <p class="small muted" role="status">
          Lese die Datei …
        </p>
      )}
      {error && (
        <p class="field-error" role="alert">
          {error}
        </p>
      )}
      {parsed && doc && !reading && (
        <div aria-live="polite">
          <Preview parsed={parsed} doc={doc} catalogue={catalogue} fileName={fileName} />
          {parsed.mapNames && choices.length > 0 && (
            <NameMapping
              choices={choices}
              catalogue={catalogue}
              onChange={(from, target) => setOverrides(new Map(overrides).set(nameKey(from), target))}
            />
          )}
          {empty && <p class="small">Nichts zu importieren.</p>}
          <div class="row">
            <button type="button" class="btn-primary" disabled={busy || empty} onClick={() => void send()}>
              {busy ? 'Importiere …' : parsed.skipped.length > 0 ? skipLabel(parsed.skipped.length) : 'Importieren'}
            </button>
            <button type="button" disabled={busy} onClick={close}>
              Abbrechen
            </button>
          </div>
        </div>
      )}
      {result && <ResultTable result={result} />}
    </div>
  );
}

/** A Ferlavo file's device settings, matched by name against the catalogue as the import left it. */
async function takeSettings(settings: Partial<DocSettings>): Promise<void> {
  try {
    const [exercises, sets] = await Promise.all([api.listExercises(), api.listSets()]);
    applySettings(settings, exercises, sets);
  } catch {
    // the data is in; the settings are taken over with the next import of the file
  }
}
