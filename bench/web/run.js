#!/usr/bin/env node
// The browser version's figures, in one run against a droplane-server --web of its own:
// download size (script + wasm + packed fonts, raw and as served gzipped), time from navigation
// to the first drawn frame and to the menu in headless Chromium, and the median and 99th
// percentile frame cost of the first-run screen, the menu and a match screen once each has
// settled, and of every frame of each room from the page's start (the start screens included),
// and the longest task that held the page's main thread from navigation to the first-run screen
// (the browser's long-task entries: tasks over 50 ms).
// DD_FRAMES_DUMP=FILE writes every frame's cost by room as JSON.
//
//   node bench/web/run.js [build/bin/droplane-server] [build-web/page] [WIDTHxHEIGHT@DPR]
const path = require('path');
const fs = require('fs');
const os = require('os');
const { spawn } = require('child_process');
const { chromium } = require(path.join(__dirname, '..', '..', 'web-tests', 'node_modules', 'playwright-core'));

const root = path.resolve(__dirname, '..', '..');
const serverBin = process.argv[2] || path.join(root, 'build', 'bin', 'droplane-server');
const webDir = process.argv[3] || path.join(root, 'build-web', 'page');
const [size, dpr] = (process.argv[4] || '720x1280@1').split('@');
const [width, height] = size.split('x').map(Number);

function percentile(sorted, p) {
  if (!sorted.length) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
}

async function main() {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'droplane-bench-web-'));
  const server = spawn(serverBin, ['--port', '0', '--data-dir', dataDir, '--web', webDir, '--access-log', 'off'],
                       { stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise((resolve) => {
    let out = '';
    server.stdout.on('data', (d) => { out += d; const m = /listening on (\S+)/.exec(out); if (m) resolve(m[1]); });
  });
  try {
    let raw = 0, gz = 0;
    for (const f of ['index.js', 'index.wasm', 'index.data']) {
      const plain = await fetch(url + '/' + f, { headers: { 'Accept-Encoding': 'identity' } });
      raw += (await plain.arrayBuffer()).byteLength;
      // Node's fetch decodes gzip; the served size is the Content-Length of the gzipped reply.
      const packed = await fetch(url + '/' + f, { headers: { 'Accept-Encoding': 'gzip' } });
      gz += Number(packed.headers.get('content-length'));
      await packed.arrayBuffer();
      console.log(`${f}: ${plain.headers.get('content-length')} bytes, ${packed.headers.get('content-length')} served gzipped`);
    }
    console.log(`download: ${raw} bytes raw, ${gz} bytes gzipped`);

    const browser = await chromium.launch({
      executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
      args: ['--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
    });
    const page = await browser.newPage({ viewport: { width, height }, deviceScaleFactor: Number(dpr || 1) });
    // Frame costs by room from the page's start (every frame, entries included), and the
    // steady ones: each screen's frames after it has been shown for two seconds, so that the
    // pictures uploaded and the glyphs baked on first use, and the popups sliding in, are left out.
    const all = {}, steady = {};
    const add = (into, label, list) => { (into[label] = into[label] || []).push(...list); };
    const take = async () => page.evaluate(() => Module.dd.frameCosts());
    const drop = async () => { for (const [room, list] of Object.entries(await take())) add(all, room, list); };
    const keep = async (label) => {
      for (const [room, list] of Object.entries(await take())) {
        add(all, room, list);
        add(steady, label || room, list);
      }
    };
    const popups = () => page.evaluate(() => Module.dd.screen().sprites.filter((s) => /Popup/.test(s.name)).length);
    const settled = async (label) => {
      await page.waitForTimeout(2000);
      await drop();
      await page.waitForTimeout(4000);
      const open = await popups();
      await keep(label && open ? `${label} (popup pictures drawn: ${open})` : label);
    };
    const waitRoom = (r) => page.waitForFunction((r) => { try { return Module.dd.screen().room === r; } catch (e) { return false; } }, r, { timeout: 60000 });
    const pressText = async (text) => {
      const p = await page.evaluate((t) => {
        const e = Module.dd.screen().texts.find((x) => x.text === t);
        const c = Module.dd.canvas(), r = c.getBoundingClientRect();
        return [r.left + e.x * r.width / c.width, r.top + e.y * r.height / c.height];
      }, text);
      await page.mouse.click(p[0], p[1]);
    };
    const pressSprite = async (name) => {
      const p = await page.evaluate((n) => {
        const e = Module.dd.screen().sprites.find((x) => x.name === n);
        if (!e) return null;
        const c = Module.dd.canvas(), r = c.getBoundingClientRect();
        return [r.left + e.x * r.width / c.width, r.top + e.y * r.height / c.height];
      }, name);
      if (p) await page.mouse.click(p[0], p[1]);
      return !!p;
    };

    // Tasks over 50 ms, as the browser reports them, from the page's first script on.
    await page.addInitScript(() => {
      window.droplaneLongTasks = [];
      try {
        new PerformanceObserver((list) => {
          for (const e of list.getEntries()) window.droplaneLongTasks.push(e.duration);
        }).observe({ type: 'longtask', buffered: true });
      } catch (e) {}
    });
    // A new player: navigation to the first frame, then the first-run screen.
    await page.goto(url + '/');
    await page.waitForFunction(() => window.droplaneFirstFrame !== undefined, null, { timeout: 60000 });
    const first = await page.evaluate(() => window.droplaneFirstFrame);
    await waitRoom('Room_FirstTimeOpen');
    const startTasks = await page.evaluate(() => window.droplaneLongTasks.slice());
    await settled('Room_FirstTimeOpen');
    await pressText('OK');
    await waitRoom('Room_Menu');
    await settled('Room_Menu, first visit');
    for (let i = 0; i < 3 && await pressSprite('Spr_Popup_button_ok'); ++i) await page.waitForTimeout(1500);
    await settled('Room_Menu, first visit, popups closed');
    // A returning player: navigation to the menu.
    await page.reload();
    await waitRoom('Room_Menu');
    const menuAt = await page.evaluate(() => performance.now());
    await settled('Room_Menu, returning');
    await pressText('Local Friends');
    await waitRoom('Room_Game');
    await settled('Room_Game, friends');
    await drop();
    console.log(`navigation to the first drawn frame (new player): ${first.toFixed(0)} ms`);
    console.log(`navigation to the menu (returning player): ${menuAt.toFixed(0)} ms`);
    console.log(`longest start-up task (new player, to the first-run screen): ` +
                `${startTasks.length ? Math.max(...startTasks).toFixed(0) + ' ms' : 'none over 50 ms'}; ` +
                `tasks over 50 ms: ${startTasks.length}`);
    const line = (label, list) => {
      const sorted = list.slice().sort((a, b) => a - b);
      console.log(`  ${label}: ${percentile(sorted, 0.5).toFixed(2)} / ${percentile(sorted, 0.99).toFixed(2)} / ` +
                  `${sorted[sorted.length - 1].toFixed(2)} / ${sorted.length}`);
    };
    console.log(`frame cost at ${width}x${height}@${dpr || 1}, steady (ms, median / p99 / max / frames):`);
    for (const [label, list] of Object.entries(steady)) line(label, list);
    console.log('every frame of each room, entries included (ms, median / p99 / max / frames):');
    for (const [room, list] of Object.entries(all)) line(room, list);
    if (process.env.DD_FRAMES_DUMP) fs.writeFileSync(process.env.DD_FRAMES_DUMP, JSON.stringify(all));
    await browser.close();
  } finally {
    server.kill('SIGTERM');
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
