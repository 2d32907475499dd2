// The one place that says what plain HTTP on the home network costs.
/** Where the guide to HTTPS on the home network is served. */
export const GUIDE_HREF = '/anleitung-https.html';

/**
 * Without a secure context (plain HTTP to a name that is not this machine)
 * the browser keeps no offline copy of the app: said once, where it matters.
 */
export function InsecureNote() {
  if (typeof window === 'undefined' || window.isSecureContext) return null;
  return (
    <p class="small" data-testid="insecure-note">
      Ohne HTTPS hält der Browser keine Offline-Kopie der App: Sätze warten weiter hier, aber Neuladen braucht die
      Verbindung. <a href={GUIDE_HREF}>Anleitung: HTTPS im Heimnetz</a>
    </p>
  );
}
