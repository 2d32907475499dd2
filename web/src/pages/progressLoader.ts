// The progress page with its chart library comes as a chunk of its own; the
// pages that link to it fetch it while idle, so a tap does not wait for it.
export const loadProgressPage = () => import('./ExerciseProgress').then((m) => m.ExerciseProgressPage);

export function preloadProgressPage(): void {
  const start = () => void loadProgressPage().catch(() => undefined);
  if ('requestIdleCallback' in window) requestIdleCallback(start, { timeout: 2000 });
  else setTimeout(start, 500);
}
