// The round trip against the real binary: run by ctest (FERLAVO_BIN, FERLAVO_DATAGEN set),
// one at a time with the other tests that need port 8080.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['e2e/**/*.test.ts'],
    environment: 'node',
    testTimeout: 120_000,
    hookTimeout: 60_000,
    reporters: ['default', './scripts/summary-reporter.mjs'],
  },
});
