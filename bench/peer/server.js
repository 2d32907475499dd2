'use strict';
// The yardstick bench/run puts beside the server: the routes a lifter uses most, written the
// way a web developer would in an afternoon. node:http, better-sqlite3 with every statement
// prepared once at start, node:cluster with one worker per core this process may run on.
// Same SQL, same answer bytes as the server for the routes below; nothing else.
//
//   node server.js <database file> [port]      (port 8090 by default)
//
// PEER_WORKERS=n overrides the number of workers.

const cluster = require('node:cluster');
const http = require('node:http');
const os = require('node:os');

const dbPath = process.argv[2];
const port = Number(process.argv[3] || 8090);
if (!dbPath) {
  console.error('usage: node server.js <database file> [port]');
  process.exit(2);
}

if (cluster.isPrimary) {
  const workers = Number(process.env.PEER_WORKERS) || os.availableParallelism();
  for (let i = 0; i < workers; i++) cluster.fork();
  cluster.on('exit', (w, code, signal) => {
    console.error(`worker ${w.process.pid} ended (${signal || code})`);
    process.exit(1);
  });
  process.on('SIGTERM', () => {
    for (const w of Object.values(cluster.workers)) w.process.kill('SIGTERM');
    process.exit(0);
  });
} else {
  serve();
}

