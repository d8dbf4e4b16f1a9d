// The page side of the browser host, run before the game starts (linked as --pre-js).
// It collects input events for the host to take each frame, keeps the hidden text field that
// brings up a phone's keyboard, plays sounds through Web Audio, runs fetches, and keeps the
// save folder in the browser's storage (IndexedDB, mounted at /save).
var dd = (Module.dd = Module.dd || {});

dd.events = [];  // [kind, x, y, key, text]; kinds: 1 press, 2 release, 3 move, 4 key down, 5 key up, 6 text
dd.wantText = false;
dd.clipboard = '';
dd.canvas = function () { return document.getElementById('canvas'); };

// Pointer positions in the canvas's drawing-buffer pixels, as the desktop reports window pixels.
dd.position = function (e) {
  var c = dd.canvas(), r = c.getBoundingClientRect();
  return [(e.clientX - r.left) * (c.width / Math.max(1, r.width)), (e.clientY - r.top) * (c.height / Math.max(1, r.height))];
};

dd.keyCode = function (e) {
  var named = {
    Backspace: 8, Tab: 9, Enter: 13, Escape: 27, Delete: 127, ' ': 32,
    ArrowRight: 0x4000004F, ArrowLeft: 0x40000050, ArrowDown: 0x40000051, ArrowUp: 0x40000052,
    Control: e.location === 2 ? 0x400000E4 : 0x400000E0, Shift: 0x400000E1, Alt: 0x400000E2,
  };
  if (named[e.key] !== undefined) return named[e.key];
  var f = /^F([0-9]{1,2})$/.exec(e.key);
  if (f && +f[1] >= 1 && +f[1] <= 12) return 0x4000003A + (+f[1] - 1);
  if (e.key.length === 1) return e.key.toLowerCase().codePointAt(0);
  return 0;
};

dd.startAudio = function () {
  if (dd.audio || !(window.AudioContext || window.webkitAudioContext)) return;
  dd.audio = new (window.AudioContext || window.webkitAudioContext)();
};
dd.clips = {};     // id -> {rate, samples (Float32Array), buffer}
dd.channels = {};  // channel -> {source, playing}

dd.textField = function () {
  var t = document.getElementById('text-input');
  return t;
};

dd.install = function () {
  var c = dd.canvas(), t = dd.textField();
  c.addEventListener('pointerdown', function (e) {
    dd.startAudio();
    c.setPointerCapture && c.setPointerCapture(e.pointerId);
    var p = dd.position(e);
    dd.events.push([1, p[0], p[1], 0, '']);
    e.preventDefault();
  });
  c.addEventListener('pointerup', function (e) {
    var p = dd.position(e);
    dd.events.push([2, p[0], p[1], 0, '']);
    // Phones show their keyboard only for a focus given while the player touches the page.
    if (dd.wantText) t.focus({preventScroll: true});
    e.preventDefault();
  });
  c.addEventListener('pointermove', function (e) {
    var p = dd.position(e);
    dd.events.push([3, p[0], p[1], 0, '']);
  });
  c.addEventListener('contextmenu', function (e) { e.preventDefault(); });
  window.addEventListener('keydown', function (e) {
    dd.startAudio();
    var k = dd.keyCode(e);
    if (k && (!e.repeat || k === 8)) dd.events.push([4, 0, 0, k, '']);
    // Typed characters arrive through the text field when it has the focus.
    if (document.activeElement !== t && e.key.length === 1 && !e.ctrlKey && !e.metaKey) dd.events.push([6, 0, 0, 0, e.key]);
    if (k === 8 || k === 9 || k === 32 || (k >= 0x4000004F && k <= 0x40000052)) e.preventDefault();
  });
  window.addEventListener('keyup', function (e) {
    var k = dd.keyCode(e);
    if (k) dd.events.push([5, 0, 0, k, '']);
  });
  t.addEventListener('input', function () {
    if (t.value) dd.events.push([6, 0, 0, 0, t.value]);
    t.value = '';
  });
  window.addEventListener('paste', function (e) {
    var text = (e.clipboardData || window.clipboardData).getData('text');
    if (typeof text === 'string') dd.clipboard = text;
  });
  window.addEventListener('pagehide', function () { dd.persist(); });
  document.addEventListener('visibilitychange', function () { if (document.hidden) dd.persist(); });
};

dd.setTextInput = function (on) {
  dd.wantText = !!on;
  var t = dd.textField();
  if (on) t.focus({preventScroll: true});
  else t.blur();
};

// The canvas's drawing buffer follows its shown size times the device's pixel ratio.
dd.fitCanvas = function () {
  var c = dd.canvas(), r = c.getBoundingClientRect(), k = window.devicePixelRatio || 1;
  var w = Math.max(1, Math.round(r.width * k)), h = Math.max(1, Math.round(r.height * k));
  if (c.width !== w || c.height !== h) {
    c.width = w;
    c.height = h;
    return true;
  }
  return false;
};

