// The page side of the browser host, run before the game starts (linked as --pre-js).
// It collects input events for the host to take each frame, keeps the hidden text field that
// brings up a phone's keyboard, plays sounds through Web Audio, runs fetches, and keeps the
// save folder in the browser's storage (IndexedDB, mounted at /save). In order:
//   the console (quiet unless ?verbose) and the loading screen
//   input: pointer, keys, the text field and its compositions, the clipboard, a lost context,
//          the hidden page's timer
//   the keyboard's way between the game and the page, and the screen reader's live region
//   text the bundled fonts lack, drawn on a 2D canvas
//   sound, HTTP, the save folder (read once this tab owns the profile: profile_owner.js)
//   the service worker, and what the page's tests read
var dd = (Module.dd = Module.dd || {});

// The page writes to the console only with ?verbose in its address; the game's debug lines go
// to droplane.log in the save folder either way.
dd.verbose = /[?&]verbose(=|&|$)/.test(window.location.search);
dd.warn = function (line) { if (dd.verbose) console.warn(line); };
Module.print = function (line) { if (dd.verbose) console.log(line); };
Module.printErr = function (line) { if (dd.verbose) console.warn(line); };

// ---- the loading screen: the download, then the game's set-up steps ----
dd.showProgress = function (fraction, text) {
  var bar = document.getElementById('progress'), step = document.getElementById('loading-step');
  if (bar) bar.value = Math.max(bar.value, Math.min(1, fraction));
  if (step && text) step.textContent = text;
};
// Emscripten tells how much of the packed fonts has arrived ("Downloading data... (n/total)").
Module.setStatus = function (text) {
  var m = /\((\d+)\/(\d+)\)/.exec(text || '');
  if (m && +m[2] > 0) dd.showProgress(0.6 * (+m[1] / +m[2]), 'Loading…');
};
dd.setupProgress = function (done) { dd.showProgress(0.6 + 0.4 * done, 'Getting ready…'); };
dd.startedUp = function () {
  var cover = document.getElementById('loading');
  if (cover) cover.hidden = true;
};

// ---- input ----
dd.events = [];  // [kind, x, y, key, text]; kinds: 1 press, 2 release, 3 move, 4 key down, 5 key up, 6 text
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

// True while a text box of the game takes typing (read from the game, which may have opened one
// in this very event).
dd.textWanted = function () { return !!(Module._droplane_wants_text && Module._droplane_wants_text()); };

// Phones show their keyboard only for a focus given while the player touches the page, so the
// frame of a press or release runs inside its event and focuses the field at once.
dd.pointerFrame = function () {
  if (dd.holding) return;  // the press waits for the clipboard; its frame comes after
  if (Module._droplane_frame_now) Module._droplane_frame_now();
  dd.focusField();
};
dd.focusField = function () {
  var t = dd.textField();
  if (dd.textWanted() && document.activeElement !== t) t.focus({preventScroll: true});
};

// While a text box is open, a press first brings the system clipboard's text (the paste button
// reads it): the browser lets the page read it only during the player's press, and only once
// allowed. Events wait meanwhile, in order, for at most a fifth of a second.
dd.holding = false;
dd.readClipboardFirst = function () {
  if (!navigator.clipboard || !navigator.clipboard.readText || !dd.textWanted()) return false;
  dd.holding = true;
  var done = false;
  var release = function () {
    if (done) return;
    done = true;
    dd.holding = false;
  };
  navigator.clipboard.readText().then(function (text) {
    if (typeof text === 'string') dd.clipboard = text;
  }).catch(function () {}).finally(release);
  setTimeout(release, 200);
  return true;
};

// The WebGL context can be lost (a phone puts the page away, the GPU resets): the page keeps it
// restorable, and takes no input until it is back.
dd.contextLost = false;
dd.contextRestored = false;
dd.takesInput = function () { return !dd.contextLost; };

