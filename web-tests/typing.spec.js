// Typing on a phone: a tap on the name focuses the page's text field within the tap (a phone's
// browser shows its keyboard only for such a focus), and what a phone's keyboard sends arrives:
// text with no key (insertText: an emoji keyboard, dictation, autocorrect) and an input method's
// composition, taken once it is committed. The friend-code box's paste button reads the system
// clipboard once the browser allows it.
const { test, expect, screen, waitForText, waitForSprite, frames, press, throughFirstSettings, users } = require('./fixtures');

// Records, for each focus of the page's text field, the event the page was handling then
// ("none" outside any event: a focus the browser does not count as the player's).
function recordFieldFocus() {
  window.fieldFocus = [];
  const focus = HTMLElement.prototype.focus;
  HTMLElement.prototype.focus = function (...args) {
    if (this.id === 'text-input') window.fieldFocus.push(window.event ? window.event.type : 'none');
    return focus.apply(this, args);
  };
}

test.describe('typing on a phone', () => {
  test.use({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true });

  test('a tap on the name focuses the text field within the tap; inserted, composed and emoji text become the name', async ({ page, server, problems }) => {
    await page.addInitScript(recordFieldFocus);
    const before = new Set(Object.keys(await users(server)));
    await page.goto(server.url + '/');
    await press(page, await waitForText(page, 'Anonymous'), true);
    await expect.poll(() => page.evaluate(() => document.activeElement && document.activeElement.id)).toBe('text-input');
    const focused = await page.evaluate(() => window.fieldFocus);
    expect(focused[0], JSON.stringify(focused)).toMatch(/^(pointerdown|pointerup|touchstart|touchend)$/);

    // A phone's keyboard sends Backspace as a key on an empty field; the game takes one a frame.
    for (let i = 0; i < 12; ++i) {
      await page.keyboard.press('Backspace');
      await page.waitForTimeout(100);
    }
    await frames(page, 3);
    await page.keyboard.insertText('李');
    await waitForText(page, '李');
    // An input method composes "ni" and commits 你: only the committed text is typed.
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Input.imeSetComposition', { text: 'n', selectionStart: 1, selectionEnd: 1 });
    await cdp.send('Input.imeSetComposition', { text: 'ni', selectionStart: 2, selectionEnd: 2 });
    await frames(page, 5);
    expect((await screen(page)).texts.some((t) => t.text.includes('ni'))).toBe(false);
    await cdp.send('Input.insertText', { text: '你' });
    await waitForText(page, '李你');
    await page.keyboard.insertText('😀');
    await waitForText(page, '李你😀');
    await frames(page, 3);
    await page.keyboard.press('Enter');
    await frames(page, 5);
    expect(await page.evaluate(() => document.activeElement && document.activeElement.id)).not.toBe('text-input');

    await press(page, await waitForText(page, 'OK'), true);
    await expect.poll(async () => {
      const added = Object.entries(await users(server)).filter(([uid]) => !before.has(uid));
      return added.map(([, u]) => u.name);
    }).toEqual(['李你😀']);
    expect(problems).toEqual([]);
  });

  test.describe('with the clipboard allowed', () => {
    test.use({ permissions: ['clipboard-read', 'clipboard-write'] });

    test('the friend-code box pastes the code from the system clipboard', async ({ page, server, problems }) => {
      await page.goto(server.url + '/');
      await press(page, await waitForText(page, 'OK'), true);
      await throughFirstSettings(page, true);
      await press(page, await waitForText(page, 'vs Friends'), true);
      await press(page, await waitForText(page, 'Enter Code'), true);
      await waitForText(page, 'Code:');
      // Copied in another app: the page never saw a paste event for it.
      await page.evaluate(() => navigator.clipboard.writeText('Play Droplane Didizu with me, my code: xk7q'));
      await press(page, await waitForSprite(page, 'Sprite_textBox_paste'), true);
      await waitForText(page, 'XK7Q');
      expect(problems).toEqual([]);
    });
  });
});
