// The name key against the table of pairs the server's test reads too.
import { describe, expect, it } from 'vitest';
import fixture from '../../../../tests/fixtures/name-keys.json';
import { nameKey } from './name-key';

describe('nameKey', () => {
  it.each(fixture.pairs)('$why', ({ name, key }) => {
    expect(nameKey(name)).toBe(key);
    expect(nameKey(key)).toBe(key);
  });
});
