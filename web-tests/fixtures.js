// A droplane-server --web of its own for each test file, a page that records console errors
// and failed requests, helpers that read the screen and press on it by room positions, and the
// steps of a new player's way into a won friend match.
const base = require('@playwright/test');
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');

const root = path.resolve(__dirname, '..');
const serverBin = process.env.DROPLANE_SERVER_BIN || path.join(root, 'build', 'bin', 'droplane-server');
const webDir = process.env.DROPLANE_WEB_DIR || path.join(root, 'build-web', 'page');
const adminSecret = 'web-tests-admin-' + process.pid;

/// A droplane-server --web of its own; `page` (a folder) and `port` default to the built page
/// and a free port.
async function startServer({ page = webDir, port = 0 } = {}) {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'droplane-web-'));
  const child = spawn(serverBin, ['--port', String(port), '--data-dir', dataDir, '--web', page, '--access-log', 'off'], {
    env: { ...process.env, DROPLANE_ADMIN_SECRET: adminSecret },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let log = '';
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('droplane-server did not start:\n' + log)), 30000);
    child.stdout.on('data', (d) => {
      log += d;
      const m = /listening on (http:\/\/[^\s]+)/.exec(log);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    });
    child.stderr.on('data', (d) => { log += d; });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error('droplane-server exited with ' + code + ':\n' + log)); });
  });
  return {
    url,
    // The database as the admin sees it (rules skipped).
    async read(dbPath) {
      const r = await fetch(url + '/db/' + dbPath + '.json?auth=' + adminSecret);
      return r.json();
    },
    // Replaces a path's value as the admin; the reply's JSON.
    async write(dbPath, value) {
      const r = await fetch(url + '/db/' + dbPath + '.json?auth=' + adminSecret, { method: 'PUT', body: JSON.stringify(value) });
      if (!r.ok) throw new Error('PUT ' + dbPath + ': HTTP ' + r.status);
      return r.json();
    },
    async stop() {
      child.kill('SIGTERM');
      await new Promise((resolve) => child.once('exit', resolve));
      fs.rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

/// Records the page's console errors, page errors and failed requests into `problems`.
function watch(page, problems) {
  page.on('console', (m) => { if (m.type() === 'error') problems.push('console: ' + m.text()); });
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  page.on('requestfailed', (r) => {
    const error = (r.failure() || {}).errorText;
    // An event stream ends by being aborted when the page goes away or the game lets it go.
    if (error === 'net::ERR_ABORTED' && (r.headers()['accept'] || '').includes('text/event-stream')) return;
    problems.push('failed request: ' + r.url() + ' ' + error);
  });
  page.on('response', (r) => { if (r.status() >= 400) problems.push('HTTP ' + r.status() + ': ' + r.url()); });
  return page;
}

const test = base.test.extend({
  server: [async ({}, use) => {
    const s = await startServer();
    await use(s);
    await s.stop();
  }, { scope: 'worker' }],
  // Every console error, page error and failed request of the test's pages.
  problems: async ({}, use) => { await use([]); },
  page: async ({ page, problems }, use) => {
    await use(watch(page, problems));
  },
});

/// What the screen shows now: {room, frame, texts: [{text, x, y}]} (positions in canvas pixels).
async function screen(page) {
  return page.evaluate(() => Module.dd.screen());
}

// A wait that failed says what the screen showed instead.
async function explained(page, what, wait) {
  try {
    return await wait();
  } catch (e) {
    let shown = '(no screen yet)';
    try { shown = JSON.stringify(await screen(page)); } catch (_) {}
    throw new Error('waiting for ' + what + ': ' + e.message.split('\n')[0] + '\nthe screen: ' + shown);
  }
}

/// Waits until the screen shows a text containing `part`; returns that text entry.
async function waitForText(page, part, timeout = 30000) {
  return explained(page, 'the text "' + part + '"', async () => {
    const handle = await page.waitForFunction((p) => {
      if (!window.Module || !Module.dd || !Module.dd.screen || !Module._droplane_screen) return null;
      try {
        return Module.dd.screen().texts.find((t) => t.text.includes(p)) || null;
      } catch (e) { return null; }
    }, part, { timeout });
    return handle.jsonValue();
  });
}

/// Waits until the screen draws the named sprite; returns that entry ({name, x, y}).
async function waitForSprite(page, name, timeout = 30000) {
  return explained(page, 'the sprite ' + name, async () => {
    const handle = await page.waitForFunction((n) => {
      try { return Module.dd.screen().sprites.find((s) => s.name === n) || null; } catch (e) { return null; }
    }, name, { timeout });
    return handle.jsonValue();
  });
}

async function waitForRoom(page, room, timeout = 30000) {
  return explained(page, 'the room ' + room, () => page.waitForFunction((r) => {
    try { return Module.dd.screen().room === r; } catch (e) { return false; }
  }, room, { timeout }));
}

/// Page coordinates of a room point.
async function roomToPage(page, x, y) {
  return page.evaluate(([x, y]) => Module.dd.roomToPage(x, y), [x, y]);
}

/// Page coordinates of a text entry (its canvas-pixel position).
async function textToPage(page, entry) {
  return page.evaluate(([x, y]) => {
    const c = Module.dd.canvas(), r = c.getBoundingClientRect();
    return [r.left + x * r.width / c.width, r.top + y * r.height / c.height];
  }, [entry.x, entry.y]);
}

/// Runs until the game has drawn `frames` more frames.
async function frames(page, n) {
  const start = (await screen(page)).frame;
  await page.waitForFunction(([s, n]) => Module.dd.screen().frame >= s + n, [start, n], { timeout: 30000 });
}

// Column centres of the board in room units (the board spans the 720-unit room with a margin
// of 20), and the height of the column zones.
const columnX = (c) => 20 + (c + 0.5) * (680 / 7);
const zoneY = 1000;

// Presses on a text or a sprite once the screen has come to rest (screens and popups slide in);
// `click` options go to the mouse's click (another button).
async function press(page, entry, touch, click) {
  await frames(page, 30);
  const now = await screen(page);
  entry = (entry.name ? now.sprites.find((s) => s.name === entry.name) : now.texts.find((t) => t.text === entry.text)) || entry;
  const [x, y] = await textToPage(page, entry);
  if (touch) await page.touchscreen.tap(x, y);
  else await page.mouse.click(x, y, click);
}

// A new player's first menu leads into the settings popup once signed in, then into the age
// confirmation; OK on each closes them.
async function throughFirstSettings(page, touch) {
  const expect = base.expect;
  await waitForRoom(page, 'Room_Menu');
  await waitForText(page, 'Settings');
  for (let i = 0; i < 3; ++i) {
    const ok = (await screen(page)).sprites.find((s) => s.name === 'Spr_Popup_button_ok');
    if (!ok) break;
    await press(page, ok, touch);
    await frames(page, 30);
  }
  const now = await screen(page);
  expect(now.sprites.some((s) => s.name === 'Spr_Popup_button_ok'), JSON.stringify(now.texts)).toBe(false);
}

/// Renames the player through the page's text field: a press on the drawn name, Backspace over
/// the old one (the game takes one a frame), the new name as a phone's keyboard inserts it, Enter.
async function rename(page, from, to, touch) {
  await press(page, await waitForText(page, from), touch);
  await frames(page, 5);
  for (let i = 0; i < 12; ++i) {
    await page.keyboard.press('Backspace');
    await page.waitForTimeout(100);
  }
  await page.keyboard.insertText(to);
  await waitForText(page, to);
  await page.keyboard.press('Enter');
  await frames(page, 15);  // the name stops blinking
}

/// The players' records on the server (uid -> record).
async function users(server) {
  return (await server.read('Users')) || {};
}

// Plays a vertical four in column 3 (the other player answers in column 4) by presses on the
// column zones, each press once the previous piece has landed.
async function playToAWin(page, touch) {
  await frames(page, 35);  // the first second of the room takes no move
  for (const column of [3, 4, 3, 4, 3, 4, 3]) {
    const [x, y] = await roomToPage(page, columnX(column), zoneY);
    if (touch) await page.touchscreen.tap(x, y);
    else await page.mouse.click(x, y);
    await frames(page, 45);  // a drop lasts 35 frames
  }
  return waitForText(page, 'Win');
}

/// The pixels of a PNG as Chromium's screenshots write them (8 bits a sample, RGB or RGBA, not
/// interlaced): {width, height, rgba (4 bytes a pixel)}.
function decodePng(buffer) {
  let pos = 8, width = 0, height = 0, channels = 0;
  const idat = [];
  while (pos < buffer.length) {
    const length = buffer.readUInt32BE(pos), type = buffer.toString('latin1', pos + 4, pos + 8);
    const body = buffer.subarray(pos + 8, pos + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0 || (body[9] !== 2 && body[9] !== 6)) throw new Error('unexpected PNG format');
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    pos += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat)), stride = width * channels;
  const rows = Buffer.alloc(height * stride), rgba = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? rows[y * stride + x - channels] : 0, b = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      rows[y * stride + x] = v & 255;
    }
    for (let x = 0; x < width; ++x)
      for (let k = 0; k < 4; ++k) rgba[(y * width + x) * 4 + k] = k < channels ? rows[y * stride + x * channels + k] : 255;
  }
  return { width, height, rgba };
}

module.exports = {
  startServer, webDir, decodePng,
  test, expect: base.expect, watch, screen, waitForText, waitForSprite, waitForRoom, roomToPage, textToPage, frames,
  press, rename, throughFirstSettings, playToAWin, users,
};
