// Werkzeuge: plate calculator, the backup download, the export of everything, the import and
// the server's version.
import { useState } from 'preact/hooks';
import { API_BASE, api, errorText } from '../api/client';
import { lazyPage } from '../components/Lazy';
import { download, loadAllSessions, loadDocument, toCSV, toJSON } from '../lib/export';
import { formatInput, formatKg, parseDecimal, parseWholeNumber } from '../lib/format';
import { DEFAULT_BAR_KG, DEFAULT_PLATES, loadBar, type PlateStock } from '../lib/plates';
import { KEYS, readJSON, writeJSON } from '../lib/storage';
import { useLoad } from '../lib/useLoad';

// The CSV readers and the preview load only when the page shows them.
const ImportPanel = lazyPage(() => import('./Import').then((m) => m.ImportPanel));

interface PlateSettings {
  barKg: number;
  plates: PlateStock[];
}

export function ToolsPage() {
  return (
    <section aria-labelledby="tools-h">
      <h1 id="tools-h">Werkzeuge</h1>
      <PlateCalculator />
      <Backup />
      <Export />
      <ImportPanel />
      <AppVersion />
    </section>
  );
}

function PlateCalculator() {
  const [settings, setSettings] = useState<PlateSettings>(() =>
    readJSON<PlateSettings>(KEYS.plates, { barKg: DEFAULT_BAR_KG, plates: DEFAULT_PLATES }),
  );
  const [target, setTarget] = useState('100');
  const [barText, setBarText] = useState(formatInput(settings.barKg));
  const [showSettings, setShowSettings] = useState(false);

  const save = (s: PlateSettings) => {
    setSettings(s);
    writeJSON(KEYS.plates, s);
  };
  const t = parseDecimal(target);
  const result = t !== null ? loadBar(t, settings.barKg, settings.plates) : null;

  return (
    <div class="card">
      <h2>Scheibenrechner</h2>
      <div class="field">
        <label for="plate-target">Zielgewicht (kg)</label>
        <input id="plate-target" inputMode="decimal" value={target} onInput={(e) => setTarget(e.currentTarget.value)} />
      </div>
      {t === null ? (
        <p class="field-error">Bitte ein Gewicht eingeben, z. B. 82,5</p>
      ) : t < settings.barKg ? (
        <p class="field-error" role="status">
          {formatKg(t)} kg liegt unter der Stange ({formatKg(settings.barKg)} kg).
        </p>
      ) : (
        result && (
          <div aria-live="polite">
            <p>
              Pro Seite:{' '}
              <strong>
                {result.perSide.length ? result.perSide.map((p) => formatKg(p)).join(' + ') + ' kg' : 'keine Scheiben'}
              </strong>
            </p>
            <div class="plates" aria-hidden="true">
              {result.perSide.map((p, i) => (
                <span key={i} class="plate" style={{ height: `${Math.max(24, Math.min(90, 18 + p * 3))}px` }}>
                  {formatKg(p)}
                </span>
              ))}
            </div>
            <p class="small">
              Stange {formatKg(settings.barKg)} kg · gesamt <strong>{formatKg(result.totalKg)} kg</strong>
              {result.missingKg > 0 && (
                <span class="field-error"> · {formatKg(result.missingKg)} kg nicht aufsteckbar</span>
              )}
            </p>
          </div>
        )
      )}
      <button
        type="button"
        class="btn-small"
        onClick={() => setShowSettings(!showSettings)}
        aria-expanded={showSettings}
      >
        Stange und Scheiben einstellen
      </button>
      {showSettings && (
        <div style={{ marginTop: '.75rem' }}>
          <div class="field">
            <label for="plate-bar">Stange (kg)</label>
            <input
              id="plate-bar"
              inputMode="decimal"
              value={barText}
              onInput={(e) => {
                setBarText(e.currentTarget.value);
                const v = parseDecimal(e.currentTarget.value);
                if (v !== null) save({ ...settings, barKg: v });
              }}
            />
          </div>
          <p class="small muted">Vorhandene Scheiben: Paare je Gewicht (0 = nicht vorhanden).</p>
          <table>
            <tbody>
              {settings.plates.map((p, i) => (
                <tr key={p.weightKg}>
                  <td>
                    <label for={`pl-${i}`}>{formatKg(p.weightKg)} kg</label>
                  </td>
                  <td>
                    <input
                      id={`pl-${i}`}
                      inputMode="numeric"
                      value={String(p.pairs)}
                      onInput={(e) => {
                        const n = parseWholeNumber(e.currentTarget.value);
                        if (n === null) return;
                        save({
                          ...settings,
                          plates: settings.plates.map((x, j) => (j === i ? { ...x, pairs: n } : x)),
                        });
                      }}
                    />
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
          <button
            type="button"
            class="btn-small"
            style={{ marginTop: '.5rem' }}
            onClick={() => {
              save({ barKg: DEFAULT_BAR_KG, plates: DEFAULT_PLATES });
              setBarText(formatInput(DEFAULT_BAR_KG));
            }}
          >
            Zurücksetzen
          </button>
        </div>
      )}
    </div>
  );
}

// The server writes a consistent copy of the whole database; the browser saves it as it
// comes (Content-Disposition names the file).
function Backup() {
  return (
    <div class="card">
      <h2>Sicherung</h2>
      <p class="small">
        Die Sicherung ist eine vollständige Kopie der Datenbank in einer Datei, auch während gerade trainiert wird.
      </p>
      <a class="btn" href={`${API_BASE}/backup`} download>
        Sicherung herunterladen
      </a>
      <p class="small">
        Wiederherstellen: Server stoppen, die Datei <code>ferlavo.db</code> im Arbeitsverzeichnis des Servers durch die
        Sicherung ersetzen (umbenannt in <code>ferlavo.db</code>), daneben liegende Dateien <code>ferlavo.db-wal</code>{' '}
        und <code>ferlavo.db-shm</code> entfernen, Server starten.
      </p>
      <p class="small muted">
        Eine Kopie von <code>ferlavo.db</code>, während der Server läuft und schreibt, ist keine Sicherung.
      </p>
    </div>
  );
}

function Export() {
  const [busy, setBusy] = useState<'csv' | 'json' | null>(null);
  const [error, setError] = useState<string | null>(null);
  const run = async (kind: 'csv' | 'json') => {
    setBusy(kind);
    setError(null);
    try {
      const stamp = new Date().toISOString().slice(0, 10);
      if (kind === 'csv') {
        const sessions = await loadAllSessions(() => api.listSessions(-1), api.getSession);
        download(`ferlavo-${stamp}.csv`, toCSV(sessions), 'text/csv;charset=utf-8');
      } else {
        download(`ferlavo-${stamp}.json`, toJSON(await loadDocument(api)), 'application/json');
      }
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(null);
    }
  };
  return (
    <div class="card">
      <h2>Export</h2>
      <p class="small">
        Alle Sessions mit allen Sätzen als Datei, hier im Browser erzeugt; die JSON-Datei enthält auch Übungen und Sets
        und lässt sich unten wieder importieren. Zum Wiederherstellen der ganzen Datenbank dient die Sicherung oben.
      </p>
      <div class="row">
        <button type="button" disabled={busy !== null} onClick={() => void run('csv')}>
          {busy === 'csv' ? 'Exportiere …' : 'CSV herunterladen'}
        </button>
        <button type="button" disabled={busy !== null} onClick={() => void run('json')}>
          {busy === 'json' ? 'Exportiere …' : 'JSON herunterladen'}
        </button>
      </div>
      {error && (
        <p class="field-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

// What runs on the server: the first thing to name when something looks wrong after an upgrade.
function AppVersion() {
  const v = useLoad(() => api.version());
  return (
    <div class="card">
      <h2>Version</h2>
      <p class="small" data-testid="app-version">
        {v.value
          ? `Ferlavo ${v.value.version} · Datenbankschema ${v.value.schema}`
          : v.error
            ? `Version nicht abrufbar: ${v.error}`
            : 'Lade …'}
      </p>
    </div>
  );
}
