// offline.js: the page's service worker. It keeps a copy of the page's own files, so that the
// page loads, and opens the user's files (which never leave the machine), without a network.
// The network comes first while there is one, so the page is never older than the server's;
// the copy answers only when the network does not. Nothing but the page's files is kept:
// files named in the address are fetched as they are.
'use strict';

const CACHE = 'kelx-page';
const FILES = ['index.html', 'page.js', 'kelx.js', 'kelx.wasm', 'DejaVuSansMono.ttf',
               'DejaVuSans-Bold.ttf', 'manifest.webmanifest', 'icon-48.png', 'icon-192.png',
               'icon-256.png'];

// The page file a request is for (the folder's own address is its index.html), or null.
function pageFile(request) {
  if (request.method !== 'GET') return null;
  const url = new URL(request.url);
  const scope = new URL(self.registration.scope);
  if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return null;
  const name = url.pathname.slice(scope.pathname.length) || 'index.html';
  return FILES.includes(name) ? new URL(name, scope).href : null;
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    await cache.addAll(FILES.map((name) => new Request(name, { cache: 'reload' })));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', (event) => {
  const key = pageFile(event.request);
  if (!key) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    try {
      const response = await fetch(event.request);
      if (response.ok) await cache.put(key, response.clone());
      return response;
    } catch (error) {
      const kept = await cache.match(key);
      if (kept) return kept;
      throw error;
    }
  })());
});
