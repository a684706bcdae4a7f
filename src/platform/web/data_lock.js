// One game per browser profile: the saved games in IndexedDB are one data folder, and two tabs
// of the page would each rewrite what the other appends. The first tab holds a Web Lock for as
// long as it is open; a later tab says so on the page and never starts the game (main() never
// runs, so it writes nothing).
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  if (!navigator.locks) {
    console.warn('This browser has no Web Locks: a second tab of the game would not be kept out.');
    return;
  }
  addRunDependency('blockgame-lock');
  navigator.locks.request('blockgame-data', {ifAvailable: true}, function (lock) {
    if (!lock) {
      // The start-up stays blocked on the lock, so nothing here reads on into main().
      if (Module['blockgameAlreadyOpen']) {
        Module['blockgameAlreadyOpen']();
        return undefined;
      }
      var message = 'The game is already open in another tab or window of this browser. ' +
                    'Close it, then reload this page (nothing was changed here).';
      // The loading line would come back as the other start-up steps finish.
      Module['monitorRunDependencies'] = function () { if (Module['setStatus']) Module['setStatus'](message); };
      Module['monitorRunDependencies']();
      return undefined;
    }
    removeRunDependency('blockgame-lock');
    return new Promise(function () {});  // held until the tab closes
  });
});
