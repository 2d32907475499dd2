// Removes the previous build from ../static before vite writes a new one.
// Vite's own emptyOutDir would also delete the two files the server build
// keeps there (the placeholder and the directory's CMakeLists.txt).
import { readdirSync, rmSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const keep = new Set(['.gitkeep', 'CMakeLists.txt']);
const staticDir = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'static');

mkdirSync(staticDir, { recursive: true });
for (const name of readdirSync(staticDir)) {
  if (keep.has(name)) continue;
  rmSync(join(staticDir, name), { recursive: true, force: true });
}