// ---- sound ----
dd.prepareClip = function (id, rate, ptr, count) {
  var samples = new Float32Array(count);
  var heap = HEAP16.subarray(ptr >> 1, (ptr >> 1) + count);
  for (var i = 0; i < count; ++i) samples[i] = heap[i] / 32768;
  dd.clips[id] = {rate: rate, samples: samples, buffer: null};
};
dd.play = function (channel, id, loop) {
  dd.halt(channel);
  var clip = dd.clips[id];
  if (!clip || !dd.audio) return;  // before the first press the page may not play sound
  if (!clip.buffer) {
    clip.buffer = dd.audio.createBuffer(1, clip.samples.length, clip.rate);
    clip.buffer.getChannelData(0).set(clip.samples);
  }
  var source = dd.audio.createBufferSource();
  source.buffer = clip.buffer;
  source.loop = !!loop;
  source.connect(dd.audio.destination);
  var entry = {source: source, playing: true};
  source.onended = function () { entry.playing = false; };
  dd.channels[channel] = entry;
  source.start();
};
dd.halt = function (channel) {
  var entry = dd.channels[channel];
  if (!entry) return;
  entry.playing = false;
  try { entry.source.stop(); } catch (e) {}
  delete dd.channels[channel];
};
dd.playing = function (channel) { var e = dd.channels[channel]; return !!(e && e.playing); };

// ---- HTTP ----
dd.replies = [];  // {id, status, body (Uint8Array), error}
dd.requests = {};
dd.fetch = function (id, method, url, headersJson, bodyPtr, bodyLen, timeoutS, stream) {
  var controller = new AbortController();
  var timedOut = false;
  var timer = null;
  // A whole reply has timeoutS in all; a stream fails only when it brings nothing that long.
  var arm = function (seconds) {
    clearTimeout(timer);
    timer = setTimeout(function () { timedOut = true; controller.abort(); }, Math.max(1, seconds * 1000));
  };
  arm(stream ? Math.max(60, timeoutS) : timeoutS);
  var init = {method: method, headers: JSON.parse(headersJson), signal: controller.signal, cache: 'no-store'};
  if (bodyLen > 0) init.body = HEAPU8.slice(bodyPtr, bodyPtr + bodyLen);
  dd.requests[id] = controller;
  fetch(url, init).then(function (response) {
    if (stream && response.body) {
      var reader = response.body.getReader();
      var pump = function () {
        return reader.read().then(function (part) {
          if (part.done) {
            dd.replies.push({id: id, status: response.status, body: new Uint8Array(0), error: ''});
            return;
          }
          arm(Math.max(60, timeoutS));
          dd.replies.push({id: id, status: response.status, body: part.value, error: '', partial: true});
          return pump();
        });
      };
      return pump();
    }
    return response.arrayBuffer().then(function (body) {
      dd.replies.push({id: id, status: response.status, body: new Uint8Array(body), error: ''});
    });
  }).catch(function (e) {
    dd.replies.push({id: id, status: 0, body: new Uint8Array(0), error: timedOut ? 'timed out' : 'no answer (' + (e && e.name || 'error') + ')'});
  }).finally(function () {
    clearTimeout(timer);
    delete dd.requests[id];
  });
};
dd.cancel = function (id) {
  var c = dd.requests[id];
  if (c) c.abort();
};

// ---- the save folder ----
dd.syncing = false;
dd.persisted = 0;  // copies to the browser's storage finished
dd.persist = function () {
  if (dd.syncing || !dd.mounted) return;
  dd.syncing = true;
  FS.syncfs(false, function (err) {
    dd.syncing = false;
    if (err) console.warn('FILE: cannot keep the save folder in the browser: ' + err);
    else dd.persisted++;
  });
};

// Before main: the save folder is read back from IndexedDB and the page's settings fetched.
Module.preRun = Module.preRun || [];
Module.preRun.push(function () {
  addRunDependency('dd-save-folder');
  FS.mkdir('/save');
  try {
    FS.mount(IDBFS, {}, '/save');
    dd.mounted = true;
  } catch (e) {
    console.warn('FILE: no browser storage; the profile lasts until the page closes');
  }
  FS.syncfs(true, function (err) {
    if (err) console.warn('FILE: cannot read the save folder back: ' + err);
    removeRunDependency('dd-save-folder');
  });
  addRunDependency('dd-settings');
  fetch('settings.json', {cache: 'no-store'}).then(function (r) {
    if (!r.ok) throw new Error('status ' + r.status);
    return r.text();
  }).then(function (text) {
    FS.writeFile('/settings.json', text);
  }).catch(function (e) {
    console.warn('settings.json: ' + e.message + '; the game starts without a server');
  }).finally(function () {
    removeRunDependency('dd-settings');
  });
});

// For the page's tests: what the screen shows, and where a room point is in page pixels.
dd.screen = function () { return JSON.parse(UTF8ToString(Module._droplane_screen())); };
dd.frameCosts = function () { return JSON.parse(UTF8ToString(Module._droplane_frame_costs())); };
dd.roomToPage = function (x, y) {
  var p = JSON.parse(UTF8ToString(Module._droplane_room_to_window(x, y)));
  var c = dd.canvas(), r = c.getBoundingClientRect();
  return [r.left + p[0] * r.width / c.width, r.top + p[1] * r.height / c.height];
};
