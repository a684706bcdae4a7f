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
Module['blockgamePersist'] = (function () {
  var busy = false, again = false;
  function run() {
    busy = true;
    again = false;
    FS.syncfs(false, function (err) {
      busy = false;
      if (err) console.warn('Saved games could not be written to the browser storage: ' + err);
      if (again) run();
      else if (Module['onPersisted']) Module['onPersisted']();
    });
  }
  return function () {
    if (busy) again = true;
    else run();
  };
})();

// A page that goes to the background may be closed without notice: copy what is pending.
document.addEventListener('visibilitychange', function () {
  if (document.visibilityState === 'hidden' && typeof FS !== 'undefined' && runtimeInitialized)
    Module['blockgamePersist']();
});
