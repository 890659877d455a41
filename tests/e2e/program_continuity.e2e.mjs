// A stream carries on across restarts of glowcast. The real program with a saved Twitch sign-in starts its EventSub
// listener with no dashboard page open; the streamer goes live, turns on Twitch chat, the chat bot and the Streamlabs
// tip socket, and leaves the dashboard tab and the alert overlay (an OBS browser source) open. The tab is reloaded
// while a follow comes. glowcast is ended with Ctrl-C and started again, then killed (SIGKILL) with the tab closed and
// started again, then frozen (SIGSTOP) while 90 s pass on its clock (GLOWCAST_TEST_CLOCK, which otherwise goes as
// the real one) and let go; then, with no tab open, frozen again and ended with Ctrl-C. After each, every connection
// is back by itself, and a follow, a tip (the socket sends one 2 s after it joins, and after a wake), a chat line and
// a bot command each reach the overlay, the hub and the bot exactly once; the session carries on with its counts,
// and the back end, the pills and the tab say what runs.
// Runs in a network namespace of its own (the hub's port).
import { chmodSync, mkdirSync, mkdtempSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { equal, fail, kStuckMs } from './lib/check.mjs';
import { launchChromium } from './lib/chromium.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { startPeer } from './lib/peer.mjs';
import { copyPackagedOverlay, dashboardAddress, launch, stopCleanly } from './lib/program.mjs';

inOwnNetwork();
const bin = process.env.GLOWCAST_BIN;
if (!bin) throw new Error('GLOWCAST_BIN must be set');
const kHub = 'http://127.0.0.1:4747';
const kClientId = 'k8dwz3ntr5ga1qxm9chj2ul6ybe4fo';
const kTipToken = 'labs-continuity-token';

// The longest keepalive Twitch allows: a socket that was on before the freeze is still on after it.
const twitch = await startPeer('twitch_peer.mjs', { user: { id: '4242', login: 'streamer', display_name: 'Streamer' },
  access_tokens: ['tok-1'], keepalive_seconds: 600 });
const chat = await startPeer('twitch_chat_peer.mjs', {});
// Every join of the tip socket gets one tip two seconds later, a tip fired just after each start, and its
// connection one more when the test says "wake" (written once for every connection, live or not). The heartbeat is
// slow enough that the freeze does not end the socket.
const tip = { emit: 'event', data: { type: 'donation', message: [{ name: 'Ann', amount: '$5.00', message: 'hi',
  currency: 'usd' }] } };
const wakeTip = [{ await_stdin: 'wake' }, { sleep: 2000 }, tip];
const labs = await startPeer('socketio_peer.mjs', { options: { pingInterval: 600000, pingTimeout: 20000 },
  on_connect: [{ sleep: 2000 }, tip, ...wakeTip, ...wakeTip] });
const kLiveAt = '2026-12-16T19:55:00Z';

const scratch = mkdtempSync(join(tmpdir(), 'gc-continuity-'));
const root = join(scratch, 'root');
const home = join(scratch, 'home');
const tools = join(scratch, 'bin');
for (const d of [join(root, 'imported'), home, tools]) mkdirSync(d, { recursive: true });
copyPackagedOverlay(join(root, 'overlay'));
writeFileSync(join(root, 'gc-auth.json'), JSON.stringify({ access_token: 'tok-1', refresh_token: 'ref-1' }));
writeFileSync(join(root, 'imported', 'commands.json'), JSON.stringify({ enabled: true, prefix: '!',
  commands: [{ trigger: 'hello', response: 'Hi {user}!', cooldown: 0 }] }));
writeFileSync(join(tools, 'xdg-open'), '#!/bin/sh\nexit 0\n');
chmodSync(join(tools, 'xdg-open'), 0o755);
const endpointsFile = join(scratch, 'endpoints.json');
writeFileSync(endpointsFile, JSON.stringify({ twitch_oauth: twitch.origin(), twitch_helix: twitch.origin(),
  twitch_eventsub: twitch.origin('ws'), twitch_chat: chat.origin('ws'), streamlabs_socket: labs.origin('ws') }));
// The program's clock goes as the real one, plus what the freeze adds.
const clockFile = join(scratch, 'clock');
let clockAhead = 0;
const writeClock = () => {
  writeFileSync(`${clockFile}.tmp`, `${Date.now() + clockAhead} ${Math.round(performance.now()) + clockAhead}\n`);
  renameSync(`${clockFile}.tmp`, clockFile);
};
writeClock();
const ticker = setInterval(writeClock, 50);
const env = { ...process.env, HOME: home, GC_ROOT: root, GLOWCAST_SHELL: 'browser', GLOWCAST_ENDPOINTS: endpointsFile,
  GLOWCAST_TEST_CLOCK: clockFile, PATH: `${tools}:${process.env.PATH}` };
for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'XDG_CONFIG_HOME']) delete env[name];

