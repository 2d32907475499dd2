// Service worker: keeps the app shell (index page, scripts, styles, icons) so
// the app opens at the gym without a connection. The API is never answered
// from the cache: requests under /api/ are not touched here at all, so the
// page's offline queue sees real network failures.
const VERSION = '__VERSION__';
const SHELL = __SHELL__;

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches
      .open(VERSION)
      .then((cache) => cache.addAll(SHELL))
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((keys) => Promise.all(keys.filter((k) => k !== VERSION).map((k) => caches.delete(k))))
      .then(() => self.clients.claim()),
  );
});

self.addEventListener('fetch', (event) => {
  const req = event.request;
  if (req.method !== 'GET') return;
  const url = new URL(req.url);
  if (url.origin !== self.location.origin) return;
  if (url.pathname.startsWith('/api/')) return;

  if (req.mode === 'navigate') {
    // Every client-side route is the same entry page. Serve the cached one at
    // once (bad Wi-Fi must not stall the app) and refresh it behind.
    event.respondWith(
      caches.open(VERSION).then(async (cache) => {
        const cached = await cache.match('/');
        const fresh = fetch('/')
          .then((res) => {
            if (res.ok) cache.put('/', res.clone());
            return res;
          })
          .catch(() => undefined);
        if (cached) {
          event.waitUntil(fresh);
          return cached;
        }
        return (await fresh) || new Response('Offline', { status: 503 });
      }),
    );
    return;
  }

  event.respondWith(
    caches.open(VERSION).then(async (cache) => {
      const cached = await cache.match(req);
      if (cached) return cached;
      const res = await fetch(req);
      // Only hashed build files are worth keeping; their names change with content.
      if (res.ok && url.pathname.startsWith('/assets/')) cache.put(req, res.clone());
      return res;
    }),
  );
});
