// Keeps the game's files so that it starts without a network. The build writes its version and
// file list in (scripts/web_pack.py): a new build is a new worker with a new cache, and the old
// cache goes once the new worker takes over. Saves are not here: they live in IndexedDB.
var VERSION = '@VERSION@';
var FILES = @FILES@;
var CACHE = 'blockgame-' + VERSION;
// Where the page leaves the copies of the game's files it has just fetched (named by their
// contents), so that a first visit does not download them a second time for this cache.
var FETCHED = 'blockgame-fetched-@GAME_BUILD@';

self.addEventListener('install', function (event) {
  event.waitUntil(Promise.all([caches.open(CACHE), caches.open(FETCHED)]).then(function (opened) {
    var cache = opened[0], fetched = opened[1];
    return Promise.all(FILES.map(function (name) {
      return fetched.match(name).then(function (copy) { return copy ? cache.put(name, copy) : cache.add(name); });
    }));
  }).then(function () { return caches.delete(FETCHED); }).then(function () { return self.skipWaiting(); }));
});

self.addEventListener('activate', function (event) {
  event.waitUntil(caches.keys().then(function (keys) {
    return Promise.all(keys.filter(function (k) { return k.indexOf('blockgame-') === 0 && k !== CACHE; })
                           .map(function (k) { return caches.delete(k); }));
  }).then(function () { return self.clients.claim(); }));
});

// The cache first (the page's address may carry a query: ?scene=..., ?world=...); what is not
// kept comes from the network and is kept from then on (music fetched later, say).
self.addEventListener('fetch', function (event) {
  var request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(caches.open(CACHE).then(function (cache) {
    return cache.match(request, {ignoreSearch: true}).then(function (hit) {
      if (hit) return hit;
      return fetch(request).then(function (response) {
        if (response.ok && response.type === 'basic') cache.put(request, response.clone());
        return response;
      });
    });
  }));
});