const count = (peer, fn) => peer.events.filter(fn).length;
// Asks `fn` (which may answer a promise) every 100 ms until it answers something truthy; fails once stuck.
async function until(fn, what) {
  const deadline = Date.now() + kStuckMs;
  while (Date.now() < deadline) {
    if (await fn()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  fail(`${what} never happened`);
}
const waitCount = (fn, n, what) => until(() => fn() >= n, what);
const subscribed = () => count(twitch, (e) => e.event === 'request' && e.method === 'POST' &&
  /eventsub\/subscriptions/.test(e.path));

const context = await launchChromium(join(scratch, 'profile'));
let program;
let passed = false;
try {
  program = launch(bin, [], { env, name: 'glowcast' });
  // No page is open: the saved sign-in starts the listener by itself.
  await twitch.waitFor('connection', 'an EventSub session with no dashboard page open');
  const address = await dashboardAddress(program, 60000);

  // The overlay as OBS shows it, and a page that keeps every chat frame of the hub across restarts.
  const overlay = await context.newPage();
  equal((await overlay.goto('http://gc-0e0e0e0e.localhost:4747/overlay/overlay.html')).status(), 200, 'overlay');
  const frames = await context.newPage();
  equal((await frames.goto(`${kHub}/overlay/overlay.html?preview=1`)).status(), 200, 'hub page');
  await frames.evaluate(() => {
    window.__chat = [];
    window.__opens = 0;
    const open = () => {
      const source = new EventSource('/events?skip=loud,input');
      source.onopen = () => { window.__opens++; };
      source.onmessage = (e) => { const f = JSON.parse(e.data); if (f.t === 'chat') window.__chat.push(f); };
      source.onerror = () => { source.close(); setTimeout(open, 250); };
    };
    open();
  });
  let dashboard = await context.newPage();
  const pageErrors = [];
  const openDashboard = async () => {
    dashboard = await context.newPage();
    dashboard.on('pageerror', (e) => pageErrors.push(String(e)));
    equal((await dashboard.goto(address)).status(), 200, 'dashboard');
  };
  await dashboard.close();
  await openDashboard();
  const invoke = (name, args = {}) => dashboard.evaluate(([n, a]) => window.__GLOWCAST__.core.invoke(n, a)
    .then((ok) => ({ ok }), (err) => ({ err })), [name, args]);

  equal(await invoke('twitch_running'), { ok: true }, 'the listener runs before any page asked');
  // The streamer goes live; from now on Twitch reports the stream as live from its `started_at` at every connection.
  await twitch.send({ live: { started_at: kLiveAt, viewer_count: 3 } });
  await twitch.send({ notify: { type: 'stream.online', id: 'msg-online', event: { id: 'stream-1', type: 'live',
    started_at: kLiveAt } } });
  await until(async () => (await invoke('get_session')).ok?.startedAt === Date.parse(kLiveAt),
    'the session starting at the stream\'s start');
  equal(await invoke('chat_start', { platform: 'twitch', channel: 'streamer' }), { ok: null }, 'chat_start');
  equal(await invoke('bot_start', { clientId: kClientId }), { ok: null }, 'bot_start');
  equal(await invoke('donations_start', { provider: 'streamlabs', token: kTipToken }), { ok: null }, 'donations_start');

  // What reached the overlay, by alert kind (played, or dropped for want of a design: either way it arrived).
  const onOverlay = (event) => overlay.evaluate((ev) => window.__glowcastOverlay.log
    .filter((e) => (e.kind === 'start' || e.kind === 'dropped') && e.event === ev).length, event);
  const joins = () => count(chat, (e) => e.event === 'joined' && e.channel === 'streamer');

  // One round: after a start every connection joined once more (once for each start so far), then a follow, the tip,
  // a chat line and a bot command each arrive once more.
  let subscriptionsBefore = 0;
  let starts = 0;
  let follows = 0;  // fired so far
  let tips = 0;
  const checkRound = async (round, { reconnected = true } = {}) => {
    const what = (x) => `${x} (round ${round})`;
    if (reconnected) {
      starts++;
      await waitCount(() => count(twitch, (e) => e.event === 'connection'), starts, what('EventSub connected again'));
      const before = subscriptionsBefore;
      await until(() => subscribed() > before, what('the EventSub subscriptions made again'));
      await waitCount(joins, 2 * starts, what('chat feed and bot joined again'));
      await waitCount(() => count(labs, (e) => e.event === 'connection'), starts, what('the tip socket joined again'));
    }
    // Chat lines are not kept for a reader that was away: this reader is back first.
    await until(async () => (await frames.evaluate(() => window.__opens)) >= starts,
      what('the chat reader back on the hub'));
    follows++;
    tips++;
    await twitch.send({ notify: { type: 'channel.follow', id: `msg-follow-${round}`, event: { user_id: `${round}`,
      user_login: `fan${round}`, user_name: `Fan${round}`, followed_at: '2026-12-16T20:00:00Z' } } });
    await chat.send({ privmsg: { tags: `id=c${round};display-name=viewer`, login: 'viewer', channel: 'streamer',
      text: '!hello' } });
    await until(async () => (await onOverlay('follow')) >= follows, what('the follow on the overlay'));
    await until(async () => (await onOverlay('tip')) >= tips, what('the tip on the overlay'));
    await waitCount(() => count(chat, (e) => e.event === 'line' && e.line === 'PRIVMSG #streamer :Hi viewer!'), round,
      what("the bot's answer"));
    await until(async () => (await frames.evaluate(() => window.__chat.filter((f) => f.text === '!hello').length)) >= round,
      what('the chat line on the hub'));
  };
  await checkRound(1);

  // The session the tab shows: the stream's start, never a second one, and its counts.
  const checkSession = async (round, follows, tips) => {
    await dashboard.click('.rnav[data-tab="session"]');
    await dashboard.waitForFunction(([f, t]) => {
      const tiles = [...document.querySelectorAll('#sess-tiles .stat b')].map((b) => b.textContent);
      return tiles[0] === String(f) && (tiles[5] || '').startsWith(`${t} (`);
    }, [follows, tips], { timeout: kStuckMs }).catch(async () => fail(`the session does not count ${follows} follows ` +
      `and ${tips} tips (round ${round}): ${await dashboard.evaluate(() => document.getElementById('sess-tiles')?.textContent)}`));
    equal((await invoke('get_session')).ok?.startedAt, Date.parse(kLiveAt), `the session's go-live time (round ${round})`);
    const notices = await dashboard.evaluate(() => (document.getElementById('feed')?.textContent || '')
      .split('you went live').length - 1);
    equal(notices, round === 1 ? 1 : 0, `"you went live" notices on this page (round ${round})`);
  };

  // The back end says what runs, and so does a tab that loads now.
  const checkRunning = async (round) => {
    for (const [name, args] of [['twitch_running', {}], ['bot_running', {}], ['chat_running', { platform: 'twitch' }],
      ['donations_running', { provider: 'streamlabs' }]]) {
      equal(await invoke(name, args), { ok: true }, `${name} (round ${round})`);
    }
    await dashboard.click('.rnav[data-tab="chat"]');
    // The channel is the one the feed reads, whatever this browser stored.
    await dashboard.waitForFunction(() => document.getElementById('chat-twitch-btn')?.textContent === 'Disconnect' &&
      document.getElementById('chat-in-twitch')?.value === 'streamer' &&
      document.getElementById('bot-toggle')?.textContent === 'Stop bot', null, { timeout: kStuckMs })
      .catch(() => fail(`the chat page does not show the feed on its channel and the bot running (round ${round})`));
    await dashboard.click('.rnav[data-tab="alerts"]');
    await dashboard.waitForFunction(() => document.getElementById('don-streamlabs-btn')?.textContent === 'Disconnect',
      null, { timeout: kStuckMs }).catch(() => fail(`the tips card does not show the socket running (round ${round})`));
    await dashboard.waitForFunction(() => document.getElementById('pill-twitch')?.classList.contains('on'), null,
      { timeout: kStuckMs }).catch(() => fail(`the Twitch pill is not on (round ${round})`));
  };
  await checkRunning(1);
  await checkSession(1, 1, 1);

  // A reload of the tab while a follow comes: the new page's stream is held until the follow is on the overlay, and
  // the session still counts it, once.
  let releaseStream;
  const held = new Promise((resolve) => { releaseStream = resolve; });
  let streamAsked = false;
  const hubStreamUrl = (url) => url.port === '4747' && url.pathname === '/events';
  await dashboard.route(hubStreamUrl, async (route) => {
    streamAsked = true;
    await held;
    await route.continue();
  });
  await dashboard.reload();
  await until(() => streamAsked, 'the reloaded tab asking for its event stream');
  await twitch.send({ notify: { type: 'channel.follow', id: 'msg-follow-reload', event: { user_id: 'r',
    user_login: 'fanreload', user_name: 'FanReload', followed_at: '2026-12-16T20:00:00Z' } } });
  follows++;
  await until(async () => (await onOverlay('follow')) >= follows, 'the follow during the reload on the overlay');
  releaseStream();
  await checkSession(1.5, 2, 1);
  await dashboard.unroute(hubStreamUrl);

  // Ctrl-C, the tab and the overlay left open.
  await dashboard.evaluate(() => { window.__before = true; });
  subscriptionsBefore = subscribed();
  program.child.kill('SIGINT');
  equal(await program.exited, { code: 0, signal: null }, 'exit after Ctrl-C');
  program = launch(bin, [], { env, name: 'glowcast after Ctrl-C' });
  equal(await dashboardAddress(program, 60000), address, 'the dashboard address after the restart');
  await checkRound(2);
  await dashboard.waitForFunction(() => window.__before === undefined && window.__GLOWCAST__ !== undefined, null,
    { timeout: kStuckMs }).catch(() => fail('the tab never loaded again by itself'));
  await checkRunning(2);
  await checkSession(2, 3, 2);

  // Killed with no tab open, started again with none. This browser stored another channel meanwhile.
  await dashboard.evaluate(() => localStorage.setItem('gc.chat.twitch', 'old-channel'));
  await dashboard.close();
  subscriptionsBefore = subscribed();
  program.child.kill('SIGKILL');
  await program.exited;
  program = launch(bin, [], { env, name: 'glowcast after SIGKILL' });
  await dashboardAddress(program, 60000);
  await checkRound(3);
  await openDashboard();
  await checkRunning(3);
  // The session is counted in the back end: what came while no tab was open is in its counts too.
  await checkSession(3, 4, 3);

  // Frozen while 90 s pass on its clock, and let go: a tab open meanwhile says that glowcast is not answering, the
  // connections that survived carry on, and the tip socket sends a tip 2 s after the wake.
  const freeze = async ({ tab }) => {
    program.child.kill('SIGSTOP');
    if (tab) {
      await dashboard.waitForFunction(() => document.body.dataset.glowcast === 'lost' &&
        !document.getElementById('pill-twitch').classList.contains('on'), null, { timeout: kStuckMs })
        .catch(() => fail('the tab never said that glowcast stopped answering'));
    }
    clockAhead += 90000;
    writeClock();
    program.child.kill('SIGCONT');
    if (tab) {
      await dashboard.waitForFunction(() => document.body.dataset.glowcast !== 'lost', null, { timeout: kStuckMs })
        .catch(() => fail('the tab never saw glowcast answering again'));
    }
    for (let i = count(labs, (e) => e.event === 'connection'); i > 0; i--) labs.send('wake');
  };
  await freeze({ tab: true });
  await checkRound(4, { reconnected: false });
  await checkRunning(4);
  await checkSession(4, 5, 4);
  equal(count(twitch, (e) => e.event === 'connection'), 3, 'EventSub sessions: one per start, none after the freeze');

  // The same with no tab open: frozen and let go, then Ctrl-C and started again; a tab that opens afterwards finds
  // everything running and the session as it was.
  await dashboard.close();
  await freeze({ tab: false });
  await checkRound(5, { reconnected: false });
  subscriptionsBefore = subscribed();
  program.child.kill('SIGINT');
  equal(await program.exited, { code: 0, signal: null }, 'exit after Ctrl-C with no tab');
  program = launch(bin, [], { env, name: 'glowcast after Ctrl-C with no tab' });
  await dashboardAddress(program, 60000);
  await checkRound(6);
  await openDashboard();
  await checkRunning(6);
  await checkSession(6, 7, 6);

  // Each exactly once: nothing doubled by a replay or a restored connection.
  equal(await onOverlay('follow'), 7, 'follows on the overlay');
  equal(await onOverlay('tip'), 6, 'tips on the overlay');
  equal(pageErrors, [], 'dashboard page errors');
  await stopCleanly(program, root);
  program = null;
  passed = true;
} finally {
  clearInterval(ticker);
  await context.close();
  if (program) program.child.kill('SIGKILL');
  await Promise.all([twitch.close(), chat.close(), labs.close()]);
  if (passed) rmSync(scratch, { recursive: true, force: true });
}
console.log('program_continuity: ok');
