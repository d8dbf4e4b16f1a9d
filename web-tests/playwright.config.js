// Browser tests of the game's browser version: Debian's Chromium (headless, WebGL through its
// software renderer) driven by Playwright against a real droplane-server --web.
const { defineConfig } = require('@playwright/test');

module.exports = defineConfig({
  testDir: '.',
  testMatch: /.*\.spec\.js$/,
  timeout: 120000,
  expect: { timeout: 20000 },
  workers: process.env.WEB_TEST_WORKERS ? Number(process.env.WEB_TEST_WORKERS) : 2,
  reporter: [['list']],
  use: {
    browserName: 'chromium',
    launchOptions: {
      executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
      args: ['--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--autoplay-policy=no-user-gesture-required'],
    },
  },
});
