// Notices in the page: the first settings' OK asks the player to allow notifications; while the
// page is in the background, a notice the server wrote for the player becomes a page notification
// as well as a banner; a click on it brings the page forward on that match's online screen.
const { test, expect, waitForText, waitForRoom, throughFirstSettings, press, users } = require('./fixtures');

// The page looks at another tab; the browser's notifications (not yet allowed: the player allows
// them when asked) and window focus record what the page does with them.
function recordNotifications() {
  window.shownNotifications = [];
  window.focusCalls = 0;
  window.permissionAsks = 0;
  document.hasFocus = () => false;
  window.focus = () => { window.focusCalls++; };
  class RecordedNotification {
    constructor(title, options) {
      Object.assign(this, { title, body: options.body, tag: options.tag, onclick: null });
      window.shownNotifications.push(this);
    }
  }
  RecordedNotification.permission = 'default';
  RecordedNotification.requestPermission = () => {
    window.permissionAsks++;
    RecordedNotification.permission = 'granted';
    return Promise.resolve('granted');
  };
  window.Notification = RecordedNotification;
}

// Ana has moved in column 3 of a match with the player: the server leaves the player a notice.
async function anaMoves(server, ana, uid, context) {
  await server.write('Users/' + ana, { name: 'Ana', photo: 'Sprite_profile_3' });
  await server.write('Matchmaking/Games/' + context, {
    P1: ana, P2: uid, P1_wins: 0, P2_wins: 0,
    match: { playerStarter: ana, playerTurn: uid, lastUpdate: Date.now(), board: Array(7).fill('000000'), lastMove: { player: ana, row: 3 } },
  });
}

// A hidden tab as the browser makes it: hidden, no animation frames (those asked for run when it
// is shown again), timers still running. The page's WebGL draw calls are counted.
function hideablePage() {
  let hidden = false, waiting = [];
  Object.defineProperty(document, 'hidden', { get: () => hidden });
  Object.defineProperty(document, 'visibilityState', { get: () => (hidden ? 'hidden' : 'visible') });
  const request = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (f) => (hidden ? (waiting.push(f), -1) : request(f));
  window.setPageHidden = (on) => {
    hidden = on;
    document.dispatchEvent(new Event('visibilitychange'));
    if (!on) { for (const f of waiting) request(f); waiting = []; }
  };
  window.drawCalls = 0;
  const draw = WebGLRenderingContext.prototype.drawArrays;
  WebGLRenderingContext.prototype.drawArrays = function (...args) { window.drawCalls++; return draw.apply(this, args); };
}

test('in a hidden tab the game keeps its backend going without drawing: a move elsewhere is a page notification, and the banner is there at once when shown', async ({ page, server, problems }) => {
  await page.addInitScript(recordNotifications);
  await page.addInitScript(hideablePage);
  const before = new Set(Object.keys(await users(server)));
  await page.goto(server.url + '/');
  await press(page, await waitForText(page, 'OK'));
  await throughFirstSettings(page);
  const uid = Object.keys(await users(server)).find((u) => !before.has(u));
  expect(uid).toBeTruthy();

  await page.evaluate(() => window.setPageHidden(true));
  const hiddenAt = await page.evaluate(() => ({ frame: Module.dd.screen().frame, draws: window.drawCalls, t: performance.now() }));
  await anaMoves(server, 'webHiddenAna1', uid, 'webHiddenMatch1');
  await expect.poll(() => page.evaluate(() => window.shownNotifications.length), { timeout: 30000 }).toBe(1);
  expect(await page.evaluate(() => window.shownNotifications[0].body)).toBe('Your turn');
  const stillHidden = await page.evaluate(() => ({ frame: Module.dd.screen().frame, draws: window.drawCalls, t: performance.now() }));
  expect(stillHidden.draws).toBe(hiddenAt.draws);  // nothing drawn while hidden
  // The game's time kept pace (30 frames a second) while hidden, give or take a timer's second.
  expect(stillHidden.frame - hiddenAt.frame).toBeGreaterThan((stillHidden.t - hiddenAt.t) / 1000 * 30 - 45);

  // Shown again: the banner is on the screen at once, before the next animation frame.
  // Even right after the hidden timer has run the frames due (so none is due at the show).
  const shown = await page.evaluate(() => {
    Module.dd.catchUp();
    window.setPageHidden(false);
    return { texts: Module.dd.screen().texts.map((t) => t.text), draws: window.drawCalls };
  });
  expect(shown.texts).toContain('Your turn');
  expect(shown.draws).toBeGreaterThan(stillHidden.draws);
  expect(problems).toEqual([]);
});

test('notifications allowed at the first settings: a notice while the page is in the background is a page notification whose click opens the match', async ({ page, server, problems }) => {
  await page.addInitScript(recordNotifications);
  const before = new Set(Object.keys(await users(server)));
  await page.goto(server.url + '/');
  await press(page, await waitForText(page, 'OK'));
  await throughFirstSettings(page);
  expect(await page.evaluate(() => window.permissionAsks)).toBe(1);  // the settings' OK, notifications on
  const uid = Object.keys(await users(server)).find((u) => !before.has(u));
  expect(uid).toBeTruthy();

  // Ana has moved in column 3 of a match with this player: the server leaves the player a notice.
  const ana = 'webNoticeAna1', context = 'webNoticeMatch1';
  await anaMoves(server, ana, uid, context);

  // The polling fallback reads it within 8 s: one page notification, and the banner in the game.
  await expect.poll(() => page.evaluate(() => window.shownNotifications.length), { timeout: 30000 }).toBe(1);
  const shown = await page.evaluate(() => window.shownNotifications.map((n) => ({ title: n.title, body: n.body, tag: n.tag })));
  expect(shown).toEqual([{ title: 'Ana', body: 'Your turn', tag: context }]);
  await waitForText(page, 'Your turn');
  await expect.poll(async () => server.read('Private/' + uid + '/updates')).toBeNull();  // handled, removed

  // The click: the page comes forward (once by the notification, once by the game) on that match.
  await page.evaluate(() => window.shownNotifications[0].onclick());
  await waitForRoom(page, 'Room_Game_online');
  await waitForText(page, 'Ana');
  expect(await page.evaluate(() => window.focusCalls)).toBe(2);
  // Neither player has uploaded a picture: the online screen's storage 404s are expected.
  const noPicture = (p) => (p.startsWith('HTTP 404: ') && p.includes('_200x200.png')) ||
    p === 'console: Failed to load resource: the server responded with a status of 404 (Not Found)';
  expect(problems.filter((p) => !noPicture(p))).toEqual([]);
});
