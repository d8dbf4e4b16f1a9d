// The page's service worker: it keeps the page's own files, so that a page installed from its
// manifest starts and plays the offline modes (the CPU, friends on one device) with no network.
// The build writes its version from the files' contents: a new build is a new worker, whose
// cache replaces the old one once it takes over. Everything else (the backend, settings.json)
// goes to the network as always.
const kVersion = '@DD_PAGE_VERSION@';
const kCache = 'droplane-page-' + kVersion;
const kFiles = ['./', 'index.js', 'index.wasm', 'index.data', 'icon.svg', 'manifest.webmanifest'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache).then((cache) => cache.addAll(kFiles)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith('droplane-page-') && n !== kCache).map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

// The page's files from the cache (the address's ?join= and the like left aside for the page
// itself), falling back to the network; nothing else is touched.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  const scope = new URL(self.registration.scope);
  if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return;
  const name = url.pathname.slice(scope.pathname.length);
  const page = request.mode === 'navigate' || name === '' || name === 'index.html';
  if (!page && !kFiles.includes(name)) return;
  event.respondWith(caches.open(kCache).then((cache) =>
    cache.match(page ? './' : request, { ignoreSearch: true }).then((kept) => kept || fetch(request))));
});
