// Werkzeuge: the unit, the plate calculator, the warm-up steps, the backup download, the export of
// everything, the import and the server's version.
import { useState } from 'preact/hooks';
import { API_BASE, api } from '../api/client';
import { lazyPage } from '../components/Lazy';
import { download, loadAllSessions, loadDocument, toCSV, toJSON } from '../lib/export';
import { formatInput, formatNumber, parseDecimal, parseWholeNumber, unitLabel } from '../lib/format';
import { defaultPlateSettings, loadBar, type PlateSettings, plateSettings, savePlateSettings } from '../lib/plates';
import { useStore } from '../lib/store';
import { useAction } from '../lib/useAction';
import { useLoad } from '../lib/useLoad';
import { setUnit, type Unit, unitStore } from '../lib/units';
import { DEFAULT_RAMP, loadRamp, parseRamp, rampText, saveRamp } from '../lib/warmup';

// The CSV readers and the preview load only when the page shows them.
const ImportPanel = lazyPage(() => import('./Import').then((m) => m.ImportPanel));

export function ToolsPage() {
  return (
    <section aria-labelledby="tools-h">
      <h1 id="tools-h">Werkzeuge</h1>
      <UnitSetting />
      <PlateCalculator />
      <RampSetting />
      <Backup />
      <Export />
      <ImportPanel />
      <AppVersion />
    </section>
  );
}

function UnitSetting() {
  const unit = useStore(unitStore);
  return (
    <div class="card">
      <h2>Einheit</h2>
      <div class="chips" role="group" aria-label="Einheit der Gewichte">
        {(['kg', 'lb'] as Unit[]).map((u) => (
          <button type="button" key={u} class="chip" aria-pressed={unit === u} onClick={() => setUnit(u)}>
            {u === 'kg' ? 'Kilogramm (kg)' : 'Pfund (lb)'}
          </button>
        ))}
      </div>
      <p class="small muted">
        Eingabe, Vorschläge, Scheiben und alle Zahlen in dieser Einheit; gespeichert wird in kg auf 0,01 kg genau. Eine
        Einstellung dieses Geräts.
      </p>
    </div>
  );
}

function RampSetting() {
  const [text, setText] = useState(() => rampText(loadRamp()));
  const [saved, setSaved] = useState<string | null>(null);
  const steps = parseRamp(text);
  return (
    <div class="card">
      <h2>Aufwärmsätze</h2>
      <div class="field">
        <label for="ramp-steps">Stufen (Prozent des ersten Arbeitsgewichts × Wiederholungen)</label>
        <input
          id="ramp-steps"
          value={text}
          onInput={(e) => {
            setText(e.currentTarget.value);
            setSaved(null);
          }}
        />
      </div>
      {steps === null && <p class="field-error">Bitte so: 40 × 8, 60 × 5, 80 × 3</p>}
      <div class="row">
        <button
          type="button"
          class="btn-small"
          disabled={steps === null}
          onClick={() => {
            if (!steps) return;
            saveRamp(steps);
            setText(rampText(steps));
            setSaved('Gespeichert');
          }}
        >
          Stufen speichern
        </button>
        <button
          type="button"
          class="btn-small"
          onClick={() => {
            saveRamp(null);
            setText(rampText(DEFAULT_RAMP));
            setSaved('Zurückgesetzt');
          }}
        >
          Zurücksetzen
        </button>
        {saved && (
          <span class="small muted" role="status">
            {saved}
          </span>
        )}
      </div>
      <p class="small muted">
        Jede Stufe wird auf das abgerundet, was Stange und Scheiben des Scheibenrechners ergeben; liegt sie unter der
        Stange, ist es die leere Stange. Eine Einstellung dieses Geräts.
      </p>
    </div>
  );
}

