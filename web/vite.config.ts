/// <reference types="vitest/config" />
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import preact from '@preact/preset-vite';
import { defineConfig, type Plugin } from 'vite';

// Emits sw.js with the list of every built file, so the service worker
// precaches exactly this build and a new build gets a new cache.
function serviceWorker(): Plugin {
  return {
    name: 'ferlavo-service-worker',
    apply: 'build',
    enforce: 'post',
    generateBundle(_options, bundle) {
      const files = Object.keys(bundle)
        .filter((f) => !f.endsWith('.map') && f !== 'index.html')
        .sort();
      const shell = ['/', ...files.map((f) => '/' + f)];
      const version = createHash('sha256').update(shell.join('\n')).digest('hex').slice(0, 12);
      const template = readFileSync(fileURLToPath(new URL('./sw/sw.js', import.meta.url)), 'utf8');
      this.emitFile({
        type: 'asset',
        fileName: 'sw.js',
        source: template.replace('__VERSION__', 'ferlavo-' + version).replace('__SHELL__', JSON.stringify(shell)),
      });
    },
  };
}

export default defineConfig({
  plugins: [preact({ devToolsEnabled: false, prefreshEnabled: true }), serviceWorker()],
  server: {
    host: 'localhost',
    port: 5173,
    strictPort: true,
    proxy: { '/api': 'http://localhost:8080' },
  },
  preview: { host: 'localhost', port: 4173, proxy: { '/api': 'http://localhost:8080' } },
  build: {
    outDir: '../static',
    // Must stay false: static/ also holds .gitkeep and CMakeLists.txt of the
    // server build; scripts/clean-static.mjs removes the old output instead.
    emptyOutDir: false,
    target: 'es2020',
    sourcemap: false,
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
    reporters: ['default', './scripts/summary-reporter.mjs'],
  },
});
