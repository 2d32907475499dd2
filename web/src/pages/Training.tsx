// The gym screen: start a session from a set, log sets as fast as a notebook,
// rest between them, end with a note.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { api, errorText } from '../api/client';
import { type Exercise, MUSCLE_GROUP_LABELS, type Session, type TrainingSet } from '../api/types';
import { ConfirmButton } from '../components/Confirm';
import { InsecureNote, OutboxBanner } from '../components/OutboxBanner';
import { SavedNote } from '../components/SavedNote';
import { Icon } from '../components/Icon';
import { Stepper } from '../components/Stepper';
import {
  formatClock,
  formatDate,
  formatDateTime,
  formatDuration,
  formatInput,
  formatKg,
  formatSet,
  formatTime,
  formatVolume,
  parseApiTime,
  parseDecimal,
  parseWholeNumber,
} from '../lib/format';
import { applyOutbox, type ShownLog } from '../lib/queue';
import { remainingSec, REST_STEP_SEC } from '../lib/rest';
import { KEYS, readJSON, writeJSON } from '../lib/storage';
import {
  choosePrefill,
  detectRecords,
  lastTimeSets,
  nextSetNumber,
  progressionHint,
  type RecordFlags,
  stepReps,
  stepWeight,
  validateSet,
} from '../lib/training';
import { volumeOf } from '../lib/stats';
import { Link, navigate } from '../router';
import { outbox, useOutbox } from '../state/outbox';
import { cached } from '../state/views';
import { adjustRestTimer, stopRestTimer, useRest } from '../state/rest';
import {
  type Active,
  addExercise,
  endForgotten,
  endSession,
  logSet,
  priorLogs,
  resumeSession,
  startSession,
  useTraining,
} from '../state/training';
import { toast } from '../toast';

export function TrainingPage() {
  const st = useTraining();
  if (st.phase === 'loading') return <p class="muted">Lade Training …</p>;
  return (
    <>
      <Forgotten sessions={st.forgotten} />
      {st.phase === 'idle' && st.error && (
        <div class="banner banner-error" role="alert">
          {st.error}
        </div>
      )}
      {st.phase === 'active' ? (
        <ActiveSession a={st.active} />
      ) : (
        <>
          <OutboxBanner />
          <StartPanel />
        </>
      )}
    </>
  );
}

function Forgotten({ sessions }: { sessions: Session[] }) {
  if (sessions.length === 0) return null;
  return (
    <>
      {sessions.map((s) => (
        <div class="banner" key={s.id} role="region" aria-label="Vergessene Session">
          <p>
            Die Session „{s.set_name}“ vom {formatDateTime(parseApiTime(s.started_at))} ist noch offen. Vergessen zu
            beenden?
          </p>
          <div class="row">
            <button
              type="button"
              class="btn-primary"
              onClick={() =>
                endForgotten(s.id).then(
                  () => toast('Session beendet'),
                  (e) => toast(errorText(e), 'error'),
                )
              }
            >
              Beenden
            </button>
            <button type="button" onClick={() => void resumeSession(s.id, sessions)}>
              Fortsetzen
            </button>
          </div>
        </div>
      ))}
    </>
  );
}

