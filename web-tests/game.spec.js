// The browser version against a real droplane-server --web: loading, anonymous sign-in, the
// name typed through the keyboard, the profile across a reload, a friend match by clicks and
// by touch.
const { test, expect, screen, waitForText, waitForSprite, waitForRoom, roomToPage, textToPage, frames } = require('./fixtures');

// Column centres of the board in room units (the board spans the 720-unit room with a margin
// of 20), and the height of the column zones.
const columnX = (c) => 20 + (c + 0.5) * (680 / 7);
const zoneY = 1000;

// Presses on a text or a sprite once the screen has come to rest (screens and popups slide in).
async function press(page, entry, touch) {
  await frames(page, 30);
  const now = await screen(page);
  entry = (entry.name ? now.sprites.find((s) => s.name === entry.name) : now.texts.find((t) => t.text === entry.text)) || entry;
  const [x, y] = await textToPage(page, entry);
  if (touch) await page.touchscreen.tap(x, y);
  else await page.mouse.click(x, y);
}

// A new player's first menu leads into the settings popup once signed in, then into the age
// confirmation; OK on each closes them.
async function throughFirstSettings(page, touch) {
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
    await page.keyboard.type('Alice', { delay: 200 });  // a key or two a frame, as a person types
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

  test('?join=CODE lands two pages in one online match', async () => {
    test.skip(true, 'the online issue has not landed: the game has no join entry point (droplane --join) to hook ?join=CODE to');
  });
});