function PlateCalculator() {
  const unit = useStore(unitStore);
  const u = unitLabel();
  const [settings, setSettings] = useState<PlateSettings>(() => plateSettings(unit));
  const [target, setTarget] = useState(unit === 'lb' ? '225' : '100');
  const [barText, setBarText] = useState(formatInput(settings.barKg));
  const [showSettings, setShowSettings] = useState(false);

  const save = (s: PlateSettings) => {
    setSettings(s);
    savePlateSettings(unit, s);
  };
  const t = parseDecimal(target);
  const result = t !== null ? loadBar(t, settings.barKg, settings.plates) : null;
  const n = formatNumber;

  return (
    <div class="card">
      <h2>Scheibenrechner</h2>
      <div class="field">
        <label for="plate-target">Zielgewicht ({u})</label>
        <input id="plate-target" inputMode="decimal" value={target} onInput={(e) => setTarget(e.currentTarget.value)} />
      </div>
      {t === null ? (
        <p class="field-error">Bitte ein Gewicht eingeben, z. B. 82,5</p>
      ) : t < settings.barKg ? (
        <p class="field-error" role="status">
          {n(t)} {u} liegt unter der Stange ({n(settings.barKg)} {u}).
        </p>
      ) : (
        result && (
          <div aria-live="polite">
            <p>
              Pro Seite:{' '}
              <strong>
                {result.perSide.length ? result.perSide.map((p) => n(p)).join(' + ') + ` ${u}` : 'keine Scheiben'}
              </strong>
            </p>
            <div class="plates" aria-hidden="true">
              {result.perSide.map((p, i) => (
                <span
                  key={i}
                  class="plate"
                  style={{ height: `${Math.max(24, Math.min(90, 18 + (unit === 'lb' ? p * 0.45 : p) * 3))}px` }}
                >
                  {n(p)}
                </span>
              ))}
            </div>
            <p class="small">
              Stange {n(settings.barKg)} {u} · gesamt{' '}
              <strong>
                {n(result.totalKg)} {u}
              </strong>
              {result.missingKg > 0 && (
                <span class="field-error">
                  {' '}
                  · {n(result.missingKg)} {u} nicht aufsteckbar
                </span>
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
            <label for="plate-bar">Stange ({u})</label>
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
                    <label for={`pl-${i}`}>
                      {n(p.weightKg)} {u}
                    </label>
                  </td>
                  <td>
                    <input
                      id={`pl-${i}`}
                      inputMode="numeric"
                      value={String(p.pairs)}
                      onInput={(e) => {
                        const c = parseWholeNumber(e.currentTarget.value);
                        if (c === null) return;
                        save({
                          ...settings,
                          plates: settings.plates.map((x, j) => (j === i ? { ...x, pairs: c } : x)),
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
              const d = defaultPlateSettings(unit);
              save(d);
              setBarText(formatInput(d.barKg));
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
  const action = useAction();
  // Which of the two runs, for its button's label.
  const [kind, setKind] = useState<'csv' | 'json'>('csv');
  const busy = action.busy ? kind : null;
  const error = action.error;
  // "/werkzeuge?stable=1" ticks it: the nightly copy for a git repository.
  const [stable, setStable] = useState(() => new URLSearchParams(location.search).get('stable') === '1');
  const run = (k: 'csv' | 'json') => {
    setKind(k);
    return action.run(async () => {
      const stamp = new Date().toISOString().slice(0, 10);
      if (k === 'csv') {
        const sessions = await loadAllSessions(() => api.listSessions(-1), api.getSession);
        download(`ferlavo-${stamp}.csv`, toCSV(sessions), 'text/csv;charset=utf-8');
      } else {
        const doc = await loadDocument(api, stable ? null : new Date());
        download(stable ? 'ferlavo.json' : `ferlavo-${stamp}.json`, toJSON(doc), 'application/json');
      }
    });
  };
  return (
    <div class="card">
      <h2>Export</h2>
      <p class="small">
        Alle Sessions mit allen Sätzen als Datei, hier im Browser erzeugt; die JSON-Datei enthält auch Übungen und Sets
        und lässt sich unten wieder importieren, mit den Einstellungen dieses Geräts (Einheit, Aufwärmstufen, Pläne,
        Supersätze). Zum Wiederherstellen der ganzen Datenbank dient die Sicherung oben.
      </p>
      <label class="check">
        <input type="checkbox" checked={stable} onChange={(e) => setStable(e.currentTarget.checked)} /> ohne Exportzeit
        (gleiche Daten ergeben eine byte-gleiche JSON-Datei, z. B. für eine nächtliche Kopie in git)
      </label>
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
