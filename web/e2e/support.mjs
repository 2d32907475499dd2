// What the browser tests share: the real binary on :8080 in a directory of
// its own, Caddy in front of it for HTTPS, Chromium, and small waits.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

export const API = 'http://127.0.0.1:8080/api/v1';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function portOpen(port) {
  return new Promise((resolve) => {
    const s = connect(port, '127.0.0.1');
    s.once('connect', () => {
      s.destroy();
      resolve(true);
    });
    s.once('error', () => resolve(false));
  });
}

export async function waitFor(cond, what, ms = 10_000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await cond()) return;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

export function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  try {
    return execFileSync('which', ['chromium'], { encoding: 'utf8' }).trim();
  } catch {
    return '/usr/bin/chromium';
  }
}

export function launchBrowser(extraArgs = []) {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: [
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      ...extraArgs,
    ],
  });
}

/** A process on a fixed port, started and stopped as a whole; its output kept for a failure. */
export class Proc {
  constructor(name, port, cmd, args, opts) {
    Object.assign(this, { name, port, cmd, args, opts, child: null, log: '' });
  }

  async start() {
    assert.equal(await portOpen(this.port), false, `port ${this.port} is taken: stop the other ${this.name} first`);
    const child = spawn(this.cmd, this.args, { ...this.opts, stdio: ['ignore', 'pipe', 'pipe'] });
    this.child = child;
    child.stdout.on('data', (d) => (this.log += d));
    child.stderr.on('data', (d) => (this.log += d));
    await waitFor(async () => {
      if (child.exitCode !== null) throw new Error(`${this.name} ended at start:\n${this.log}`);
      return portOpen(this.port);
    }, `${this.name} on :${this.port}`);
  }

  async stop() {
    const child = this.child;
    this.child = null;
    if (!child) return;
    if (child.exitCode === null) {
      const exited = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      await exited;
    }
    await waitFor(async () => !(await portOpen(this.port)), `port ${this.port} to close`);
  }
}

/** The server in `dir`; `env` adds to the environment (FERLAVO_TEST_VERSION, …). */
export function ferlavo(bin, dir, env = {}) {
  return new Proc('server', 8080, bin, [], { cwd: dir, env: { ...process.env, ...env } });
}

/**
 * Caddy with its own local certificate authority for `host` on `port`, in
 * front of the server; everything it writes stays under `dir`.
 */
export function caddy(dir, host, port) {
  const home = join(dir, 'caddy-home');
  mkdirSync(home, { recursive: true });
  const config = join(dir, 'Caddyfile');
  writeFileSync(
    config,
    `{
	admin off
	skip_install_trust
	auto_https disable_redirects
}
${host}:${port} {
	tls internal
	reverse_proxy 127.0.0.1:8080
}
`,
  );
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
  };
  return new Proc('caddy', port, 'caddy', ['run', '--config', config, '--adapter', 'caddyfile'], { env });
}

/** The screen the tests hold the app to unless they say otherwise. */
export const PHONE = { width: 390, height: 844 };

/** The home-network name Chromium maps to this machine, where Caddy answers over HTTPS. */
export const HOME = { host: 'ferlavo.home.arpa', port: 8443 };

/** The timeout every page works with, and the page's own errors in the test's output. */
export function watch(page) {
  page.setDefaultTimeout(10_000);
  page.on('pageerror', (e) => console.error('pageerror:', e.message));
  return page;
}

/** A page in a context of its own (its own storage), German unless `options` say otherwise. */
export async function openPage(browser, options = {}) {
  const ctx = await browser.newContext({ locale: 'de-DE', ...options });
  return watch(await ctx.newPage());
}

/** For the benchmarks: a phone-sized page whose processor runs `rate` times slower. */
export async function throttledPage(browser, rate) {
  const ctx = await browser.newContext({ viewport: PHONE, locale: 'de-DE' });
  const page = await ctx.newPage();
  const cdp = await ctx.newCDPSession(page);
  await cdp.send('Emulation.setCPUThrottlingRate', { rate });
  return page;
}

/**
 * What a test file runs against: the binary named by FERLAVO_BIN in a fresh directory,
 * with Caddy in front of it when `https` names a host and port, and Chromium; started
 * before the file's tests and stopped after them. `env` goes to the server.
 */
