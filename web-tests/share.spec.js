// Sharing in the page: a friend match won by clicks, the result popup's share button, the share
// card over the finished board; a tap on the card hands the picture to the browser's share sheet
// where the browser shares files, and downloads it where it does not.
const fs = require('fs');
const { test, expect, screen, waitForText, waitForSprite, waitForRoom, roomToPage, frames, press, throughFirstSettings, playToAWin } = require('./fixtures');

const pngSignature = [137, 80, 78, 71, 13, 10, 26, 10];

// The card's middle in room units: the card (900 high) rests centred in the 1400-high game room.
const cardMiddle = [360, 700];

async function shareCardOverAWin(page, server) {
  await page.goto(server.url + '/');
  await press(page, await waitForText(page, 'OK'));
  await throughFirstSettings(page);
  await press(page, await waitForText(page, 'Local Friends'));
  await waitForRoom(page, 'Room_Game');
  await playToAWin(page, false);
  await press(page, await waitForSprite(page, 'Spr_Popup_button_share'));
  await waitForSprite(page, 'Sprite_SharePictureImage');
  await frames(page, 90);  // it slides in
  return roomToPage(page, ...cardMiddle);
}

test.describe('the share card', () => {
  test.describe('in a landscape desktop window', () => {
    test.use({ viewport: { width: 1280, height: 800 } });

    test('shows the capture in its own shape, not squeezed into the portrait card', async ({ page, server, problems }) => {
      await shareCardOverAWin(page, server);
      const now = await screen(page);
      const card = now.sprites.find((s) => s.name === 'Sprite_SharePictureImage');
      // The capture: a picture loaded from its file (named "added:N"), drawn scaled into the card.
      const capture = now.sprites.find((s) => s.name.startsWith('added:'));
      expect(capture, JSON.stringify(now.sprites)).toBeTruthy();
      expect(capture.xscale).toBeLessThan(1);
      expect(capture.yscale).toBeCloseTo(capture.xscale, 6);
      expect(card).toBeTruthy();
      expect(problems).toEqual([]);
    });
  });

  test('downloads the picture where the browser has no share sheet for files', async ({ page, server, problems }) => {
    expect(await page.evaluate(() => typeof navigator.share)).toBe('undefined');  // Chromium on Linux
    const [x, y] = await shareCardOverAWin(page, server);
    const [download] = await Promise.all([page.waitForEvent('download'), page.mouse.click(x, y)]);
    expect(download.suggestedFilename()).toBe('Droplane Didizu.png');
    const bytes = fs.readFileSync(await download.path());
    expect([...bytes.subarray(0, 8)]).toEqual(pngSignature);
    expect(bytes.length).toBeGreaterThan(10000);  // the whole screen, not an empty picture
    await waitForText(page, 'Picture downloaded as');
    expect(problems).toEqual([]);
  });

  test('opens the share sheet with the picture where the browser shares files', async ({ page, server, problems }) => {
    // The browser's share sheet, standing in for the system's: it records what it was given.
    await page.addInitScript(() => {
      window.shared = [];
      navigator.canShare = (data) => !!(data && data.files && data.files.length > 0);
      navigator.share = async (data) => {
        for (const f of data.files)
          window.shared.push({ name: f.name, type: f.type, head: [...new Uint8Array(await f.arrayBuffer()).slice(0, 8)], size: f.size });
      };
    });
    let downloads = 0;
    page.on('download', () => ++downloads);
    const [x, y] = await shareCardOverAWin(page, server);
    await page.mouse.click(x, y);
    await expect.poll(() => page.evaluate(() => window.shared.length)).toBe(1);
    const [file] = await page.evaluate(() => window.shared);
    expect(file.name).toBe('Droplane Didizu.png');
    expect(file.type).toBe('image/png');
    expect(file.head).toEqual(pngSignature);
    expect(file.size).toBeGreaterThan(10000);
    await frames(page, 30);
    expect(downloads).toBe(0);
    expect(problems).toEqual([]);
  });
});
