// The page's address may choose the start: blockgame.html?scene=Singleplayer&seed=7&world=<id>.
// Only these three reach the command line, which checks their values as it does any other.
(function () {
  var params = new URLSearchParams(location.search);
  var args = [];
  [['scene', '--scene'], ['seed', '--seed'], ['world', '--world']].forEach(function (p) {
    var value = params.get(p[0]);
    if (value) args.push(p[1], value);
  });
  Module['arguments'] = (Module['arguments'] || []).concat(args);
})();

// Runs before the game's main(). The data folder /data lives in the browser's IndexedDB: it is
// read back before main() starts, and copied out again after every write (see Persist()).
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  FS.mkdir('/data');
  FS.mount(IDBFS, {}, '/data');
  addRunDependency('blockgame-data');
  FS.syncfs(true, function (err) {
    if (err) console.warn('Saved games could not be read from the browser storage: ' + err);
    removeRunDependency('blockgame-data');
  });
});

// One copy at a time; writes that land while one runs are taken by a single copy right after.
// `done` (optional) runs once a copy that began after the call has finished.
Module['blockgamePersist'] = (function () {
  var busy = false, again = false, waiting = [], running = [];
  function run() {
    busy = true;
    again = false;
    running = waiting;
    waiting = [];
    FS.syncfs(false, function (err) {
      busy = false;
      if (err) console.warn('Saved games could not be written to the browser storage: ' + err);
      running.forEach(function (fn) { fn(); });
      running = [];
      if (again) run();
      else if (Module['onPersisted']) Module['onPersisted']();
    });
  }
  return function (done) {
    if (done) waiting.push(done);
    if (busy) again = true;
    else run();
  };
})();

// A page that goes to the background may be closed without notice: copy what is pending.
document.addEventListener('visibilitychange', function () {
  if (document.visibilityState === 'hidden' && typeof FS !== 'undefined' && runtimeInitialized)
    Module['blockgamePersist']();
});

// After the game's last frame (its Quit button, a failed start): save what is pending and say so.
Module['onGameEnded'] = function () {
  Module['blockgamePersist']();
  if (Module['setStatus']) Module['setStatus']('The game has ended. Reload the page to play again.');
};
