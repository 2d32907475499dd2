import { describe, expect, it } from 'vitest';
import { kindSentences, skipLabel } from './Preview';

describe('the preview texts', () => {
  it.each([
    [1, '1 Zeile überspringen und importieren'],
    [2, '2 Zeilen überspringen und importieren'],
    [1200, '1.200 Zeilen überspringen und importieren'],
  ])('the button for %d skipped lines', (n, label) => {
    expect(skipLabel(n)).toBe(label);
  });

  it('names each kind of set found and what becomes of it', () => {
    const k = { working: 1, warmup: 2, failure: 1, drop: 0, rpe: 3, pounds: 1 };
    expect(kindSentences(k, true)).toEqual([
      '1 Arbeitssatz, 2 Aufwärmsätze.',
      'Aufwärmsätze behalten die Notiz „Aufwärmsatz“ und die Nummern nach den Arbeitssätzen; sie zählen nicht für Rekorde, e1RM, Vorschlag und Volumen.',
      '1 Satz bis Versagen („bis Versagen“), 3 Sätze mit RPE („RPE 8“): als Arbeitssätze importiert, vermerkt in der Notiz des Satzes.',
      '1 Satz in lbs, auf 0,01 kg genau in kg umgerechnet; beim Training wird auf die Gewichtsstufe der Übung gerundet vorgeschlagen.',
    ]);
    expect(kindSentences({ ...k, warmup: 0, failure: 0, rpe: 0, pounds: 0 }, true)).toEqual([
      '1 Arbeitssatz, 0 Aufwärmsätze.',
    ]);
  });
});
