// A lost WebGL context (a phone puts the page away, the GPU resets): the page keeps it
// restorable, takes no taps while the screen is black, and shows the same screen again within a
// second of the browser giving the context back.
const { test, expect, screen, waitForText, frames, textToPage, decodePng } = require('./fixtures');

// The share of pixels that differ clearly between two screenshots of one size.
function changed(a, b) {
  let n = 0;
  for (let i = 0; i < a.rgba.length; i += 4)
    if (Math.abs(a.rgba[i] - b.rgba[i]) + Math.abs(a.rgba[i + 1] - b.rgba[i + 1]) + Math.abs(a.rgba[i + 2] - b.rgba[i + 2]) > 90) ++n;
  return n / (a.width * a.height);
}

test('a lost WebGL context comes back with the same screen within a second; taps while it is lost do nothing', async ({ page, server, problems }) => {
  await page.goto(server.url + '/');
  await waitForText(page, 'Welcome!');
  const ok = await waitForText(page, 'OK');
  await frames(page, 60);  // the screen has come to rest
  const before = decodePng(await page.screenshot());

  await page.evaluate(() => {
    window.loseContext = document.getElementById('canvas').getContext('webgl').getExtension('WEBGL_lose_context');
    window.loseContext.loseContext();
  });
  await page.waitForTimeout(300);
  expect(changed(before, decodePng(await page.screenshot()))).toBeGreaterThan(0.3);  // the screen is gone
  const [x, y] = await textToPage(page, ok);
  await page.mouse.click(x, y);
  await page.waitForTimeout(500);
  expect((await screen(page)).room).toBe('Room_FirstTimeOpen');

  await page.evaluate(() => window.loseContext.restoreContext());
  const back = Date.now();
  await expect.poll(async () => changed(before, decodePng(await page.screenshot())), { timeout: 1000, intervals: [100] })
    .toBeLessThan(0.05);
  console.log('the screen was back after ' + (Date.now() - back) + ' ms');
  // It goes on as before: the tap now counts.
  await page.mouse.click(x, y);
  await expect.poll(async () => (await screen(page)).room).toBe('Room_Menu');
  expect(problems).toEqual([]);
});