export function stage(name, { https, env } = {}) {
  let started = null;
  const s = {
    dir: null,
    bin: null,
    server: null,
    proxy: null,
    browser: null,
    /**
     * Starts it all once; whoever asks first starts it and the rest wait for the same
     * start (the file's own `before` may run alongside this one's).
     */
    start: () => (started ??= up()),
    async open(options) {
      await s.start();
      return openPage(s.browser, options);
    },
    /** The server and its front door go away together, as when the phone leaves home. */
    async away() {
      await s.proxy?.stop();
      await s.server.stop();
    },
    async back() {
      await s.server.start();
      await s.proxy?.start();
    },
  };
  async function up() {
    assert.ok(process.env.FERLAVO_BIN, 'FERLAVO_BIN must name the ferlavo binary');
    s.bin = resolve(process.env.FERLAVO_BIN);
    s.dir = mkdtempSync(join(tmpdir(), `ferlavo-${name}-`));
    s.server = ferlavo(s.bin, s.dir, env);
    if (https) s.proxy = caddy(s.dir, https.host, https.port);
    await s.back();
    s.browser = await launchBrowser(
      https
        ? [
            `--host-resolver-rules=MAP ${https.host} 127.0.0.1`,
            // Caddy's local root is trusted on a phone once by hand; here the browser accepts it.
            '--ignore-certificate-errors',
          ]
        : [],
    );
  }
  before(() => s.start());
  after(async () => {
    await s.browser?.close();
    await s.proxy?.stop();
    await s.server?.stop();
    if (process.exitCode) console.error(s.server?.log, s.proxy?.log ?? '');
    if (s.dir) rmSync(s.dir, { recursive: true, force: true });
  });
  return s;
}

export async function api(path, init) {
  const res = await fetch(API + path, {
    ...init,
    headers: init?.body ? { 'Content-Type': 'application/json' } : undefined,
  });
  const text = await res.text();
  return { status: res.status, body: text ? JSON.parse(text) : null };
}

/** An exercise and a set holding it, made through the API. */
export async function seedSet(setName, exercises) {
  const ids = [];
  for (const [name, muscle_group] of exercises) {
    const r = await api('/exercises', { method: 'POST', body: JSON.stringify({ name, muscle_group }) });
    assert.equal(r.status, 201, JSON.stringify(r.body));
    ids.push(r.body.id);
  }
  const s = await api('/sets', { method: 'POST', body: JSON.stringify({ name: setName, exercise_ids: ids }) });
  assert.equal(s.status, 201, JSON.stringify(s.body));
  return { setId: s.body.id, exerciseIds: ids };
}

/** Goes to a page of the app by its tab bar, as the lifter does. */
export const tab = (page, name) =>
  page.getByRole('navigation', { name: 'Hauptnavigation' }).getByRole('link', { name }).click();

/**
 * Ends the running training through its confirmation, as the lifter does; with `landing`
 * (a URL pattern), waits until the page arrives there.
 */
export async function endTraining(page, landing) {
  await page.getByRole('button', { name: 'Training beenden' }).click();
  await page.getByRole('button', { name: 'Beenden', exact: true }).click();
  if (landing) await page.waitForURL(landing);
}

export const card = (page, exercise) => page.locator(`article[data-exercise="${exercise}"]`);

/** "1. 80 kg × 8", with the record and waiting badges when shown. */
export async function rowsText(page, exercise) {
  const rows = card(page, exercise).locator('ol.sets > li');
  const out = [];
  for (let i = 0; i < (await rows.count()); i++) {
    const n = await rows.nth(i).locator('.n').innerText();
    const w = await rows.nth(i).locator('.w').innerText();
    out.push(`${n} ${w}`.replace(/\s+/g, ' ').trim());
  }
  return out;
}

/** Waits until the server has confirmed every set shown for the exercise. */
/** Asks the outbox to send now. It also retries on its own timer and may have emptied
 * before the click, taking the button with it; `settled` checks the outcome either way. */
export async function sendNow(page) {
  await page
    .getByRole('button', { name: 'Jetzt senden' })
    .click({ timeout: 2000 })
    .catch(() => {});
}

