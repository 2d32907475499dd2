// Marks a screen shown from the last copy the app saw, with that copy's time.
import type { ComponentChildren } from 'preact';
import { formatDateTime } from '../lib/format';
import { InsecureNote } from './InsecureNote';

export function SavedNote({ savedAt, children }: { savedAt: number; children?: ComponentChildren }) {
  return (
    <div class="banner" role="status" data-testid="saved-view">
      Server nicht erreichbar: gespeicherte Ansicht vom {formatDateTime(new Date(savedAt))}. {children}
      <InsecureNote />
    </div>
  );
}
