// Play without a mouse and without sight of the board, in the browser: a match by keys alone
// with the live region saying each move and the result, the drop's fall left out when the
// system asks for less motion, Tab moving the game's ring and then leaving for the browser,
// keys the game does not use left to the browser, and the page zoomed at a phone's size.
const { test, expect, screen, waitForRoom, frames, press, waitForText, throughFirstSettings } = require('./fixtures');

// The lines the live region holds now, oldest first.
async function spoken(page) {
  return page.evaluate(() => Array.from(document.querySelectorAll('#announcer p')).map((p) => p.textContent));
}

// Waits until the live region's newest line matches `pattern`; returns it.
async function waitForSpoken(page, pattern, timeout = 30000) {
  try {
    const handle = await page.waitForFunction((source) => {
      const lines = document.querySelectorAll('#announcer p');
      const last = lines.length ? lines[lines.length - 1].textContent : '';
      return new RegExp(source).test(last) ? last : null;
    }, pattern.source, { timeout });
    return await handle.jsonValue();
  } catch (e) {
    throw new Error('the live region never said ' + pattern + '; it holds ' + JSON.stringify(await spoken(page)));
  }
}

// Tab until the live region says `label` (the ring stands on that button).
async function tabTo(page, label) {
  for (let n = 0; n < 30; ++n) {
    await page.keyboard.press('Tab');
    await frames(page, 2);
    const lines = await spoken(page);
    if (lines[lines.length - 1] === label) return;
  }
  throw new Error('the ring never reached ' + label + '; the live region: ' + JSON.stringify(await spoken(page)));
}

// A new player's way to the menu: the first-run OK and the first settings, by clicks.
async function toTheMenu(page, server) {
  await page.goto(server.url + '/');
  await press(page, await waitForText(page, 'OK'));
  await throughFirstSettings(page);
  await frames(page, 30);
}

