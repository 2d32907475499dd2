// Prints the gzipped size of every file in ../static and fails when the JS
// and CSS that index.html loads up front (scripts, stylesheets, module
// preloads) exceed the first-load budget. Lazily loaded chunks are listed but
// do not count against it.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

const BUDGET = 100 * 1024;
const staticDir = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'static');

function walk(dir) {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    return statSync(p).isDirectory() ? walk(p) : [p];
  });
}

let html;
try {
  html = readFileSync(join(staticDir, 'index.html'), 'utf8');
} catch {
  console.error('static/index.html fehlt: erst "npm run build" ausführen');
  process.exit(1);
}
const firstLoad = new Set();
for (const m of html.matchAll(/<(?:script|link)\b[^>]*?(?:src|href)="([^"]+)"[^>]*>/g)) {
  const url = m[1];
  if (/^[a-z]+:/i.test(url)) continue;
  if (!/\.(js|mjs|css)$/.test(url)) continue;
  firstLoad.add(url.replace(/^\.?\//, ''));
}

const kb = (n) => (n / 1024).toFixed(1).padStart(7) + ' KB';
let total = 0;
const rows = walk(staticDir)
  .map((p) => relative(staticDir, p).split('\\').join('/'))
  .filter((rel) => rel !== '.gitkeep' && rel !== 'CMakeLists.txt')
  .sort();
for (const rel of rows) {
  const gz = gzipSync(readFileSync(join(staticDir, rel)), { level: 9 }).length;
  const initial = firstLoad.has(rel);
  if (initial) total += gz;
  console.log(`${kb(gz)}  ${initial ? '*' : ' '} ${rel}`);
}
console.log(`first load (*): ${kb(total)} gzipped, budget ${kb(BUDGET)}`);
if (firstLoad.size === 0) {
  console.error('index.html lädt kein JS oder CSS: Build prüfen');
  process.exit(1);
}
if (total > BUDGET) {
  console.error('über dem Budget');
  process.exit(1);
}
