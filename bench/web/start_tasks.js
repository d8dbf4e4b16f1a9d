#!/usr/bin/env node
// What holds the page's main thread while the browser version starts: every long task (the
// browser's entries of tasks over 50 ms) from navigation until the first-run screen has stood
// for a second, each with what ran inside it (an animation frame, a timer, the WebGL context's
// making, the page's first game frame), and the page's own start-up steps. A new player's start,
// several loads at a phone shape (390x844 at devicePixelRatio 3, touch) and a desktop shape
// (1280x800); each load in a fresh browser profile.
//   node bench/web/start_tasks.js [RUNS] [build/bin/droplane-server] [build-web/page]
// DD_START_TASKS_JSON=FILE writes every load's entries as JSON.
const path = require('path');
const fs = require('fs');
const os = require('os');
const { spawn } = require('child_process');
const { chromium } = require(path.join(__dirname, '..', '..', 'web-tests', 'node_modules', 'playwright-core'));

const root = path.resolve(__dirname, '..', '..');
const runs = Number(process.argv[2] || 5);
const serverBin = process.argv[3] || path.join(root, 'build', 'bin', 'droplane-server');
const webDir = process.argv[4] || path.join(root, 'build-web', 'page');
const shapes = [
  { name: 'phone 390x844@3', viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true },
  { name: 'desktop 1280x800', viewport: { width: 1280, height: 800 }, deviceScaleFactor: 1 },
];

// Runs in the page before its own scripts: long tasks, and the start and end of every animation
// frame callback, timer callback and getContext call, so that each long task can be told by
// what ran inside it.
function instrument() {
  const w = window;
  w.ddTasks = [];
  w.ddRuns = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) w.ddTasks.push({ start: e.startTime, ms: e.duration });
  }).observe({ type: 'longtask', buffered: true });
  const timed = (kind, fn) => function () {
    const start = performance.now();
    try { return fn.apply(this, arguments); } finally {
      const ms = performance.now() - start;
      if (ms >= 5) w.ddRuns.push({ kind, start, ms });
    }
  };
  const raf = w.requestAnimationFrame.bind(w);
  w.requestAnimationFrame = (cb) => raf(timed('animation frame', cb));
  const st = w.setTimeout.bind(w);
  w.setTimeout = (cb, ms, ...rest) => (typeof cb === 'function' ? st(timed('timer', cb), ms, ...rest) : st(cb, ms, ...rest));
  const get = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (kind, attrs) {
    const start = performance.now();
    try { return get.call(this, kind, attrs); } finally {
      const ms = performance.now() - start;
      if (ms >= 1) w.ddRuns.push({ kind: 'getContext ' + kind + ' at ' + this.width + 'x' + this.height, start, ms });
    }
  };
}

async function load(browser, url, shape) {
  const context = await browser.newContext({ viewport: shape.viewport, deviceScaleFactor: shape.deviceScaleFactor,
                                             hasTouch: !!shape.hasTouch, isMobile: !!shape.isMobile });
  const page = await context.newPage();
  await page.addInitScript(instrument);
  await page.goto(url + '/');
  await page.waitForFunction(() => { try { return Module.dd.screen().room === 'Room_FirstTimeOpen'; } catch (e) { return false; } },
                             null, { timeout: 60000 });
  await page.waitForTimeout(1000);
  const got = await page.evaluate(() => ({
    tasks: window.ddTasks, runs: window.ddRuns, firstFrame: window.droplaneFirstFrame,
    steps: Module.dd.startUpCosts(), frames: Module.dd.frameCosts(), webglMs: Module.dd.webglMs,
  }));
  await context.close();
  // What ran inside each long task: the callbacks whose time lies within it.
  for (const t of got.tasks) {
    t.inside = got.runs.filter((r) => r.start >= t.start - 1 && r.start + r.ms <= t.start + t.ms + 1)
      .map((r) => `${r.kind} ${r.ms.toFixed(0)} ms`);
    if (got.firstFrame >= t.start && got.firstFrame <= t.start + t.ms + 1) t.inside.push('the first game frame');
  }
  return got;
}

async function main() {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'droplane-start-tasks-'));
  const server = spawn(serverBin, ['--port', '0', '--data-dir', dataDir, '--web', webDir, '--access-log', 'off'],
                       { stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise((resolve) => {
    let out = '';
    server.stdout.on('data', (d) => { out += d; const m = /listening on (\S+)/.exec(out); if (m) resolve(m[1]); });
  });
  const all = {};
  try {
    const browser = await chromium.launch({
      executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
      args: ['--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
    });
    for (const shape of shapes) {
      all[shape.name] = [];
      console.log(`== ${shape.name}`);
      for (let i = 0; i < runs; ++i) {
        const got = await load(browser, url, shape);
        all[shape.name].push(got);
        const longest = Math.max(0, ...got.tasks.map((t) => t.ms));
        const step = got.steps.reduce((m, s) => (s[1] > m[1] ? s : m), ['', 0]);
        const firstFrames = Object.entries(got.frames).map(([room, list]) => `${room} ${list[0].toFixed(0)}`).join(', ');
        console.log(`load ${i + 1}: first frame at ${got.firstFrame.toFixed(0)} ms; longest task ${longest.toFixed(0)} ms; ` +
                    `WebGL context ${got.webglMs === undefined ? '?' : got.webglMs.toFixed(0)} ms; ` +
                    `longest step ${step[0]} ${step[1].toFixed(0)} ms; first frame of each room (ms): ${firstFrames}`);
        for (const t of got.tasks)
          console.log(`    task at ${t.start.toFixed(0)} ms: ${t.ms.toFixed(0)} ms` + (t.inside.length ? ' — ' + t.inside.join('; ') : ''));
      }
      const longest = all[shape.name].map((g) => Math.max(0, ...g.tasks.map((t) => t.ms))).sort((a, b) => a - b);
      console.log(`${shape.name}: longest task per load (ms, sorted): ${longest.map((v) => v.toFixed(0)).join(' ')}`);
    }
    await browser.close();
    if (process.env.DD_START_TASKS_JSON) fs.writeFileSync(process.env.DD_START_TASKS_JSON, JSON.stringify(all, null, 1));
  } finally {
    server.kill('SIGTERM');
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
