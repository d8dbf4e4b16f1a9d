// Two tabs of one profile: one tab owns it at a time. A second tab says the game is open in
// another tab and starts nothing; "Play here" moves the game: the first tab keeps its save
// folder once more and stops, the second reads that folder, and the first never writes again.
const { test, expect, watch, screen, waitForText, waitForRoom, press, rename, throughFirstSettings, users } = require('./fixtures');

test('a second tab of the profile waits; Play here moves the game to it and the first tab writes nothing more', async ({ context, server, problems }) => {
  const before = new Set(Object.keys(await users(server)));
  const first = watch(await context.newPage(), problems);
  await first.goto(server.url + '/');
  await press(first, await waitForText(first, 'OK'));
  await throughFirstSettings(first);
  const uid = Object.keys(await users(server)).find((u) => !before.has(u));

  const second = watch(await context.newPage(), problems);
  await second.goto(server.url + '/');
  await expect(second.locator('#elsewhere')).toBeVisible();
  await expect(second.locator('#elsewhere')).toContainText('The game is open in another tab.');
  await second.waitForTimeout(1500);
  expect(await second.evaluate(() => window.droplaneFirstFrame)).toBeUndefined();  // its game has not started

  // The first tab's last change is made just before the move. (The browser runs a tab's
  // animation frames at full rate only while it is in front, as the player looks at it.)
  await first.bringToFront();
  await rename(first, 'Anonymous', 'Ada');
  await second.bringToFront();
  await second.click('#play-here');
  await expect(first.locator('#elsewhere')).toBeVisible();
  await waitForRoom(second, 'Room_Menu');
  await waitForText(second, 'Ada');
  await expect(second.locator('#elsewhere')).toBeHidden();

  // The first tab has stopped: no frame runs, nothing is written to the browser's storage.
  const stopped = await first.evaluate(() => ({ frame: Module.dd.screen().frame, persisted: Module.dd.persisted }));
  await rename(second, 'Ada', 'Bo');
  const kept = await second.evaluate(() => Module.dd.persisted);
  await second.waitForFunction((n) => Module.dd.persisted > n, kept, { timeout: 30000 });
  await first.waitForTimeout(1000);
  expect(await first.evaluate(() => ({ frame: Module.dd.screen().frame, persisted: Module.dd.persisted }))).toEqual(stopped);
  await expect.poll(async () => (await users(server))[uid].name).toBe('Bo');
  // The first tab's own "Play here" takes the game back with the newest copy.
  await first.bringToFront();
  await first.click('#play-here');
  await waitForRoom(first, 'Room_Menu');
  await waitForText(first, 'Bo');
  await expect(second.locator('#elsewhere')).toBeVisible();
  expect((await screen(first)).texts.some((t) => t.text === 'Ada')).toBe(false);
  expect(problems).toEqual([]);
});
