// The frame: top bar with the outbox state, the tab bar, and the pages.
//
// Preact rather than a larger framework: the whole first load has to stay
// under 100 KB gzipped for gym Wi-Fi, and Preact brings components and hooks
// for about 5 KB.
import { prefetchProgress } from './lib/prefetch';
import { Icon, type IconName } from './components/Icon';
import { lazyPage } from './components/Lazy';
import { ExercisesPage } from './pages/Exercises';
import { loadProgressPage } from './pages/progressLoader';
import { HistoryPage } from './pages/History';
import { SessionDetailPage } from './pages/SessionDetail';
import { SetsPage } from './pages/Sets';
import { StatsPage } from './pages/Stats';
import { ToolsPage } from './pages/Tools';
import { TrainingPage } from './pages/Training';
import { Link, matchPath, usePath } from './router';
import { waitingChanges } from './lib/queue';
import { useOutbox } from './state/outbox';
import { newVersion } from './state/update';
import { useStore } from './lib/store';
import { unitStore } from './lib/units';
import { Toasts } from './toast';

const ExerciseProgressPage = lazyPage<{ id: number }>(loadProgressPage);

const TABS: { href: string; label: string; icon: IconName; match: (p: string) => boolean }[] = [
  { href: '/', label: 'Training', icon: 'training', match: (p) => p === '/' },
  { href: '/uebungen', label: 'Übungen', icon: 'list', match: (p) => p.startsWith('/uebungen') },
  { href: '/sets', label: 'Sets', icon: 'grid', match: (p) => p.startsWith('/sets') },
  { href: '/verlauf', label: 'Verlauf', icon: 'clock', match: (p) => p.startsWith('/verlauf') },
  { href: '/statistik', label: 'Statistik', icon: 'stats', match: (p) => p.startsWith('/statistik') },
  { href: '/werkzeuge', label: 'Werkzeuge', icon: 'tools', match: (p) => p.startsWith('/werkzeuge') },
];

function Page({ path }: { path: string }) {
  let m: Record<string, string> | null;
  if (path === '/' || path === '/training') return <TrainingPage />;
  if (path === '/uebungen') return <ExercisesPage />;
  if (path === '/sets') return <SetsPage />;
  if (path === '/verlauf') return <HistoryPage />;
  if ((m = matchPath('/verlauf/:id', path))) return <SessionDetailPage id={Number(m.id)} />;
  if (path === '/statistik') return <StatsPage />;
  if ((m = matchPath('/statistik/uebung/:id', path))) {
    prefetchProgress(Number(m.id));
    return <ExerciseProgressPage id={Number(m.id)} />;
  }
  if (path === '/werkzeuge') return <ToolsPage />;
  return (
    <div class="empty">
      <p>Diese Seite gibt es nicht.</p>
      <Link href="/">Zum Training</Link>
    </div>
  );
}

/** Shown when a new version came while the page was in use; a tap takes it. */
function NewVersionBanner() {
  if (!useStore(newVersion)) return null;
  return (
    <div class="banner" role="status">
      <button type="button" class="btn-small" onClick={() => location.reload()}>
        Neue Version – neu laden
      </button>
    </div>
  );
}

function WaitingPill() {
  const ob = useOutbox();
  const n = waitingChanges(ob.waiting);
  if (ob.waiting.length === 0 && ob.rejected.length === 0) return null;
  return (
    <Link href="/" class={`pill pill-warn`} aria-label={`${n} Sätze warten auf den Server`}>
      <Icon name="wait" size={16} /> {n > 0 || ob.waiting.length === 0 ? `${n} wartend` : 'Training wartet'}
      {ob.rejected.length > 0 ? `, ${ob.rejected.length} abgelehnt` : ''}
    </Link>
  );
}

export function App() {
  const path = usePath();
  // Every weight text follows the unit: a change of it draws the page anew.
  const unit = useStore(unitStore);
  return (
    <>
      <header class="appbar">
        <Link href="/" class="brand">
          Ferlavo
        </Link>
        <span class="spacer" />
        <WaitingPill />
      </header>
      <nav class="tabs" aria-label="Hauptnavigation">
        {TABS.map((t) => (
          <Link key={t.href} href={t.href} aria-current={t.match(path) ? 'page' : undefined}>
            <Icon name={t.icon} size={24} />
            <span>{t.label}</span>
          </Link>
        ))}
      </nav>
      <main id="main" key={unit}>
        <NewVersionBanner />
        <Page path={path} />
      </main>
      <Toasts />
    </>
  );
}
