// What the list pages (Übungen, Sets, Verlauf) share: the heading with its
// actions beside it, and what the page says while its list loads or when it
// could not load.
import type { ComponentChildren } from 'preact';
import { Icon } from './Icon';

/** `add` names the page's primary button that opens the editor of a new item; `children` stand beside it. */
export function PageHead({
  id,
  title,
  add,
  onAdd,
  children,
}: {
  id: string;
  title: string;
  add?: string;
  onAdd?: () => void;
  children?: ComponentChildren;
}) {
  return (
    <div class="row">
      <h1 id={id} class="grow">
        {title}
      </h1>
      {add && (
        <button type="button" class="btn-primary" onClick={onAdd}>
          {add}
        </button>
      )}
      {children}
    </div>
  );
}

/** `loading` while nothing came yet; the error wins over it. */
export function LoadNote({ error, loading }: { error: string | null; loading: boolean }) {
  if (error)
    return (
      <div class="banner banner-error" role="alert">
        {error}
      </div>
    );
  return loading ? <p class="muted">Lade …</p> : null;
}

/** The pencil of a list item that opens its editor in place. */
export function EditButton({ name, onEdit }: { name: string; onEdit: () => void }) {
  return (
    <button type="button" class="icon-btn" onClick={onEdit} aria-label={`${name} bearbeiten`}>
      <Icon name="edit" />
    </button>
  );
}