dd.install = function () {
  var c = dd.canvas(), t = dd.textField();
  c.addEventListener('webglcontextlost', function (e) {
    e.preventDefault();
    dd.contextLost = true;
    dd.events.length = 0;
  });
  c.addEventListener('webglcontextrestored', function () { dd.contextRestored = true; });
  // Only the main button (a touch, a pen's tip, the left mouse button) presses.
  c.addEventListener('pointerdown', function (e) {
    if (e.button !== 0 || !e.isPrimary || !dd.takesInput()) return;
    dd.startAudio();
    c.setPointerCapture && c.setPointerCapture(e.pointerId);
    var p = dd.position(e);
    dd.events.push([1, p[0], p[1], 0, '']);
    e.preventDefault();
    if (!dd.readClipboardFirst()) dd.pointerFrame();
  });
  c.addEventListener('pointerup', function (e) {
    if (e.button !== 0 || !e.isPrimary || !dd.takesInput()) return;
    var p = dd.position(e);
    dd.events.push([2, p[0], p[1], 0, '']);
    e.preventDefault();
    dd.pointerFrame();
  });
  c.addEventListener('pointercancel', function (e) {
    if (e.isPrimary && dd.takesInput()) dd.cancelPress();
  });
  c.addEventListener('pointermove', function (e) {
    if (!e.isPrimary || !dd.takesInput()) return;
    var p = dd.position(e);
    dd.events.push([3, p[0], p[1], 0, '']);
  });
  c.addEventListener('contextmenu', function (e) { e.preventDefault(); });
  window.addEventListener('keydown', function (e) {
    if (!dd.takesInput()) return;
    dd.startAudio();
    var k = dd.keyCode(e);
    if (dd.keyForPage(e, k)) return;
    if (k === 8) dd.backspaceDown = true;
    if (k && (!e.repeat || k === 8)) dd.events.push([4, 0, 0, k, '']);
    // Typed characters arrive through the text field when it has the focus.
    if (document.activeElement !== t && e.key.length === 1 && !e.ctrlKey && !e.metaKey) dd.events.push([6, 0, 0, 0, e.key]);
    // Backspace on the page would leave it in some browsers. In the text field every key does
    // what it does in a field.
    if (k === 8 && document.activeElement !== t) e.preventDefault();
    dd.keepGameKey(e, k);
  });
  window.addEventListener('keyup', function (e) {
    var k = dd.keyCode(e);
    if (k === 9 && dd.tabForPage) {
      dd.tabForPage = false;
      return;  // its press went to the page
    }
    if (k === 8) dd.backspaceDown = false;
    if (k) dd.events.push([5, 0, 0, k, '']);
  });
  // Text from an input method, autocorrect, an emoji keyboard or dictation: taken once it is
  // committed (a composition's text is the input method's to change until it ends).
  var takeField = function () {
    if (t.value && dd.takesInput()) dd.events.push([6, 0, 0, 0, t.value]);
    t.value = '';
  };
  t.addEventListener('compositionstart', function () { dd.composing = true; });
  t.addEventListener('compositionend', function () {
    dd.composing = false;
    takeField();
  });
  t.addEventListener('input', function (e) {
    if (dd.composing || e.isComposing) return;
    takeField();
  });
  // A phone's keyboard deletes without a Backspace key (the field itself stays empty).
  t.addEventListener('beforeinput', function (e) {
    if (e.inputType === 'deleteContentBackward' && !dd.backspaceDown && !dd.composing) {
      dd.events.push([4, 0, 0, 8, '']);
      dd.events.push([5, 0, 0, 8, '']);
    }
  });
  window.addEventListener('paste', function (e) {
    var text = (e.clipboardData || window.clipboardData).getData('text');
    if (typeof text === 'string') dd.clipboard = text;
  });
  dd.installFocus();
  window.addEventListener('pagehide', function () { dd.persist(); });
  document.addEventListener('visibilitychange', function () {
    if (document.hidden) {
      dd.persist();
      // No animation frames come while hidden: a slow timer keeps the game's backend and notices
      // going (browsers let a hidden page's timer run about once a second).
      if (!dd.hiddenTimer) dd.hiddenTimer = setInterval(dd.catchUp, 1000);
    } else {
      clearInterval(dd.hiddenTimer);
      dd.hiddenTimer = 0;
      dd.catchUp(true);
    }
  });
};