test.describe('play without a mouse and without sight of the board', () => {
  test('the page names the canvas, keeps a live region and can be zoomed', async ({ page, server }) => {
    await page.goto(server.url + '/');
    await waitForText(page, 'OK');
    const page_ = await page.evaluate(() => ({
      label: document.getElementById('canvas').getAttribute('aria-label'),
      live: document.getElementById('announcer').getAttribute('aria-live'),
      viewport: document.querySelector('meta[name=viewport]').content,
    }));
    expect(page_.label).toMatch(/Droplane Didizu/);
    expect(page_.live).toBe('polite');
    expect(page_.viewport).not.toMatch(/user-scalable|maximum-scale/);
    // The first-run screen's title reached the live region.
    expect(await spoken(page)).toContain('New player');
  });

  test('a friend match played by keys alone, the live region saying each move and the win', async ({ page, server, problems }) => {
    await toTheMenu(page, server);
    await tabTo(page, 'Local Friends');
    await page.keyboard.press('Enter');
    await waitForRoom(page, 'Room_Game');
    const begins = await waitForSpoken(page, /^(Red|Yellow)'s turn$/);
    const first = begins.startsWith('Red') ? 'Red' : 'Yellow', second = first === 'Red' ? 'Yellow' : 'Red';
    await frames(page, 35);  // the first second of the room takes no move
    // The first player drops in column 4, the second in column 5; the fourth in column 4 wins.
    const keys = ['4', '5', '4', '5', '4', '5', '4'];
    for (let n = 0; n < keys.length - 1; ++n) {
      await page.keyboard.press(keys[n]);
      const mover = n % 2 === 0 ? first : second, row = Math.floor(n / 2) + 1;
      const line = await waitForSpoken(page, new RegExp('^' + mover + ', column ' + keys[n] + ', row ' + row + '\\.'));
      if (n === 0) expect(line).toBe(first + ', column 4, row 1. ' + second + "'s turn.");
      await frames(page, 10);
    }
    // The winning move, then the result popup's words.
    await page.keyboard.press('4');
    await waitForSpoken(page, /Wins?!$/);
    const lines = await spoken(page);
    expect(lines.slice(-2, -1)).toEqual([first + ', column 4, row 4. ' + first + ' wins.']);
    expect(problems).toEqual([]);
  });

  // A drop lasts 35 frames; with less motion asked for, the piece lands at once.
  for (const [motion, landsWithin, notBefore] of [['reduce', 8, 0], ['no-preference', 60, 30]]) {
    test('prefers-reduced-motion: ' + motion + ' sets how a drop lands', async ({ page, server }) => {
      await page.emulateMedia({ reducedMotion: motion });
      await toTheMenu(page, server);
      await press(page, await waitForText(page, 'Local Friends'));
      await waitForRoom(page, 'Room_Game');
      await frames(page, 40);
      const before = (await screen(page)).frame;
      await page.keyboard.press('4');
      await waitForSpoken(page, /column 4, row 1\./);
      const took = (await screen(page)).frame - before;
      expect(took).toBeLessThanOrEqual(landsWithin);
      expect(took).toBeGreaterThanOrEqual(notBefore);
    });
  }

  test('Tab moves the ring while it has somewhere to go, then leaves the page to the browser', async ({ page, server, problems }) => {
    await toTheMenu(page, server);
    await page.evaluate(() => {
      window.keys = [];
      window.addEventListener('keydown', (e) => { setTimeout(() => window.keys.push([e.key, e.defaultPrevented])); });
    });
    expect(await page.evaluate(() => document.activeElement.id)).toBe('canvas');
    // Keys the game does not use stay the browser's; those it uses are kept.
    for (const key of ['a', 'PageDown', 'F2', '4', 'Enter', 'Escape']) await page.keyboard.press(key);
    await expect.poll(() => page.evaluate(() => window.keys.length)).toBe(6);
    expect(await page.evaluate(() => window.keys)).toEqual([['a', false], ['PageDown', false], ['F2', false],
                                                            ['4', true], ['Enter', true], ['Escape', true]]);
    expect((await screen(page)).room).toBe('Room_Menu');
    await page.evaluate(() => { window.keys = []; });
    // Tab walks the ring; from its last button the next Tab is the browser's.
    let tabs = 0;
    while (tabs < 40 && await page.evaluate(() => document.activeElement.id) === 'canvas') {
      await page.keyboard.press('Tab');
      await frames(page, 2);
      ++tabs;
    }
    const seen = await page.evaluate(() => window.keys);
    expect(tabs).toBeGreaterThan(10);
    expect(tabs).toBeLessThan(40);
    expect(seen.slice(0, -1).every(([, prevented]) => prevented)).toBe(true);
    expect(seen[seen.length - 1]).toEqual(['Tab', false]);
    // The ring left its button with the page's focus, and nothing was pressed on the way.
    const lines = await spoken(page);
    expect(lines[lines.length - 1]).not.toBe('sound');
    expect((await screen(page)).room).toBe('Room_Menu');
    // Back into the page, the ring stands on the first button again.
    await page.evaluate(() => { Module.dd.canvas().focus(); });
    await waitForSpoken(page, /^sound$/);
    expect(problems).toEqual([]);
  });

  test.describe('on a phone', () => {
    test.use({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true });

    // Zoomed in as a pinch zooms (the page's scale; headless Chromium makes no real pinch): the
    // game still fills the window, and a tap on a button of the zoomed page presses that button.
    test('zoomed in, the game still fits and a tap presses the button under it', async ({ page, server, problems }) => {
      await page.goto(server.url + '/');
      await press(page, await waitForText(page, 'OK'), true);
      await throughFirstSettings(page, true);
      const cdp = await page.context().newCDPSession(page);
      await cdp.send('Emulation.setPageScaleFactor', { pageScaleFactor: 2 });
      await frames(page, 30);
      const view = await page.evaluate(() => {
        const c = Module.dd.canvas(), r = c.getBoundingClientRect();
        return { scale: visualViewport.scale, size: [r.width, r.height], window: [innerWidth, innerHeight],
                 buffer: [c.width, c.height] };
      });
      expect(view.scale).toBeCloseTo(2, 1);
      expect(view.size).toEqual(view.window);
      expect(view.buffer).toEqual([390 * 3, 844 * 3]);
      if (process.env.DD_SCREENSHOT_DIR) await page.screenshot({ path: process.env.DD_SCREENSHOT_DIR + '/page_zoomed_phone.png' });
      const friends = await waitForText(page, 'Local Friends');
      const [x, y] = await page.evaluate(([x, y]) => {
        const c = Module.dd.canvas(), r = c.getBoundingClientRect();
        return [r.left + x * r.width / c.width, r.top + y * r.height / c.height];
      }, [friends.x, friends.y]);
      await page.touchscreen.tap(x, y);
      await waitForRoom(page, 'Room_Game', 10000);
      expect(problems).toEqual([]);
    });
  });
});
