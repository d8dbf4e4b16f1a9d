// The page kept for offline play: its service worker keeps the page's files under a cache named
// by the build's version, so with no network the page still starts and plays a match between
// friends on one device; a new build's worker replaces the old cache.
const fs = require('fs');
const os = require('os');
const path = require('path');
const { test, expect, screen, startServer, webDir, waitForText, waitForRoom, press, throughFirstSettings, playToAWin } = require('./fixtures');

test('with no network the kept page starts and plays friends on one device', async ({ page, context, server }) => {
  await page.goto(server.url + '/');
  await press(page, await waitForText(page, 'OK'));
  await throughFirstSettings(page);
  await page.evaluate(() => navigator.serviceWorker.ready);
  const version = /const kVersion = '([0-9a-f]+)'/.exec(await (await fetch(server.url + '/sw.js')).text())[1];
  expect(await page.evaluate(() => caches.keys())).toEqual(['droplane-page-' + version]);

  await context.setOffline(true);
  await page.reload();
  await waitForRoom(page, 'Room_Menu');
  // The game says once that online play is off; Enter closes the message.
  await expect.poll(async () => (await screen(page)).message, { timeout: 30000 }).toContain('online play is off');
  await page.keyboard.press('Enter');
  await press(page, await waitForText(page, 'Local Friends'));
  await waitForRoom(page, 'Room_Game');
  const result = await playToAWin(page, false);
  expect(result.text).toMatch(/Wins?!$/);
  await context.setOffline(false);
});

test('the worker of a new build replaces the cache of the old one', async ({ browser }) => {
  // The build before this one: the same page, whose worker has another version.
  const older = fs.mkdtempSync(path.join(os.tmpdir(), 'droplane-older-page-'));
  for (const f of fs.readdirSync(webDir)) fs.copyFileSync(path.join(webDir, f), path.join(older, f));
  const worker = fs.readFileSync(path.join(webDir, 'sw.js'), 'utf8');
  const version = /const kVersion = '([0-9a-f]+)'/.exec(worker)[1];
  fs.writeFileSync(path.join(older, 'sw.js'), worker.replace(version, '0123456789abcdef'));
  const context = await browser.newContext();
  let server = await startServer({ page: older });
  try {
    const page = await context.newPage();
    await page.goto(server.url + '/');
    await waitForText(page, 'Welcome!');
    await page.evaluate(() => navigator.serviceWorker.ready);
    expect(await page.evaluate(() => caches.keys())).toEqual(['droplane-page-0123456789abcdef']);
    // The site now serves this build; the next visit finds its new worker.
    const port = new URL(server.url).port;
    await server.stop();
    server = await startServer({ port });
    await page.reload();
    await expect.poll(() => page.evaluate(() => caches.keys()), { timeout: 30000 }).toEqual(['droplane-page-' + version]);
  } finally {
    await context.close();
    await server.stop();
    fs.rmSync(older, { recursive: true, force: true });
  }
});