// ---- the keyboard between the game and the page, and the screen reader ----
// The game keeps the keys it uses (the page does nothing else with them) and passes the others
// on. Tab moves the game's focus ring while the canvas has the page's focus and the ring has
// another button to go to; from its last button (its first, going back) Tab leaves the canvas
// for the page's next control or the browser, as on any page. Keys with Ctrl, Alt or Meta are
// the browser's.
dd.gameKeys = {13: 1, 27: 1, 32: 1, 0x4000004F: 1, 0x40000050: 1, 0x40000051: 1};
for (var digit = 49; digit <= 55; ++digit) dd.gameKeys[digit] = 1;  // 1 to 7 drop in a column
dd.browserKey = function (e) { return e.ctrlKey || e.altKey || e.metaKey; };
// True when a key's press belongs to the page alone (the game does not see it).
dd.keyForPage = function (e, k) {
  if (k !== 9 || dd.browserKey(e)) return false;
  var c = dd.canvas();
  var takes = document.activeElement === c && Module._droplane_takes_tab && Module._droplane_takes_tab(e.shiftKey ? 1 : 0);
  dd.tabForPage = !takes;
  return !takes;
};
dd.keepGameKey = function (e, k) {
  var t = dd.textField();
  if (document.activeElement === t || dd.browserKey(e)) return;
  if (k === 9 || dd.gameKeys[k]) e.preventDefault();
};
// A press the browser took over (a pinch, a scroll): released far off every button, so that it
// presses nothing.
dd.cancelPress = function () {
  dd.events.push([2, -100000, -100000, 0, '']);
  dd.pointerFrame();
};
dd.installFocus = function () {
  var c = dd.canvas(), t = dd.textField(), pressed = false;
  // A press gives the canvas the page's focus (Tab then goes on from the game), not the ring.
  c.addEventListener('pointerdown', function () {
    pressed = true;
    setTimeout(function () { pressed = false; }, 0);
    if (document.activeElement !== c && !dd.textWanted()) c.focus({preventScroll: true});
  }, true);
  // Reached by Tab from the page or the browser: the ring stands on the first button at once.
  c.addEventListener('focus', function () {
    if (!pressed && dd.takesInput()) {
      dd.events.push([4, 0, 0, 9, '']);
      dd.events.push([5, 0, 0, 9, '']);
    }
  });
  c.addEventListener('blur', function (e) {
    if (e.relatedTarget !== t && Module._droplane_focus_left) Module._droplane_focus_left();
  });
};
// The live region keeps the last few lines: a screen reader reads each one added.
dd.spokenLines = 5;
dd.announce = function (text) {
  var region = document.getElementById('announcer');
  if (!region || !text) return;
  var line = document.createElement('p');
  line.textContent = text;
  region.appendChild(line);
  while (region.childNodes.length > dd.spokenLines) region.removeChild(region.firstChild);
};

// `shown`: the page was just shown again and draws a frame at once.
dd.catchUp = function (shown) { if (Module._droplane_catch_up) Module._droplane_catch_up(shown === true ? 1 : 0); };

