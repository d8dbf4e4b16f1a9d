// The page itself: its title and progress bar from the first byte, a start-up that never holds
// the page for long, an icon and a web app manifest, keys and buttons the game does not use left
// to the browser, and a console that stays quiet unless the address asks for ?verbose.
const { test, expect, screen, waitForText, waitForRoom, frames, press, throughFirstSettings, playToAWin } = require('./fixtures');

// Tasks over 50 ms, as the browser reports them, from the page's first script on.
function recordLongTasks() {
  window.longTasks = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.longTasks.push(Math.round(e.duration));
  }).observe({ type: 'longtask', buffered: true });
}

const phone = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true };
const desktop = { viewport: { width: 1280, height: 800 }, deviceScaleFactor: 1 };

// A new player's start in a fresh browser profile of that shape, until the first-run screen
// has been shown for a second (its texts baked at the sizes they are shown): the tasks over
// 50 ms and what the first frame shown drew.
async function freshStart(browser, server, shape) {
  const context = await browser.newContext(shape);
  const page = await context.newPage();
  await page.addInitScript(recordLongTasks);
  await page.goto(server.url + '/');
  await waitForText(page, 'Welcome!');
  await page.waitForFunction(() => Module.dd.firstShown !== undefined);
  await page.waitForTimeout(1000);
  const got = await page.evaluate(() => ({ tasks: window.longTasks, shown: Module.dd.firstShown, steps: Module.dd.startUpCosts() }));
  await context.close();
  return got;
}

test.describe('the page', () => {
  test('shows its title and a progress bar from the first byte, and starts in steps of at most 200 ms', async ({ page, server, problems }) => {
    const html = await (await fetch(server.url + '/')).text();
    const script = html.indexOf('<script');
    expect(html.indexOf('Droplane Didizu</h1>')).toBeGreaterThan(0);
    expect(html.indexOf('<progress')).toBeGreaterThan(0);
    expect(html.indexOf('<progress')).toBeLessThan(script);

    await page.addInitScript(recordLongTasks);
    // The game's code arrives slowly: the loading screen stands meanwhile.
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    await page.route('**/index.wasm', async (route) => { await held; await route.continue(); });
    await page.goto(server.url + '/');
    await expect(page.locator('#loading')).toBeVisible();
    await expect(page.locator('#loading h1')).toHaveText('Droplane Didizu');
    await expect(page.locator('#loading progress')).toBeVisible();
    release();
    await waitForText(page, 'Welcome!');
    await expect(page.locator('#loading')).toBeHidden();
    // The game's own start-up runs in steps, none over 200 ms, and nothing else holds the page
    // longer either (the browser making the WebGL context, the first screen's fonts).
    await page.waitForFunction(() => Module.dd.firstShown !== undefined);
    await page.waitForTimeout(1000);
    const steps = await page.evaluate(() => Module.dd.startUpCosts());
    const tasks = await page.evaluate(() => window.longTasks);
    console.log('start-up steps (ms): ' + JSON.stringify(steps) + '; tasks over 50 ms: ' + JSON.stringify(tasks));
    expect(steps.length).toBeGreaterThan(10);
    for (const [name, ms] of steps) expect(ms, name).toBeLessThanOrEqual(200);
    expect(Math.max(0, ...tasks)).toBeLessThanOrEqual(200);
    expect(problems).toEqual([]);
  });

  test('starts with no task over 200 ms at a phone and a desktop shape, load after load, and shows no text before it is baked', async ({ browser, server }) => {
    for (const [name, shape] of [['phone', phone], ['desktop', desktop]]) {
      for (let load = 1; load <= 3; ++load) {
        const got = await freshStart(browser, server, shape);
        console.log(`${name}, load ${load}: tasks over 50 ms ${JSON.stringify(got.tasks)}; first frame shown ${JSON.stringify(got.shown)}`);
        expect(Math.max(0, ...got.tasks), `${name}, load ${load}`).toBeLessThanOrEqual(200);
        // The loading screen gives way to a frame with texts, each drawn at its own size.
        expect(got.shown.texts, `${name}, load ${load}`).toBeGreaterThan(0);
        expect(got.shown.waiting, `${name}, load ${load}`).toBe(0);
      }
    }
  });

  test('a returning player at a phone shape sees the menu first, with every text at its own size', async ({ browser, server }) => {
    const context = await browser.newContext(phone);
    const page = await context.newPage();
    await page.goto(server.url + '/');
    await press(page, await waitForText(page, 'OK'), true);
    await throughFirstSettings(page, true);
    const saved = await page.evaluate(() => Module.dd.persisted);
    await page.waitForFunction((n) => Module.dd.persisted > n, saved, { timeout: 30000 });  // the profile is kept
    await page.reload();
    await waitForRoom(page, 'Room_Menu');
    await page.waitForFunction(() => Module.dd.firstShown !== undefined);
    const shown = await page.evaluate(() => Module.dd.firstShown);
    console.log('first frame shown: ' + JSON.stringify(shown));
    expect(shown.room).toBe('Room_Menu');
    expect(shown.texts).toBeGreaterThan(0);
    expect(shown.waiting).toBe(0);
    await context.close();
  });

  test('has an icon and a web app manifest to install it on a phone: standalone, portrait', async ({ page, server }) => {
    await page.goto(server.url + '/');
    const links = await page.evaluate(() => ({
      icon: document.querySelector('link[rel="icon"]').href,
      manifest: document.querySelector('link[rel="manifest"]').href,
    }));
    const icon = await fetch(links.icon);
    expect(icon.status).toBe(200);
    expect(icon.headers.get('content-type')).toMatch(/^image\//);
    const reply = await fetch(links.manifest);
    expect(reply.headers.get('content-type')).toMatch(/^application\/manifest\+json/);
    const manifest = await reply.json();
    expect(manifest.name).toBe('Droplane Didizu');
    expect(manifest.display).toBe('standalone');
    expect(manifest.orientation).toBe('portrait');
    expect(manifest.icons.length).toBeGreaterThan(0);
    for (const i of manifest.icons) expect((await fetch(new URL(i.src, links.manifest))).status).toBe(200);
  });

  test('takes presses of the main button only', async ({ page, server, problems }) => {
    await page.goto(server.url + '/');
    await press(page, await waitForText(page, 'OK'));
    await throughFirstSettings(page);
    // A right-click or a middle click on a button presses nothing.
    const friends = await waitForText(page, 'Local Friends');
    await frames(page, 30);
    for (const button of ['right', 'middle']) {
      await press(page, friends, false, { button });
      await frames(page, 20);
      expect((await screen(page)).room).toBe('Room_Menu');
    }
    await press(page, friends);
    await waitForRoom(page, 'Room_Game');
    expect(problems).toEqual([]);
  });

  test('writes nothing to the console through a start and a match, unless the address says ?verbose', async ({ page, server }) => {
    const lines = [];
    page.on('console', (m) => lines.push(m.type() + ': ' + m.text()));
    await page.goto(server.url + '/');
    await press(page, await waitForText(page, 'OK'));
    await throughFirstSettings(page);
    await press(page, await waitForText(page, 'Local Friends'));
    await waitForRoom(page, 'Room_Game');
    await playToAWin(page, false);
    expect(lines).toEqual([]);
    // The same page with ?verbose shows its debug lines.
    await page.goto(server.url + '/?verbose');
    await waitForRoom(page, 'Room_Menu');
    await expect.poll(() => lines.length).toBeGreaterThan(0);
  });
});
