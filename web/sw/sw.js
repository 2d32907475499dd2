// Service worker: keeps the app shell (index page, scripts, styles, icons) so
// the app opens at the gym without a connection. The API is never answered
// from the cache: requests under /api/ are not touched here at all, so the
// page's offline queue sees real network failures (the version check below
// reads the API itself, it never answers for it).
//
// After an upgrade of the server the app must not stay on the old build: at
// every start of the app (a navigation) the worker compares the server's
// version with the one its cache was filled under. A changed sw.js installs
// itself and takes over; the same sw.js fetches its files anew. Either way the
// page is told and takes the new app.
const VERSION = '__VERSION__';
const SHELL = __SHELL__;
// Not a real path: the cache entry holding the server version the cache was filled under.
const SERVER_VERSION_KEY = '/__ferlavo/server-version';

async function serverVersion() {
  try {
    const res = await fetch('/api/v1/version', { cache: 'no-store' });
    if (!res.ok) return null;
    const body = await res.json();
    return typeof body.version === 'string' ? body.version : null;
  } catch {
    return null; // away from home: the cached app stays
  }
}

async function rememberVersion(cache, version) {
  if (version !== null) await cache.put(SERVER_VERSION_KEY, new Response(version));
}

// True when the server runs another version than the cache holds; the new app is then on
// its way (a new worker installing) or in the cache already, and the pages are told.
async function compareVersion() {
  const version = await serverVersion();
  if (version === null) return false;
  const cache = await caches.open(VERSION);
  const known = await cache.match(SERVER_VERSION_KEY);
  const knownVersion = known ? await known.text() : null;
  if (knownVersion === version) return false;
  if (knownVersion === null) {
    await rememberVersion(cache, version);
    return false;
  }
  try {
    await self.registration.update();
  } catch {
    // the old worker goes on; the next start tries again
  }
  // A new sw.js brings its own list of files; the page reloads when it takes over.
  if (self.registration.installing || self.registration.waiting) return true;
  // The same sw.js: files under unchanged names (the guide page, icons) may still be new.
  let fresh;
  try {
    fresh = await Promise.all(
      SHELL.map(async (url) => {
        const res = await fetch(url, { cache: 'reload' });
        if (!res.ok) throw new Error(url);
        return [url, res];
      }),
    );
  } catch {
    return false; // half a refresh is no refresh: the next start tries again
  }
  for (const [url, res] of fresh) await cache.put(url, res);
  await rememberVersion(cache, version);
  for (const client of await self.clients.matchAll({ type: 'window' })) {
    client.postMessage({ type: 'ferlavo-new-version', version });
  }
  return true;
}

let comparing = null;
function checkVersion() {
  if (!comparing) comparing = compareVersion().finally(() => (comparing = null));
  return comparing;
}

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches
      .open(VERSION)
      .then(async (cache) => {
        await cache.addAll(SHELL);
        await rememberVersion(cache, await serverVersion());
      })
      .then(() => self.skipWaiting()),
  );
});

// A page whose chunk failed to load asks before it reloads.
self.addEventListener('message', (event) => {
  if (event.data?.type !== 'ferlavo-check-version') return;
  const reply = event.ports[0];
  event.waitUntil(
    checkVersion()
      .catch(() => false)
      .then((changed) => reply?.postMessage({ changed })),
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
        // Every start of the app: is the server still on the version of this cache?
        event.waitUntil(checkVersion().catch(() => false));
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
      // Only hashed build files are worth keeping; their names change with content. A file
      // of an older build that the server no longer has comes back as the entry page: not
      // kept, so the page's one reload finds the new app.
      const html = (res.headers.get('Content-Type') || '').startsWith('text/html');
      if (res.ok && !html && url.pathname.startsWith('/assets/')) cache.put(req, res.clone());
      return res;
    }),
  );
});