function StartPanel() {
  const [sets, setSets] = useState<TrainingSet[] | null>(null);
  const [savedAt, setSavedAt] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [starting, setStarting] = useState<number | null>(null);
  useEffect(() => {
    cached.listSets().then(
      (r) => {
        setSets(r.value);
        setSavedAt(r.savedAt);
      },
      (e) => setError(errorText(e)),
    );
  }, []);

  const start = async (id: number) => {
    setStarting(id);
    try {
      await startSession(id);
    } catch (e) {
      toast(errorText(e), 'error');
    } finally {
      setStarting(null);
    }
  };

  return (
    <section aria-labelledby="start-h">
      <h1 id="start-h">Training starten</h1>
      {savedAt !== null && (
        <SavedNote savedAt={savedAt}>
          Ein Training lässt sich trotzdem starten: Es wird angelegt, sobald der Server wieder erreichbar ist.
        </SavedNote>
      )}
      {error && (
        <div class="banner banner-error" role="alert">
          {error}
        </div>
      )}
      {sets === null && !error && <p class="muted">Lade Sets …</p>}
      {sets?.length === 0 && (
        <div class="empty">
          <p>Noch kein Set angelegt.</p>
          <Link class="btn btn-primary" href="/sets">
            Set anlegen
          </Link>
        </div>
      )}
      <ul class="list">
        {sets?.map((s) => (
          <li key={s.id} class="row">
            <div class="grow">
              <strong>{s.name}</strong>
              <div class="muted small">{s.exercises.map((e) => e.name).join(' · ')}</div>
            </div>
            <button
              type="button"
              class="btn-primary"
              disabled={starting !== null}
              onClick={() => void start(s.id)}
              aria-label={`${s.name} starten`}
            >
              {starting === s.id ? 'Starte …' : 'Starten'}
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

function ActiveSession({ a }: { a: Active }) {
  const ob = useOutbox();
  const shown = useMemo(() => applyOutbox(a.session.logs, ob.waiting, a.session.id), [a.session, ob.waiting]);
  // Started offline: the server's start time is not known yet, only the device's clock.
  const started = a.startedOfflineAt !== undefined ? new Date(a.startedOfflineAt) : parseApiTime(a.session.started_at);
  const [, tick] = useState(0);
  useEffect(() => {
    const iv = setInterval(() => tick((n) => n + 1), 30_000);
    return () => clearInterval(iv);
  }, []);

  return (
    <section aria-labelledby="session-h">
      <div class="session-head">
        <h1 id="session-h">{a.session.set_name}</h1>
        <span class="muted small">
          {a.startedOfflineAt !== undefined ? (
            <>
              ohne Verbindung begonnen um {formatTime(started)} (Uhr dieses Geräts; die Startzeit setzt der Server,
              sobald er erreichbar ist) ·{' '}
            </>
          ) : (
            <>
              seit {formatTime(started)} · {formatDuration(Date.now() - started.getTime())} ·{' '}
            </>
          )}
          {formatVolume(volumeOf(shown))} kg Volumen
        </span>
      </div>
      {a.offline && ob.waiting.length === 0 && (
        <div class="banner" role="status">
          Server nicht erreichbar: gespeicherte Ansicht. Neue Sätze warten im Browser, bis er wieder da ist.
          <InsecureNote />
        </div>
      )}
      <OutboxBanner />
      <RestBar />
      <div class="ex-grid">
        {a.exercises.map((ex) => (
          <ExerciseCard key={ex.id} a={a} exercise={ex} logs={shown.filter((l) => l.exercise_id === ex.id)} />
        ))}
      </div>
      <AddExercise a={a} />
      <EndPanel a={a} waiting={ob.waiting.filter((i) => i.sessionId === a.session.id).length} />
    </section>
  );
}

function RestBar() {
  const { timer, now } = useRest();
  const wasOver = useRef(false);
  const rem = timer ? remainingSec(timer, now) : 0;
  const over = timer !== null && rem <= 0;
  useEffect(() => {
    if (over && !wasOver.current) navigator.vibrate?.([200, 100, 200]);
    wasOver.current = over;
  }, [over]);
  if (!timer) return null;
  return (
    <div class={`rest${over ? ' over' : ''}`} role="timer" aria-label="Pause">
      <button
        type="button"
        class="btn-small"
        onClick={() => adjustRestTimer(-REST_STEP_SEC)}
        aria-label="Pause 15 Sekunden kürzer"
      >
        −15
      </button>
      <span class="clock" aria-live="off">
        {over ? '+' + formatClock(-rem) : formatClock(rem)}
        <small>
          {over ? 'Pause vorbei' : `von ${formatClock(timer.durationSec)}`}
          {timer.previousRestSec !== null && ` · letzte ${formatClock(timer.previousRestSec)}`}
        </small>
      </span>
      <button
        type="button"
        class="btn-small"
        onClick={() => adjustRestTimer(REST_STEP_SEC)}
        aria-label="Pause 15 Sekunden länger"
      >
        +15
      </button>
      <button type="button" class="btn-small icon-btn" onClick={stopRestTimer} aria-label="Pause beenden">
        ×
      </button>
    </div>
  );
}

/** Records of each shown set against everything logged before it. */
function recordFlags(prior: { weight_kg: number; reps: number }[], logs: ShownLog[]): RecordFlags[] {
  const earlier = [...prior];
  return logs.map((l) => {
    const f = detectRecords(earlier, l);
    earlier.push(l);
    return f;
  });
}

function recordText(f: RecordFlags): string {
  if (f.weight && f.e1rm) return 'Rekord: Gewicht und 1RM';
  if (f.weight) return 'Rekord: Gewicht';
  return 'Rekord: geschätztes 1RM';
}

function ExerciseCard({ a, exercise, logs }: { a: Active; exercise: Exercise; logs: ShownLog[] }) {
  const data = a.data[exercise.id] ?? { history: [], lastLog: null };
  const step = exercise.weight_step_kg > 0 ? exercise.weight_step_kg : 2.5;
  const lastTime = useMemo(() => lastTimeSets(data.history, a.session.id), [data.history, a.session.id]);
  const setNumber = nextSetNumber(logs);
  const latest = logs.at(-1);
  const lastLog = latest ? { weight_kg: latest.weight_kg, reps: latest.reps } : data.lastLog;
  const prefill = choosePrefill(setNumber, lastTime, lastLog);
  const hint = progressionHint(setNumber, lastTime, step);
  const prior = useMemo(() => priorLogs(a, exercise.id), [a, exercise.id]);
  const flags = useMemo(() => recordFlags(prior, logs), [prior, logs]);

  const [weight, setWeight] = useState(formatInput(prefill.weight_kg));
  const [reps, setReps] = useState(String(prefill.reps));
  const [note, setNote] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [editing, setEditing] = useState<string | null>(null);
  useEffect(() => {
    setWeight(formatInput(prefill.weight_kg));
    setReps(String(prefill.reps));
    setNote('');
    setError(null);
  }, [setNumber, prefill.weight_kg, prefill.reps, exercise.id]);

  const w = parseDecimal(weight);
  const r = parseWholeNumber(reps);
  const idBase = `ex${exercise.id}`;
  const lastDate = lastTime[0] ? formatDate(parseApiTime(lastTime[0].logged_at)) : null;

  const submit = async () => {
    const problem = validateSet(w, r);
    if (problem) {
      setError(problem);
      return;
    }
    setError(null);
    try {
      const f = await logSet(exercise.id, setNumber, w!, r!, note.trim(), logs);
      if (f.weight || f.e1rm) toast(`${recordText(f)} – ${exercise.name} ${formatSet(w!, r!)}`, 'record');
    } catch (e) {
      setError(errorText(e));
    }
  };

  const stepW = (d: 1 | -1) => setWeight(formatInput(stepWeight(parseDecimal(weight) ?? prefill.weight_kg, step, d)));
  const stepR = (d: 1 | -1) => setReps(String(stepReps(parseWholeNumber(reps) ?? prefill.reps, d)));

  return (
    <article class="card ex-card" aria-labelledby={`${idBase}-h`} data-exercise={exercise.name}>
      <h2 id={`${idBase}-h`}>
        {exercise.name}
        <span class="badge">{MUSCLE_GROUP_LABELS[exercise.muscle_group] ?? exercise.muscle_group}</span>
      </h2>
      <p class="last" data-testid="last-time">
        {prefill.source === 'none' ? (
          <span class="muted">Noch kein Satz geloggt</span>
        ) : (
          <>
            Letztes Mal: <strong class="num">{formatSet(prefill.weight_kg, prefill.reps)}</strong>
            {prefill.source === 'same-set' ? <span class="muted small"> (Satz {setNumber})</span> : null}
          </>
        )}
      </p>
      {lastTime.length > 0 && (
        <p class="muted small">
          {lastDate}: {lastTime.map((l) => `${formatKg(l.weight_kg)}×${l.reps}`).join(' · ')}
        </p>
      )}

      {logs.length > 0 && (
        <ol class="sets" aria-label={`Geloggte Sätze ${exercise.name}`}>
          {logs.map((l, i) =>
            editing === logKey(l) ? (
              <EditRow key={logKey(l)} log={l} step={step} sessionId={a.session.id} onDone={() => setEditing(null)} />
            ) : (
              <li key={logKey(l)}>
                <span class="n">{l.set_number}.</span>
                <span class="w">
                  {formatSet(l.weight_kg, l.reps)}
                  {l.note && <span class="muted small"> · {l.note}</span>}{' '}
                  {(flags[i]?.weight || flags[i]?.e1rm) && (
                    <span class="badge badge-record" title={recordText(flags[i]!)}>
                      <Icon name="trophy" size={14} /> {flags[i]!.weight ? 'Rekord Gewicht' : 'Rekord 1RM'}
                    </span>
                  )}{' '}
                  {l.pending && <span class="badge badge-wait">wartet</span>}
                </span>
                <button
                  type="button"
                  class="btn-small"
                  onClick={() => setEditing(logKey(l))}
                  aria-label={`Satz ${l.set_number} korrigieren`}
                >
                  <Icon name="edit" />
                </button>
                <ConfirmButton
                  class="btn-small"
                  label={`Satz ${l.set_number} löschen`}
                  question="Löschen?"
                  onConfirm={() => deleteShown(a.session.id, l)}
                >
                  <Icon name="trash" />
                </ConfirmButton>
              </li>
            ),
          )}
        </ol>
      )}

      <form
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
        onKeyDown={(e) => {
          const t = e.target as HTMLElement;
          if (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA') return;
          if (e.key === '+') {
            e.preventDefault();
            stepW(1);
          } else if (e.key === '-') {
            e.preventDefault();
            stepW(-1);
          }
        }}
        aria-label={`Satz ${setNumber} ${exercise.name}`}
      >
        <h3>Satz {setNumber}</h3>
        {hint && (
          <p class="hint">
            <button
              type="button"
              class="btn-small"
              onClick={() => {
                setWeight(formatInput(hint.weight_kg));
                setReps(String(hint.reps));
              }}
            >
              Tipp: {formatSet(hint.weight_kg, hint.reps)} (
              {hint.kind === 'weight' ? `+${formatKg(step)} kg` : '+1 Wdh.'})
            </button>
          </p>
        )}
        <div class="entry">
          <Stepper
            id={`${idBase}-w`}
            label="Gewicht (kg)"
            value={weight}
            onInput={setWeight}
            onStep={stepW}
            decimal
            stepLabel={`Gewicht um ${formatKg(step)} kg`}
          />
          <Stepper
            id={`${idBase}-r`}
            label="Wiederholungen"
            value={reps}
            onInput={setReps}
            onStep={stepR}
            stepLabel="Wiederholungen um 1"
          />
        </div>
        <details>
          <summary class="small muted">Notiz zum Satz</summary>
          <input
            aria-label="Notiz zum Satz"
            value={note}
            maxLength={500}
            onInput={(e) => setNote(e.currentTarget.value)}
          />
        </details>
        {error && (
          <p class="field-error" role="alert">
            {error}
          </p>
        )}
        <button type="submit" class="btn-primary btn-big" style={{ marginTop: '.5rem' }}>
          ✓ Satz {setNumber}
          {w !== null && r !== null ? `: ${formatSet(w, r)}` : ''}
        </button>
      </form>
    </article>
  );
}

function logKey(l: ShownLog): string {
  return l.id !== undefined ? `l${l.id}` : `p${l.pendingKey}`;
}

async function deleteShown(sessionId: number, l: ShownLog) {
  if (l.pendingKey !== undefined) await outbox.discard(l.pendingKey);
  else if (l.id !== undefined) await outbox.enqueue({ kind: 'delete', sessionId, logId: l.id });
}

function EditRow({
  log,
  step,
  sessionId,
  onDone,
}: {
  log: ShownLog;
  step: number;
  sessionId: number;
  onDone: () => void;
}) {
  const [weight, setWeight] = useState(formatInput(log.weight_kg));
  const [reps, setReps] = useState(String(log.reps));
  const [note, setNote] = useState(log.note);
  const [error, setError] = useState<string | null>(null);
  const base = `edit-${logKey(log)}`;
  const save = async () => {
    const w = parseDecimal(weight);
    const r = parseWholeNumber(reps);
    const problem = validateSet(w, r);
    if (problem) {
      setError(problem);
      return;
    }
    const body = { weight_kg: w!, reps: r!, note: note.trim() };
    if (log.pendingKey !== undefined) await outbox.editCreate(log.pendingKey, body);
    else if (log.id !== undefined) await outbox.enqueue({ kind: 'update', sessionId, logId: log.id, body });
    onDone();
  };
  return (
    <li style={{ display: 'block' }}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
        aria-label={`Satz ${log.set_number} korrigieren`}
      >
        <div class="entry" style={{ marginTop: '.5rem' }}>
          <Stepper
            id={`${base}-w`}
            label={`Satz ${log.set_number}: Gewicht (kg)`}
            value={weight}
            onInput={setWeight}
            onStep={(d) => setWeight(formatInput(stepWeight(parseDecimal(weight) ?? log.weight_kg, step, d)))}
            decimal
            stepLabel="Gewicht"
          />
          <Stepper
            id={`${base}-r`}
            label="Wiederholungen"
            value={reps}
            onInput={setReps}
            onStep={(d) => setReps(String(stepReps(parseWholeNumber(reps) ?? log.reps, d)))}
            stepLabel="Wiederholungen"
          />
        </div>
        <div class="field">
          <label for={`${base}-n`}>Notiz</label>
          <input id={`${base}-n`} value={note} onInput={(e) => setNote(e.currentTarget.value)} />
        </div>
        {error && (
          <p class="field-error" role="alert">
            {error}
          </p>
        )}
        <div class="row-end">
          <button type="button" onClick={onDone}>
            Abbrechen
          </button>
          <button type="submit" class="btn-primary">
            Speichern
          </button>
        </div>
      </form>
    </li>
  );
}

function AddExercise({ a }: { a: Active }) {
  const [open, setOpen] = useState(false);
  const [all, setAll] = useState<Exercise[] | null>(null);
  const [q, setQ] = useState('');
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    if (open && all === null) api.listExercises().then(setAll, (e) => setError(errorText(e)));
  }, [open]);
  if (!open) {
    return (
      <button type="button" class="btn-big" onClick={() => setOpen(true)} style={{ marginBottom: '1rem' }}>
        + Übung hinzufügen
      </button>
    );
  }
  const have = new Set(a.exercises.map((e) => e.id));
  const needle = q.trim().toLowerCase();
  const list = (all ?? []).filter((e) => !have.has(e.id) && (!needle || e.name.toLowerCase().includes(needle)));
  return (
    <section class="card" aria-labelledby="add-h">
      <div class="row">
        <h2 id="add-h" class="grow">
          Übung hinzufügen
        </h2>
        <button type="button" class="btn-small" onClick={() => setOpen(false)}>
          Schließen
        </button>
      </div>
      <p class="muted small">Nur für diese Session; das Set bleibt wie es ist.</p>
      {error && <p class="field-error">{error}</p>}
      <input
        type="search"
        aria-label="Übung suchen"
        placeholder="Suchen …"
        value={q}
        onInput={(e) => setQ(e.currentTarget.value)}
      />
      <div class="picker" style={{ marginTop: '.5rem' }}>
        {all === null && !error && <p class="muted">Lade …</p>}
        {all !== null && list.length === 0 && (
          <p class="muted" style={{ padding: '.5rem' }}>
            Keine passende Übung.
          </p>
        )}
        {list.map((e) => (
          <button
            type="button"
            key={e.id}
            onClick={() => {
              void addExercise(e);
              setOpen(false);
              setQ('');
            }}
          >
            <span>{e.name}</span>
            <span class="muted small">{MUSCLE_GROUP_LABELS[e.muscle_group]}</span>
          </button>
        ))}
      </div>
    </section>
  );
}

function EndPanel({ a, waiting }: { a: Active; waiting: number }) {
  const [note, setNote] = useState(() => readJSON<string>(KEYS.endNote, ''));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const end = async () => {
    setBusy(true);
    setError(null);
    try {
      const ended = await endSession(note);
      stopRestTimer();
      toast('Training gespeichert');
      navigate(`/verlauf/${ended.id}`);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <section class="card" aria-labelledby="end-h">
      <h2 id="end-h">Training beenden</h2>
      <div class="field">
        <label for="end-note">Notiz zur Session</label>
        <textarea
          id="end-note"
          value={note}
          placeholder="Wie lief es?"
          onInput={(e) => {
            setNote(e.currentTarget.value);
            writeJSON(KEYS.endNote, e.currentTarget.value);
          }}
        />
      </div>
      {waiting > 0 && (
        <p class="small">
          {waiting === 1 ? 'Ein Satz wartet' : `${waiting} Sätze warten`} noch auf den Server; sie werden vorher
          gesendet.
        </p>
      )}
      {error && (
        <p class="field-error" role="alert">
          {error}
        </p>
      )}
      <ConfirmButton
        class="btn-primary btn-big"
        question={`„${a.session.set_name}“ beenden?`}
        confirmLabel="Beenden"
        onConfirm={end}
      >
        {busy ? 'Beende …' : 'Training beenden'}
      </ConfirmButton>
    </section>
  );
}