dd.setTextInput = function (on) {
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

// ---- text the bundled fonts lack: drawn by the browser, with the system's fonts ----
dd.textFont = function (px) {
  return px + 'px sans-serif, "Noto Color Emoji", "Apple Color Emoji", "Segoe UI Emoji"';
};
dd.textContext = function () {
  if (!dd.textCanvas) {
    dd.textCanvas = document.createElement('canvas');
    dd.textCanvas.width = dd.textCanvas.height = 1;
    dd.textCtx = dd.textCanvas.getContext('2d', {willReadFrequently: true});
  }
  return dd.textCtx;
};
dd.textWidth = function (text, px) {
  var g = dd.textContext();
  g.font = dd.textFont(px);
  return g.measureText(text).width;
};
// The text drawn in white at px pixels: its pixels and where they stand from the pen (left, and
// top above the baseline), or null when it covers nothing.
dd.textPicture = function (text, px) {
  var g = dd.textContext(), pad = 2;
  g.font = dd.textFont(px);
  var m = g.measureText(text);
  var ox = pad + Math.ceil(m.actualBoundingBoxLeft || 0), oy = pad + Math.ceil(m.actualBoundingBoxAscent || px);
  var w = Math.min(4096, ox + Math.ceil(m.actualBoundingBoxRight || m.width) + pad);
  var h = Math.min(4096, oy + Math.ceil(m.actualBoundingBoxDescent || 0) + pad);
  if (w <= 2 * pad || h <= 2 * pad) return null;
  var c = dd.textCanvas;
  if (c.width < w || c.height < h) {
    c.width = Math.max(c.width, w);
    c.height = Math.max(c.height, h);
  }
  g.clearRect(0, 0, c.width, c.height);
  g.font = dd.textFont(px);  // a resized canvas forgets its font
  g.fillStyle = '#fff';
  g.textBaseline = 'alphabetic';
  g.fillText(text, ox, oy);
  return {pixels: g.getImageData(0, 0, w, h).data, width: w, height: h, left: -ox, top: oy};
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
  if (dd.syncing || !dd.mounted || dd.stopped) return;
  dd.syncing = true;
  FS.syncfs(false, function (err) {
    dd.syncing = false;
    if (err) dd.warn('FILE: cannot keep the save folder in the browser: ' + err);
    else dd.persisted++;
  });
};

// Before main: the save folder is read back from IndexedDB and the page's settings fetched.
Module.preRun = Module.preRun || [];
Module.preRun.push(function () {
  // The WebGL context is made in a task of its own (the game takes this one when it starts),
  // once the page's worker has set up the browser's GPU side (index.html).
  addRunDependency('dd-webgl');
  var makeContext = function () {
    var t0 = performance.now();
    try {
      dd.canvas().getContext('webgl', {alpha: false, depth: false, stencil: false, antialias: false,
                                       premultipliedAlpha: false, preserveDrawingBuffer: false});
    } catch (e) {}
    dd.webglMs = performance.now() - t0;
    setTimeout(function () { removeRunDependency('dd-webgl'); }, 0);
  };
  Promise.resolve(Module.gpuWarm).then(function () { setTimeout(makeContext, 0); });
  addRunDependency('dd-save-folder');
  FS.mkdir('/save');
  // Read only once this tab owns the profile: the last owner has kept its folder by then.
  dd.whenOwner(function () {
    try {
      FS.mount(IDBFS, {}, '/save');
      dd.mounted = true;
    } catch (e) {
      dd.warn('FILE: no browser storage; the profile lasts until the page closes');
    }
    FS.syncfs(true, function (err) {
      if (err) dd.warn('FILE: cannot read the save folder back: ' + err);
      removeRunDependency('dd-save-folder');
    });
  });
  addRunDependency('dd-settings');
  fetch('settings.json', {cache: 'no-store'}).then(function (r) {
    if (!r.ok) throw new Error('status ' + r.status);
    return r.text();
  }).then(function (text) {
    FS.writeFile('/settings.json', text);
  }).catch(function (e) {
    dd.warn('settings.json: ' + e.message + '; the game starts without a server');
  }).finally(function () {
    removeRunDependency('dd-settings');
  });
});

// The service worker keeps the page's files for offline play (browsers run one only for a
// secure page: https, or this machine).
if ('serviceWorker' in navigator && window.isSecureContext) {
  window.addEventListener('load', function () {
    navigator.serviceWorker.register('sw.js').catch(function (e) {
      dd.warn('the page cannot be kept for offline play: ' + e);
    });
  });
}

// For the page's tests: what the screen shows, and where a room point is in page pixels.
dd.screen = function () { return JSON.parse(UTF8ToString(Module._droplane_screen())); };
dd.startUpCosts = function () { return JSON.parse(UTF8ToString(Module._droplane_start_up_costs())); };
dd.frameCosts = function () { return JSON.parse(UTF8ToString(Module._droplane_frame_costs())); };
dd.roomToPage = function (x, y) {
  var p = JSON.parse(UTF8ToString(Module._droplane_room_to_window(x, y)));
  var c = dd.canvas(), r = c.getBoundingClientRect();
  return [r.left + p[0] * r.width / c.width, r.top + p[1] * r.height / c.height];
};
