// A stream carries on across restarts of glowcast. The real program with a saved Twitch sign-in starts its EventSub
// listener with no dashboard page open; the streamer then turns on Twitch chat, the chat bot and the Streamlabs tip
// socket, and leaves the dashboard tab and the alert overlay (an OBS browser source) open. glowcast is ended with
// Ctrl-C and started again, then killed (SIGKILL) with the tab closed and started again, then frozen (SIGSTOP) and let
// go: after each, every connection is back by itself, and a follow, a tip (the socket sends one 2 s after it joins),
// a chat line and a bot command each reach the overlay, the hub and the bot exactly once, while the back end and the
// tab say what runs. Runs in a network namespace of its own (the hub's port).
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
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

const twitch = await startPeer('twitch_peer.mjs', { user: { id: '4242', login: 'streamer', display_name: 'Streamer' },
  access_tokens: ['tok-1'] });
const chat = await startPeer('twitch_chat_peer.mjs', {});
// Every join of the tip socket gets one tip two seconds later: a tip fired just after each start.
const labs = await startPeer('socketio_peer.mjs', { on_connect: [{ sleep: 2000 }, { emit: 'event', data: {
  type: 'donation', message: [{ name: 'Ann', amount: '$5.00', message: 'hi', currency: 'usd' }] } }] });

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
const env = { ...process.env, HOME: home, GC_ROOT: root, GLOWCAST_SHELL: 'browser', GLOWCAST_ENDPOINTS: endpointsFile,
  PATH: `${tools}:${process.env.PATH}` };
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
  equal(await invoke('chat_start', { platform: 'twitch', channel: 'streamer' }), { ok: null }, 'chat_start');
  equal(await invoke('bot_start', { clientId: kClientId }), { ok: null }, 'bot_start');
  equal(await invoke('donations_start', { provider: 'streamlabs', token: kTipToken }), { ok: null }, 'donations_start');

  // What reached the overlay, by alert kind (played, or dropped for want of a design: either way it arrived).
  const onOverlay = (event) => overlay.evaluate((ev) => window.__glowcastOverlay.log
    .filter((e) => (e.kind === 'start' || e.kind === 'dropped') && e.event === ev).length, event);
  const joins = () => count(chat, (e) => e.event === 'joined' && e.channel === 'streamer');

  // One round: every connection joined `round` times over, then a follow, the tip, a chat line and a bot command
  // each arrive once more.
  let subscriptionsBefore = 0;
  const checkRound = async (round, { reconnected = true } = {}) => {
    const what = (x) => `${x} (round ${round})`;
    if (reconnected) {
      await waitCount(() => count(twitch, (e) => e.event === 'connection'), round, what('EventSub connected again'));
      const before = subscriptionsBefore;
      await until(() => subscribed() > before, what('the EventSub subscriptions made again'));
      await waitCount(joins, 2 * round, what('chat feed and bot joined again'));
      await waitCount(() => count(labs, (e) => e.event === 'connection'), round, what('the tip socket joined again'));
    }
    // Chat lines are not kept for a reader that was away: this reader is back first.
    await until(async () => (await frames.evaluate(() => window.__opens)) >= (reconnected ? round : round - 1),
      what('the chat reader back on the hub'));
    await twitch.send({ notify: { type: 'channel.follow', id: `msg-follow-${round}`, event: { user_id: `${round}`,
      user_login: `fan${round}`, user_name: `Fan${round}`, followed_at: '2026-12-16T20:00:00Z' } } });
    await chat.send({ privmsg: { tags: `id=c${round};display-name=viewer`, login: 'viewer', channel: 'streamer',
      text: '!hello' } });
    await until(async () => (await onOverlay('follow')) >= round, what('the follow on the overlay'));
    if (reconnected) await until(async () => (await onOverlay('tip')) >= round, what('the tip on the overlay'));
    await waitCount(() => count(chat, (e) => e.event === 'line' && e.line === 'PRIVMSG #streamer :Hi viewer!'), round,
      what("the bot's answer"));
    await until(async () => (await frames.evaluate(() => window.__chat.filter((f) => f.text === '!hello').length)) >= round,
      what('the chat line on the hub'));
  };
  await checkRound(1);

  // The back end says what runs, and so does a tab that loads now.
  const checkRunning = async (round) => {
    for (const [name, args] of [['twitch_running', {}], ['bot_running', {}], ['chat_running', { platform: 'twitch' }],
      ['donations_running', { provider: 'streamlabs' }]]) {
      equal(await invoke(name, args), { ok: true }, `${name} (round ${round})`);
    }
    await dashboard.click('.rnav[data-tab="chat"]');
    await dashboard.waitForFunction(() => document.getElementById('chat-twitch-btn')?.textContent === 'Disconnect' &&
      document.getElementById('bot-toggle')?.textContent === 'Stop bot', null, { timeout: kStuckMs })
      .catch(() => fail(`the chat page does not show the feed and the bot running (round ${round})`));
    await dashboard.click('.rnav[data-tab="alerts"]');
    await dashboard.waitForFunction(() => document.getElementById('don-streamlabs-btn')?.textContent === 'Disconnect',
      null, { timeout: kStuckMs }).catch(() => fail(`the tips card does not show the socket running (round ${round})`));
  };
  await checkRunning(1);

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

  // Killed with no tab open, started again with none.
  await dashboard.close();
  subscriptionsBefore = subscribed();
  program.child.kill('SIGKILL');
  await program.exited;
  program = launch(bin, [], { env, name: 'glowcast after SIGKILL' });
  await dashboardAddress(program, 60000);
  await checkRound(3);
  await openDashboard();
  await checkRunning(3);

  // Frozen and let go: the connections that survived carry on.
  program.child.kill('SIGSTOP');
  await dashboard.waitForFunction(() => document.body.dataset.glowcast === 'lost', null, { timeout: kStuckMs })
    .catch(() => fail('the tab never said that glowcast stopped answering'));
  program.child.kill('SIGCONT');
  await dashboard.waitForFunction(() => document.body.dataset.glowcast !== 'lost', null, { timeout: kStuckMs })
    .catch(() => fail('the tab never saw glowcast answering again'));
  await checkRound(4, { reconnected: false });

  // Each exactly once: nothing doubled by a replay or a restored connection.
  equal(await onOverlay('follow'), 4, 'follows on the overlay');
  equal(await onOverlay('tip'), 3, 'tips on the overlay');
  equal(pageErrors, [], 'dashboard page errors');
  await stopCleanly(program, root);
  program = null;
  passed = true;
} finally {
  await context.close();
  if (program) program.child.kill('SIGKILL');
  await Promise.all([twitch.close(), chat.close(), labs.close()]);
  if (passed) rmSync(scratch, { recursive: true, force: true });
}
console.log('program_continuity: ok');
