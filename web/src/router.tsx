// A few lines of history-API routing. The server answers every unknown path
// with the index page, so deep links such as /verlauf/12 load directly.
import type { AnchorHTMLAttributes, ComponentChildren } from 'preact';
import { createStore, useStore } from './lib/store';

/** Counts navigations: a change of the query alone is one too. */
const navigations = createStore(0);
const navigated = () => navigations.set(navigations.get() + 1);

export function navigate(path: string, opts: { replace?: boolean } = {}): void {
  if (opts.replace) history.replaceState(null, '', path);
  else history.pushState(null, '', path);
  navigated();
  window.scrollTo(0, 0);
}

if (typeof window !== 'undefined') {
  window.addEventListener('popstate', navigated);
}

/** The current path; the caller re-renders on every navigation, also one that changes only the query. */
export function usePath(): string {
  useStore(navigations);
  return location.pathname;
}

/** "/verlauf/:id" against "/verlauf/12" → { id: "12" }; null when it does not match. */
export function matchPath(pattern: string, path: string): Record<string, string> | null {
  const p = pattern.split('/').filter(Boolean);
  const s = path.split('/').filter(Boolean);
  if (p.length !== s.length) return null;
  const params: Record<string, string> = {};
  for (let i = 0; i < p.length; i++) {
    const seg = p[i]!;
    if (seg.startsWith(':')) params[seg.slice(1)] = decodeURIComponent(s[i]!);
    else if (seg !== s[i]) return null;
  }
  return params;
}

type LinkProps = AnchorHTMLAttributes<HTMLAnchorElement> & { href: string; children?: ComponentChildren };

export function Link({ href, onClick, ...rest }: LinkProps) {
  return (
    <a
      href={href}
      onClick={(e) => {
        if (onClick) (onClick as (ev: typeof e) => void)(e);
        if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.ctrlKey || e.shiftKey || e.altKey) return;
        e.preventDefault();
        navigate(href);
      }}
      {...rest}
    />
  );
}
