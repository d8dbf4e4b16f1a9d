#!/usr/bin/env node
// Screenshots of the browser version from headless Chromium: the start screen, the menu and a
// friend match, at a phone shape (390x844 at devicePixelRatio 3) and a desktop shape (1280x800).
//   node bench/web/screenshots.js OUT_DIR [build/bin/droplane-server] [build-web/page]
const path = require('path');
const fs = require('fs');
const os = require('os');
const { spawn } = require('child_process');
const { chromium } = require(path.join(__dirname, '..', '..', 'web-tests', 'node_modules', 'playwright-core'));

const root = path.resolve(__dirname, '..', '..');
const out = process.argv[2] || '.';
const serverBin = process.argv[3] || path.join(root, 'build', 'bin', 'droplane-server');
const webDir = process.argv[4] || path.join(root, 'build-web', 'page');

async function shots(url, browser, name, viewport, deviceScaleFactor) {
  const page = await browser.newPage({ viewport, deviceScaleFactor });
  const at = (pick) => page.evaluate((pick) => {
    const s = Module.dd.screen();
    const e = pick.text ? s.texts.find((t) => t.text === pick.text) : s.sprites.find((t) => t.name === pick.name);
    if (!e) return null;
    const c = Module.dd.canvas(), r = c.getBoundingClientRect();
    return [r.left + e.x * r.width / c.width, r.top + e.y * r.height / c.height];
  }, pick);
  const waitRoom = (r) => page.waitForFunction((r) => { try { return Module.dd.screen().room === r; } catch (e) { return false; } }, r, { timeout: 60000 });
  await page.goto(url + '/');
  await page.waitForFunction(() => { try { return Module.dd.screen().room === 'Room_start'; } catch (e) { return false; } }, null, { timeout: 60000 });
  await page.screenshot({ path: path.join(out, `${name}-start.png`) });
  await waitRoom('Room_FirstTimeOpen');
  await page.waitForTimeout(3000);
  let p = await at({ text: 'OK' });
  await page.mouse.click(p[0], p[1]);
  await waitRoom('Room_Menu');
  // A new player is led into the settings and the age confirmation: OK on each once at rest.
  await page.waitForFunction(() => Module.dd.screen().texts.some((t) => t.text === 'Settings'), null, { timeout: 60000 });
  for (let i = 0; i < 4; ++i) {
    await page.waitForTimeout(3500);
    if (!(p = await at({ name: 'Spr_Popup_button_ok' }))) break;
    await page.mouse.click(p[0], p[1]);
  }
  await page.waitForTimeout(1000);
  await page.screenshot({ path: path.join(out, `${name}-menu.png`) });
  p = await at({ text: 'Local Friends' });
  await page.mouse.click(p[0], p[1]);
  await waitRoom('Room_Game');
  await page.waitForTimeout(3000);
  for (const column of [3, 4, 3]) {
    p = await page.evaluate((c) => Module.dd.roomToPage(20 + (c + 0.5) * (680 / 7), 1000), column);
    await page.mouse.click(p[0], p[1]);
    await page.waitForTimeout(2500);
  }
  await page.screenshot({ path: path.join(out, `${name}-match.png`) });
  await page.close();
}

async function main() {
  fs.mkdirSync(out, { recursive: true });
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'droplane-shots-'));
  const server = spawn(serverBin, ['--port', '0', '--data-dir', dataDir, '--web', webDir, '--access-log', 'off'],
                       { stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise((resolve) => {
    let text = '';
    server.stdout.on('data', (d) => { text += d; const m = /listening on (\S+)/.exec(text); if (m) resolve(m[1]); });
  });
  try {
    const browser = await chromium.launch({
      executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
      args: ['--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
    });
    await shots(url, browser, 'phone-390x844@3', { width: 390, height: 844 }, 3);
    await shots(url, browser, 'desktop-1280x800', { width: 1280, height: 800 }, 1);
    await browser.close();
  } finally {
    server.kill('SIGTERM');
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
