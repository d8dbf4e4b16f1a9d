// The page hears of its notices over the database's event stream: a notice the server leaves for
// the player shows within about a second, with no poll in between. A page whose server refuses
// the stream still polls for them, tries the stream again after growing pauses, and goes back to
// it once the server can stream.
const { test, expect, screen, waitForText, frames, press, throughFirstSettings, users } = require('./fixtures');

const isStream = (request) => (request.headers()['accept'] || '').includes('text/event-stream');
const isNotices = (request) => /\/db\/Private\/[^/]+\/updates\.json/.test(request.url());

// Records every read of the player's notices: {at, stream} for each request, and the time each
// stream was answered 200.
function watchNotices(page) {
  const seen = { requests: [], streamsOpen: [] };
  page.on('request', (r) => { if (isNotices(r)) seen.requests.push({ at: Date.now(), stream: isStream(r) }); });
  page.on('response', (r) => {
    if (isNotices(r.request()) && isStream(r.request()) && r.status() === 200) seen.streamsOpen.push(Date.now());
  });
  return seen;
}

const polls = (seen, since) => seen.requests.filter((r) => !r.stream && r.at >= since).length;

// A new player's way to the signed-in menu; its uid.
async function newPlayer(page, server) {
  const before = new Set(Object.keys(await users(server)));
  await page.goto(server.url + '/');
  await press(page, await waitForText(page, 'OK'));
  await throughFirstSettings(page);
  const uid = Object.keys(await users(server)).find((u) => !before.has(u));
  expect(uid).toBeTruthy();
  return uid;
}

// The opponent moves in a match with the player: the server leaves the player a "Your turn" notice.
async function opponentMoves(server, uid, opponent, context) {
  await server.write('Users/' + opponent, { name: opponent, photo: 'Sprite_profile_2' });
  await server.write('Matchmaking/Games/' + context, {
    P1: opponent, P2: uid, P1_wins: 0, P2_wins: 0,
    match: { playerStarter: opponent, playerTurn: uid, lastUpdate: Date.now(), board: Array(7).fill('000000'), lastMove: { player: opponent, row: 2 } },
  });
}

const yourTurns = async (page) => (await screen(page)).texts.filter((t) => t.text === 'Your turn').length;

// Waits until one more "Your turn" banner shows than `before`; the time it took from `since`.
async function nextBanner(page, before, since, timeout) {
  await page.waitForFunction((n) => {
    try { return Module.dd.screen().texts.filter((t) => t.text === 'Your turn').length > n; } catch (e) { return false; }
  }, before, { timeout });
  return Date.now() - since;
}

test('a notice reaches the page over the event stream within about a second, with no poll between', async ({ page, server, problems }) => {
  const seen = watchNotices(page);
  const uid = await newPlayer(page, server);
  await expect.poll(() => seen.streamsOpen.length, { timeout: 20000 }).toBeGreaterThan(0);
  await frames(page, 30);  // the stream's first put has been read

  const before = await yourTurns(page);
  const t0 = Date.now();
  await opponentMoves(server, uid, 'Ana', 'webStreamMatch1');
  const took = await nextBanner(page, before, t0, 10000);
  expect(took, 'the banner after the write').toBeLessThan(1500);
  expect(polls(seen, t0), 'polls of the notices meanwhile').toBe(0);
  // Handled: the notice is removed by its key; the stream stays the only one.
  await expect.poll(() => server.read('Private/' + uid + '/updates')).toBeNull();
  expect(seen.requests.filter((r) => r.stream).length).toBe(1);
  expect(problems).toEqual([]);
});

test('a page whose server cannot stream polls for its notices and goes back to the stream once it can', async ({ page, server, problems }) => {
  test.setTimeout(180000);
  // The server answers a stream as one that cannot stream does: 406 with its error.
  const refusals = [];
  const refuse = (route) => {
    if (!isStream(route.request())) return route.continue();
    refusals.push(Date.now());
    return route.fulfill({
      status: 406, contentType: 'application/json; charset=utf-8',
      body: JSON.stringify({ error: 'Streaming (text/event-stream) is not supported by this server; poll with GET instead.' }),
    });
  };
  await page.route(/\/db\/Private\/[^/]+\/updates\.json/, refuse);
  const seen = watchNotices(page);
  const uid = await newPlayer(page, server);
  await expect.poll(() => refusals.length, { timeout: 20000 }).toBeGreaterThan(0);

  // The poll brings the notice (every 8 s).
  const t0 = Date.now();
  await opponentMoves(server, uid, 'Cleo', 'webStreamMatch2');
  await nextBanner(page, 0, t0, 30000);
  expect(polls(seen, t0), 'polls of the notices since the write').toBeGreaterThan(0);
  await expect.poll(() => server.read('Private/' + uid + '/updates')).toBeNull();

  // Each refused stream is tried again after a longer pause than the one before.
  await expect.poll(() => refusals.length, { timeout: 30000 }).toBeGreaterThanOrEqual(4);
  const gaps = refusals.slice(1).map((t, i) => t - refusals[i]);
  for (let i = 1; i < gaps.length; ++i) expect(gaps[i], 'pauses ' + gaps.join(', ')).toBeGreaterThan(gaps[i - 1] * 1.5);
  expect(gaps[0]).toBeGreaterThan(700);

  // The server can stream again: the next try opens the stream, and a notice is there within a second.
  await page.unroute(/\/db\/Private\/[^/]+\/updates\.json/, refuse);
  await expect.poll(() => seen.streamsOpen.length, { timeout: 70000 }).toBeGreaterThan(0);
  await frames(page, 30);
  const before = await yourTurns(page);
  const t1 = Date.now();
  await opponentMoves(server, uid, 'Dora', 'webStreamMatch3');
  const took = await nextBanner(page, before, t1, 10000);
  expect(took, 'the banner after the write').toBeLessThan(1500);
  expect(polls(seen, t1), 'polls of the notices meanwhile').toBe(0);
  await expect.poll(() => server.read('Private/' + uid + '/updates')).toBeNull();

  // What the refusals left in the console, and nothing else.
  const refused = (p) => (p.startsWith('HTTP 406: ') && p.includes('/updates.json')) ||
    p === 'console: Failed to load resource: the server responded with a status of 406 (Not Acceptable)';
  expect(problems.filter((p) => !refused(p))).toEqual([]);
});
