// Text in any script: characters the bundled fonts lack (a CJK name, an emoji) are drawn by the
// browser with the system's fonts, not as the empty box of a missing glyph; emoji keep their
// colours.
const { test, expect, waitForText, rename, textToPage, decodePng } = require('./fixtures');

// The screen around the drawn name, as pixels.
async function namePicture(page, name) {
  const [x, y] = await textToPage(page, await waitForText(page, name));
  return decodePng(await page.screenshot({ clip: { x: x - 24, y: y - 14, width: 48, height: 28 } }));
}

// Pixels of the name's white lettering, and pixels of strong colour.
function count(picture) {
  let white = 0, coloured = 0;
  for (let i = 0; i < picture.rgba.length; i += 4) {
    const [r, g, b] = picture.rgba.subarray(i, i + 3);
    if (r > 200 && g > 200 && b > 200) ++white;
    if (Math.max(r, g, b) - Math.min(r, g, b) > 120 && Math.max(r, g, b) > 180) ++coloured;
  }
  return { white, coloured };
}

// Pixels where two pictures differ clearly.
function differing(a, b) {
  let n = 0;
  for (let i = 0; i < a.rgba.length; i += 4)
    if (Math.abs(a.rgba[i] - b.rgba[i]) + Math.abs(a.rgba[i + 1] - b.rgba[i + 1]) + Math.abs(a.rgba[i + 2] - b.rgba[i + 2]) > 150) ++n;
  return n;
}

test.describe('text in any script', () => {
  test.use({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true });

  test('a CJK name is drawn as its letter, not the empty box, and an emoji name in colour', async ({ page, server, problems }) => {
    await page.goto(server.url + '/');
    // A character no font has: what the empty box of a missing glyph looks like here.
    const missing = '\u{10FFFD}';
    await rename(page, 'Anonymous', missing, true);
    const box = await namePicture(page, missing);
    await rename(page, missing, '李', true);
    const cjk = await namePicture(page, '李');
    await rename(page, '李', '😀', true);
    const emoji = await namePicture(page, '😀');
    const shown = { box: count(box), cjk: count(cjk), emoji: count(emoji), cjkVsBox: differing(cjk, box) };
    expect(shown.cjkVsBox, JSON.stringify(shown)).toBeGreaterThan(150);
    expect(shown.cjk.white, JSON.stringify(shown)).toBeGreaterThan(100);
    expect(shown.emoji.coloured, JSON.stringify(shown)).toBeGreaterThan(150);
    expect(shown.box.coloured, JSON.stringify(shown)).toBeLessThan(20);
    expect(problems).toEqual([]);
  });
});
