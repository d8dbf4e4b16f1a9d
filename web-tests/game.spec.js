// The browser version against a real droplane-server --web: loading, anonymous sign-in, the
// name typed through the keyboard, the profile across a reload, a friend match by clicks and
// by touch, and two pages brought into one online match by the address's ?join=CODE.
const { test, expect, watch, screen, waitForText, waitForRoom, frames, press, throughFirstSettings, playToAWin, users } = require('./fixtures');

test.describe('the browser version', () => {
  test('loads with no error, signs in anonymously and shows the first-run screen', async ({ page, server, problems }) => {
    const before = Object.keys(await users(server)).length;
    await page.goto(server.url + '/');
    await waitForText(page, 'Welcome!');
    await expect.poll(async () => Object.keys(await users(server)).length).toBe(before + 1);
    expect((await screen(page)).room).toBe('Room_FirstTimeOpen');
    expect(problems).toEqual([]);
  });

  test('a name typed through the keyboard is stored on the server and the profile survives a reload', async ({ page, server, problems }) => {
    await page.goto(server.url + '/');
    const name = await waitForText(page, 'Anonymous');
    await press(page, name);
    await frames(page, 5);
    // The field starts with the current name: clear it, then type, a key or two a frame as a person types.
    for (let i = 0; i < 12; ++i) {
      await page.keyboard.press('Backspace');
      await page.waitForTimeout(100);
    }
    await page.keyboard.type('Alice', { delay: 200 });
    await page.keyboard.press('Enter');
    await waitForText(page, 'Alice');
    await press(page, await waitForText(page, 'OK'));
    await throughFirstSettings(page);
    await expect.poll(async () => Object.values(await users(server)).some((u) => u.name === 'Alice')).toBe(true);
    // The save folder reaches the browser's storage within a few frames.
    const saved = await page.evaluate(() => Module.dd.persisted);
    await page.waitForFunction((n) => Module.dd.persisted > n, saved, { timeout: 30000 });
    await page.reload();
    await waitForRoom(page, 'Room_Menu');
    await waitForText(page, 'Alice');
    expect(problems).toEqual([]);
  });

  test('a friend match on one device is played by clicks to a win', async ({ page, server, problems }) => {
    await page.goto(server.url + '/');
    await press(page, await waitForText(page, 'OK'));
    await throughFirstSettings(page);
    await press(page, await waitForText(page, 'Local Friends'));
    await waitForRoom(page, 'Room_Game');
    const result = await playToAWin(page, false);
    expect(result.text).toMatch(/Wins?!$/);
    expect(problems).toEqual([]);
  });

  test.describe('on a phone', () => {
    test.use({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true });

    test('a friend match is played by touch taps to a win', async ({ page, server, problems }) => {
      await page.goto(server.url + '/');
      await press(page, await waitForText(page, 'OK'), true);
      await throughFirstSettings(page, true);
      await press(page, await waitForText(page, 'Local Friends'), true);
      await waitForRoom(page, 'Room_Game');
      const result = await playToAWin(page, true);
      expect(result.text).toMatch(/Wins?!$/);
      expect(problems).toEqual([]);
    });
  });

  test('?join=CODE lands two pages in one online match', async ({ browser, server, problems }) => {
    const before = new Set(Object.keys(await users(server)));
    // Two browser contexts: two players, each with a save folder of their own.
    const contexts = [await browser.newContext(), await browser.newContext()];
    try {
      const [a, b] = await Promise.all(contexts.map(async (c) => watch(await c.newPage(), problems)));
      await a.goto(server.url + '/');
      await press(a, await waitForText(a, 'OK'));
      await throughFirstSettings(a);
      await press(a, await waitForText(a, 'vs Friends'));
      await waitForText(a, 'My Code:');
      // The own code is drawn right under "My Code:" once the server has given it.
      const code = await a.waitForFunction(() => {
        const texts = Module.dd.screen().texts, label = texts.find((t) => t.text === 'My Code:');
        const own = label && texts.find((t) => Math.abs(t.x - label.x) < 2 && t.y > label.y && /^[A-Z0-9]{4}$/.test(t.text));
        return own ? own.text : null;
      }, null, { timeout: 30000 }).then((h) => h.jsonValue());
      // Typed in small letters: the page upper-cases the code as the code popup does.
      await b.goto(server.url + '/?join=' + code.toLowerCase());
      await press(b, await waitForText(b, 'OK'));
      // The join does not wait for the first settings: OK on them while they stand.
      await expect.poll(async () => {
        const now = await screen(b);
        if (now.room === 'Room_Game_online') return now.room;
        const ok = now.sprites.find((s) => s.name === 'Spr_Popup_button_ok');
        if (ok && now.room === 'Room_Menu') await press(b, ok);
        return now.room;
      }, { timeout: 60000, intervals: [500] }).toBe('Room_Game_online');
      await Promise.all([waitForRoom(a, 'Room_Game_online', 60000), waitForRoom(b, 'Room_Game_online', 60000)]);
      // One match on the server seats the two new players, one in each seat.
      const added = Object.keys(await users(server)).filter((uid) => !before.has(uid));
      expect(added).toHaveLength(2);
      const games = Object.values((await server.read('Matchmaking/Games')) || {});
      const shared = games.filter((g) => added.includes(g.P1) && added.includes(g.P2) && g.P1 !== g.P2);
      expect(shared, JSON.stringify(games)).toHaveLength(1);
      // New players have uploaded no picture: the online room asks for each one's picture and the
      // storage's 404 (with the browser's console line for it) is the expected answer.
      const pictures = added.map((uid) => '/o/%2F' + uid + '_200x200.png');
      const noPicture = (p) => (p.startsWith('HTTP 404: ') && pictures.some((pic) => p.endsWith(pic))) ||
        p === 'console: Failed to load resource: the server responded with a status of 404 (Not Found)';
      expect(problems.filter((p) => !noPicture(p))).toEqual([]);
    } finally {
      await Promise.all(contexts.map((c) => c.close()));
    }
  });
});