export async function settled(page, exercise, count) {
  const c = card(page, exercise);
  await waitFor(
    async () => (await c.locator('ol.sets > li').count()) === count && (await c.locator('.badge-wait').count()) === 0,
    `${count} confirmed sets of ${exercise}`,
  );
}

/** The sets of a session on the server as [exercise, set number, kg, reps]. */
export async function serverLogs(sessionId) {
  const s = await api(`/sessions/${sessionId}`);
  return (s.body.logs ?? []).map((l) => [l.exercise_name, l.set_number, l.weight_kg, l.reps]);
}

/**
 * What the page shows must be usable at the gym, in both colour schemes:
 * every visible tap target at least 44 × 44 px, every text at least 12 px
 * and at 4.5:1 against the background it stands on. Disabled controls are
 * exempt (they take no tap), and so is text drawn on a canvas.
 */
export async function checkAccess(page, where) {
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    const problems = await page.evaluate(() => {
      const out = [];
      const parse = (c) => {
        let m = /^rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)$/.exec(c);
        if (m) return [+m[1], +m[2], +m[3], m[4] === undefined ? 1 : +m[4]];
        m = /^color\(srgb ([\d.e-]+) ([\d.e-]+) ([\d.e-]+)(?: \/ ([\d.]+))?\)$/.exec(c);
        if (m) return [m[1] * 255, m[2] * 255, m[3] * 255, m[4] === undefined ? 1 : +m[4]];
        return null;
      };
      const over = (top, under) => {
        const a = top[3];
        return [0, 1, 2].map((i) => top[i] * a + under[i] * (1 - a)).concat(1);
      };
      const background = (el) => {
        const layers = [];
        for (let e = el; e; e = e.parentElement) {
          const c = parse(getComputedStyle(e).backgroundColor);
          if (c && c[3] > 0) {
            layers.push(c);
            if (c[3] >= 1) break;
          }
        }
        let bg = [255, 255, 255, 1];
        for (let i = layers.length - 1; i >= 0; i--) bg = over(layers[i], bg);
        return bg;
      };
      const lum = (c) => {
        const [r, g, b] = c.slice(0, 3).map((v) => {
          v /= 255;
          return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
        });
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
      };
      const ratio = (a, b) => {
        const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p);
        return (x + 0.05) / (y + 0.05);
      };
      const shown = (el) => {
        const r = el.getBoundingClientRect();
        if (r.width === 0 || r.height === 0) return false;
        if (el.closest('[aria-hidden="true"], .sr-only, canvas')) return false;
        const cs = getComputedStyle(el);
        return cs.visibility !== 'hidden' && cs.display !== 'none';
      };
      const inactive = (el) => el.closest(':disabled, [aria-disabled="true"]') !== null;
      const name = (el) =>
        `${el.tagName.toLowerCase()} "${(el.textContent || el.getAttribute('aria-label') || '').trim().slice(0, 40)}"`;

      for (const el of document.querySelectorAll('button, a[href], input, select, textarea, summary')) {
        if (!shown(el) || inactive(el)) continue;
        const r = el.getBoundingClientRect();
        if (r.height < 43.5 || r.width < 43.5)
          out.push(`tap target ${name(el)} is ${Math.round(r.width)}×${Math.round(r.height)} px`);
      }
      const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
      const seen = new Set();
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        const el = n.parentElement;
        if (!el || seen.has(el) || !n.textContent.trim() || !shown(el) || el.closest('style, script')) continue;
        seen.add(el);
        const cs = getComputedStyle(el);
        const size = parseFloat(cs.fontSize);
        if (size < 12) out.push(`text ${name(el)} is ${size} px`);
        if (inactive(el)) continue;
        const fg = parse(cs.color);
        if (!fg) continue;
        const bg = background(el);
        const r = ratio(over(fg, bg), bg);
        if (r < 4.5) out.push(`text ${name(el)} has contrast ${r.toFixed(2)}:1`);
      }
      return [...new Set(out)];
    });
    assert.deepEqual(problems, [], `${where} (${scheme})`);
  }
  await page.emulateMedia({ colorScheme: 'light' });
}
