// One tab at a time owns the profile (linked as --pre-js, after page.js). The save folder lives
// in the browser's storage, shared by every tab of the site: a second tab that ran the game too
// would later write its older copy back, to the storage and then to the server. So the game
// starts only in the tab that holds the profile's lock; another tab says the game is open
// elsewhere and offers to move it here. Moving asks the owner (over a BroadcastChannel) to keep
// its save folder once more, stop and let the lock go; the new tab then reads the folder.
var dd = (Module.dd = Module.dd || {});

dd.owner = false;
dd.stopped = false;  // this tab gave the profile away: it runs and writes nothing more
dd.lockName = 'droplane-profile';

dd.showElsewhere = function (on) {
  var box = document.getElementById('elsewhere');
  if (box) box.hidden = !on;
};

// Calls start once this tab owns the profile. Without Web Locks (an old browser, a page that
// is not a secure context) every tab starts as before.
dd.whenOwner = function (start) {
  if (!navigator.locks || !navigator.locks.request || typeof BroadcastChannel !== 'function') {
    dd.owner = true;
    start();
    return;
  }
  var channel = new BroadcastChannel(dd.lockName);
  channel.onmessage = function (e) {
    if (e.data === 'take' && dd.owner && !dd.stopped) dd.handOver();
  };
  var hold = function () {
    dd.owner = true;
    dd.showElsewhere(false);
    start();
    return new Promise(function (resolve) { dd.releaseProfile = resolve; });
  };
  var take = function () {
    channel.postMessage('take');
    navigator.locks.request(dd.lockName, hold);
  };
  var button = document.getElementById('play-here');
  if (button) {
    button.onclick = function () {
      button.disabled = true;
      if (dd.stopped) {
        // This tab's game has stopped for good: a fresh page takes the profile back.
        sessionStorage.setItem('dd-take-profile', '1');
        location.reload();
      } else {
        take();
      }
    };
  }
  navigator.locks.request(dd.lockName, {ifAvailable: true}, function (lock) {
    if (lock) return hold();
    if (sessionStorage.getItem('dd-take-profile')) {
      sessionStorage.removeItem('dd-take-profile');
      take();
    } else {
      dd.showElsewhere(true);
    }
    return null;
  });
};

// Another tab takes the profile: the game stops, the save folder is kept one last time, and
// the lock goes to that tab.
dd.handOver = function () {
  dd.stopped = true;
  clearInterval(dd.hiddenTimer);
  dd.showElsewhere(true);
  var button = document.getElementById('play-here');
  if (button) button.disabled = false;
  var last = function () {
    if (dd.syncing) { setTimeout(last, 20); return; }
    if (!dd.mounted) { dd.releaseProfile(); return; }
    dd.syncing = true;
    FS.syncfs(false, function (err) {
      dd.syncing = false;
      if (err) dd.warn('FILE: cannot keep the save folder in the browser: ' + err);
      dd.mounted = false;  // nothing more is written from this tab
      dd.releaseProfile();
    });
  };
  last();
};