function serve() {
  const Database = require('better-sqlite3');
  const db = new Database(dbPath, { fileMustExist: true });
  db.pragma('busy_timeout = 5000');
  db.pragma('foreign_keys = 1');
  db.pragma('journal_mode = WAL');
  db.pragma('synchronous = NORMAL');

  const q = {
    exercises: db.prepare(
      'SELECT id, name, description, muscle_group, weight_step_kg, created_at, updated_at ' +
        'FROM exercises ' +
        "WHERE deleted_at IS NULL AND (muscle_group = ? OR ? = '') " +
        "AND (name LIKE '%' || ? || '%' OR ? = '') " +
        'ORDER BY name'),
    session: db.prepare(
      'SELECT s.id, s.set_id, ts.name, s.started_at, s.ended_at, s.note FROM sessions s ' +
        'JOIN training_sets ts ON ts.id = s.set_id WHERE s.id = ?').raw(),
    sessions: db.prepare(
      'SELECT s.id, s.set_id, ts.name, s.started_at, s.ended_at, s.note FROM sessions s ' +
        'JOIN training_sets ts ON ts.id = s.set_id ORDER BY s.started_at DESC LIMIT ? OFFSET ?').raw(),
    sessionLogs: db.prepare(
      'SELECT id, session_id, exercise_id, exercise_name, set_number, weight_kg, reps, note, ' +
        'logged_at FROM session_logs WHERE session_id = ? ORDER BY exercise_id, set_number'),
    checkSet: db.prepare('SELECT name FROM training_sets WHERE id = ? AND deleted_at IS NULL'),
    insertSession: db.prepare('INSERT INTO sessions (set_id) VALUES (?)'),
    checkSessionOpen: db.prepare('SELECT ended_at FROM sessions WHERE id = ?'),
    exerciseName: db.prepare('SELECT name FROM exercises WHERE id = ? AND deleted_at IS NULL'),
    insertLog: db.prepare(
      'INSERT INTO session_logs (session_id, exercise_id, exercise_name, set_number, weight_kg, ' +
        'reps, note) VALUES (?, ?, ?, ?, ?, ?, ?)'),
    getLog: db.prepare(
      'SELECT id, session_id, exercise_id, exercise_name, set_number, weight_kg, reps, note, ' +
        'logged_at FROM session_logs WHERE id = ?'),
    lastLog: db.prepare(
      'SELECT weight_kg, reps FROM session_logs WHERE exercise_id = ? ORDER BY logged_at DESC ' +
        'LIMIT 1'),
    history: db.prepare(
      'SELECT id, session_id, exercise_id, exercise_name, set_number, weight_kg, reps, note, ' +
        'logged_at FROM session_logs WHERE exercise_id = ? ORDER BY logged_at DESC LIMIT ?'),
    totals: db.prepare(
      'SELECT (SELECT COUNT(*) FROM sessions WHERE ended_at IS NOT NULL), ' +
        '(SELECT COALESCE(SUM(weight_kg * reps), 0) FROM session_logs), ' +
        '(SELECT COUNT(*) FROM sessions WHERE ended_at IS NOT NULL AND ' +
        "started_at >= date('now', '-7 days'))").raw(),
    progress: db.prepare(
      'SELECT session_id, exercise_name, weight_kg, reps, note, logged_at FROM session_logs ' +
        'WHERE exercise_id = ? ORDER BY logged_at, id'),
    exerciseStats: db.prepare(
      'SELECT sl.exercise_id, sl.exercise_name, MAX(sl.weight_kg) as max_weight_kg, ' +
        'SUM(sl.weight_kg * sl.reps) as total_volume_kg, COUNT(*) as total_sets, ' +
        'MAX(sl.logged_at) as last_trained FROM session_logs sl GROUP BY sl.exercise_id ' +
        'ORDER BY last_trained DESC'),
  };

  // Stored times are "YYYY-MM-DD HH:MM:SS" in UTC; answers carry RFC 3339.
  const time = (t) => t.replace(' ', 'T') + 'Z';
  const exercise = (e) => ({
    id: e.id, name: e.name, description: e.description, muscle_group: e.muscle_group,
    weight_step_kg: e.weight_step_kg, created_at: time(e.created_at), updated_at: time(e.updated_at),
  });
  const log = (l) => ({
    id: l.id, session_id: l.session_id, exercise_id: l.exercise_id, exercise_name: l.exercise_name,
    set_number: l.set_number, weight_kg: l.weight_kg, reps: l.reps, note: l.note,
    logged_at: time(l.logged_at),
  });
  const session = (r, logs) => {
    const s = { id: r[0], set_id: r[1], set_name: r[2], started_at: time(r[3]) };
    if (r[4] !== null) s.ended_at = time(r[4]);
    s.note = r[5];
    if (logs && logs.length) s.logs = logs;
    return s;
  };

  // The server escapes these for embedding in a page; the peer sends the same bytes.
  const escapes = { '<': '\\u003c', '>': '\\u003e', '&': '\\u0026', '\u2028': '\\u2028', '\u2029': '\\u2029' };
  const send = (res, status, body) => {
    const text = JSON.stringify(body).replace(/[<>&\u2028\u2029]/g, (c) => escapes[c]) + '\n';
    res.writeHead(status, {
      'Access-Control-Allow-Origin': 'http://localhost:5173',
      'Access-Control-Allow-Methods': 'GET, POST, PUT, DELETE, OPTIONS',
      'Access-Control-Allow-Headers': 'Content-Type',
      'Content-Type': 'application/json',
      'Content-Length': Buffer.byteLength(text),
    });
    res.end(text);
  };
  const fail = (res, status, message) => send(res, status, { error: message });
  const intParam = (params, name, def) => {
    const v = params.get(name);
    return v !== null && /^[+-]?\d+$/.test(v) ? Number(v) : def;
  };

  // One point per session over the working sets, the records and the rep maxes (1 to 12),
  // warm-ups ("Aufwärmsatz" notes) counted only in the number of sets.
  function progress(id, from) {
    const e1rm = (w, r) => (r <= 0 || w <= 0 ? 0 : r === 1 ? w : w * (1 + r / 30));
    const set = (r) => ({ weight_kg: r.weight_kg, reps: r.reps, date: time(r.logged_at), session_id: r.session_id });
    const p = {
      exercise_id: id, exercise_name: '', total_sets: 0, warmup_sets: 0, sessions: 0, points: [],
      rep_maxes: [], heaviest: null, best_1rm: null, best_1rm_kg: 0, most_reps: null,
    };
    for (let reps = 1; reps <= 12; reps++) p.rep_maxes.push({ reps, best: null });
    const points = new Map();
    const sessions = new Set();
    for (const r of q.progress.all(id)) {
      p.total_sets++;
      p.exercise_name = r.exercise_name;
      sessions.add(r.session_id);
      if (r.note.trimStart().startsWith('Aufwärmsatz')) {
        p.warmup_sets++;
        continue;
      }
      let pt = points.get(r.session_id);
      if (!pt) {
        pt = { session_id: r.session_id, date: time(r.logged_at), top_weight_kg: 0, top_reps: 0,
          best_weight_kg: 0, best_reps: 0, best_1rm_kg: 0, volume_kg: 0, sets: 0 };
        Object.defineProperty(pt, 'day', { value: r.logged_at.slice(0, 10) });
        points.set(r.session_id, pt);
        p.points.push(pt);
      }
      if (r.reps > 0 && r.weight_kg > pt.top_weight_kg) { pt.top_weight_kg = r.weight_kg; pt.top_reps = r.reps; }
      const e = e1rm(r.weight_kg, r.reps);
      if (e > pt.best_1rm_kg) { pt.best_1rm_kg = e; pt.best_weight_kg = r.weight_kg; pt.best_reps = r.reps; }
      pt.volume_kg += r.weight_kg * r.reps;
      pt.sets++;
      if (r.reps > 0 && (!p.heaviest || r.weight_kg > p.heaviest.weight_kg)) p.heaviest = set(r);
      if (e > 0 && (!p.best_1rm || e > p.best_1rm_kg)) { p.best_1rm = set(r); p.best_1rm_kg = e; }
      if (!p.most_reps || r.reps > p.most_reps.reps ||
          (r.reps === p.most_reps.reps && r.weight_kg > p.most_reps.weight_kg)) p.most_reps = set(r);
      for (let reps = 1; reps <= Math.min(r.reps, 12); reps++) {
        const m = p.rep_maxes[reps - 1];
        if (!m.best || r.weight_kg > m.best.weight_kg) m.best = set(r);
      }
    }
    p.sessions = sessions.size;
    p.best_volume = null;
    for (const pt of p.points) if (!p.best_volume || pt.volume_kg > p.best_volume.volume_kg) p.best_volume = pt;
    if (/^\d{4}-\d{2}-\d{2}$/.test(from || '')) p.points = p.points.filter((pt) => pt.day >= from);
    return p;
  }

  function createLog(res, sessionId, body) {
    let req;
    try {
      req = JSON.parse(body);
    } catch {
      return fail(res, 400, 'Ungültiger Request-Body');
    }
    if (!Number.isInteger(req.set_number) || req.set_number < 1) {
      return fail(res, 400, 'Satznummer muss ≥ 1 sein');
    }
    const open = q.checkSessionOpen.get(sessionId);
    if (!open) return fail(res, 400, `Session ${sessionId} existiert nicht`);
    if (open.ended_at !== null) return fail(res, 400, 'Session ist bereits beendet');
    const ex = q.exerciseName.get(req.exercise_id);
    if (!ex) return fail(res, 400, `Übung ${req.exercise_id} existiert nicht`);
    let info;
    try {
      info = q.insertLog.run(sessionId, req.exercise_id, ex.name, req.set_number, req.weight_kg,
        req.reps, req.note ?? '');
    } catch (e) {
      if (String(e.message).includes('UNIQUE constraint')) {
        return fail(res, 409, `UNIQUE_VIOLATION: Satz ${req.set_number} für diese Übung existiert bereits`);
      }
      return fail(res, 500, 'Fehler beim Loggen des Satzes');
    }
    send(res, 201, log(q.getLog.get(info.lastInsertRowid)));
  }

  function createSession(res, body) {
    let req;
    try {
      req = JSON.parse(body);
    } catch {
      return fail(res, 400, 'Ungültiger Request-Body');
    }
    if (!q.checkSet.get(req.set_id)) return fail(res, 400, `Set ${req.set_id} existiert nicht`);
    const id = q.insertSession.run(req.set_id).lastInsertRowid;
    send(res, 201, session(q.session.get(id), q.sessionLogs.all(id).map(log)));
  }

  function route(req, res, body) {
    const url = new URL(req.url, 'http://peer');
    const parts = url.pathname.split('/'); // "", "api", "v1", ...
    if (parts[1] !== 'api' || parts[2] !== 'v1') return fail(res, 404, 'Nicht gefunden');
    const id = Number(parts[4]);
    if (req.method === 'GET') {
      if (parts[3] === 'exercises' && parts.length === 4) {
        const mg = url.searchParams.get('muscle_group') || '';
        const text = url.searchParams.get('q') || '';
        return send(res, 200, q.exercises.all(mg, mg, text, text).map(exercise));
      }
      if (parts[3] === 'exercises' && parts[5] === 'last-log') {
        const last = q.lastLog.get(id);
        if (!last) return fail(res, 404, 'Kein letzter Log gefunden');
        return send(res, 200, { weight_kg: last.weight_kg, reps: last.reps });
      }
      if (parts[3] === 'exercises' && parts[5] === 'history') {
        return send(res, 200, q.history.all(id, intParam(url.searchParams, 'limit', 30)).map(log));
      }
      if (parts[3] === 'sessions' && parts.length === 4) {
        const p = url.searchParams;
        return send(res, 200, q.sessions.all(intParam(p, 'limit', 20), intParam(p, 'offset', 0))
          .map((r) => session(r)));
      }
      if (parts[3] === 'sessions' && parts.length === 5) {
        const r = q.session.get(id);
        if (!r) return fail(res, 404, 'Session nicht gefunden');
        return send(res, 200, session(r, q.sessionLogs.all(id).map(log)));
      }
      if (parts[3] === 'stats' && parts[4] === 'exercises' && parts[6] === 'progress') {
        return send(res, 200, progress(Number(parts[5]), url.searchParams.get('from')));
      }
      if (parts[3] === 'stats' && parts[4] === 'overview') {
        const t = q.totals.get();
        return send(res, 200, {
          total_sessions: t[0], total_volume_kg: t[1], sessions_this_week: t[2],
          exercises: q.exerciseStats.all().map((e) => ({
            exercise_id: e.exercise_id, exercise_name: e.exercise_name,
            max_weight_kg: e.max_weight_kg, total_volume_kg: e.total_volume_kg,
            total_sets: e.total_sets, last_trained: e.last_trained,
          })),
        });
      }
    } else if (req.method === 'POST') {
      if (parts[3] === 'sessions' && parts.length === 4) return createSession(res, body);
      if (parts[3] === 'sessions' && parts[5] === 'logs') return createLog(res, id, body);
    }
    fail(res, 404, 'Nicht gefunden');
  }

  http.createServer((req, res) => {
    if (req.method === 'GET') {
      req.resume();
      return handle(req, res, '');
    }
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => handle(req, res, Buffer.concat(chunks).toString('utf8')));
  }).listen(port, '127.0.0.1');

  function handle(req, res, body) {
    try {
      route(req, res, body);
    } catch (e) {
      fail(res, 500, 'Interner Fehler');
    }
  }
}
