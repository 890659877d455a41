// A streamer's first evening in the browser shell, as the dashboard alone leads it: sign in against the Twitch
// stand-in, apply a starter pack, test-fire it, four live events from EventSub, chat channels on the chat page; then
// the program restarts with the dashboard tab and the overlay page (an OBS browser source) left open, and one more
// event comes. Every alert plays on the overlay in the pack's font, in order, after the restart too; the chat
// channels and the first-run progress are still there. GC_SCREENSHOTS=1 keeps a picture of the overlay after each
// step in <build>/e2e-artefacts/evening-<n>-<step>.png. Runs in a network namespace of its own (the hub's port).
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { check, equal, fail, kStuckMs } from './lib/check.mjs';
import { launchChromium } from './lib/chromium.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { until, untilAlertsStreaming } from './lib/overlay_pages.mjs';
import { startPeer } from './lib/peer.mjs';
import { copyPackagedOverlay, dashboardAddress, launch, stopCleanly } from './lib/program.mjs';

inOwnNetwork();
const bin = process.env.GLOWCAST_BIN;
if (!bin) throw new Error('GLOWCAST_BIN must be set');
const shots = process.env.GC_SCREENSHOTS === '1' ? join(process.env.GC_BINARY_DIR, 'e2e-artefacts') : null;
if (shots) mkdirSync(shots, { recursive: true });

const twitch = await startPeer('twitch_peer.mjs', { device: { interval: 1, polls: ['pending'] } });
const twitchChat = await startPeer('twitch_chat_peer.mjs', {});
const kick = await startPeer('kick_peer.mjs', { channels: { streamer: { json: { id: 5, chatroom: { id: 7 },
  livestream: null } } } });

const scratch = mkdtempSync(join(tmpdir(), 'gc-evening-'));
const root = join(scratch, 'root');
const home = join(scratch, 'home');
const tools = join(scratch, 'bin');
for (const d of [root, home, tools]) mkdirSync(d, { recursive: true });
copyPackagedOverlay(join(root, 'overlay'));
writeFileSync(join(tools, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${join(scratch, 'opened.txt')}'\n`);
chmodSync(join(tools, 'xdg-open'), 0o755);
const endpointsFile = join(scratch, 'endpoints.json');
writeFileSync(endpointsFile, JSON.stringify({ twitch_oauth: twitch.origin(), twitch_helix: twitch.origin(),
  twitch_eventsub: twitch.origin('ws'), twitch_chat: twitchChat.origin('ws'), kick_web: kick.origin(),
  kick_pusher: kick.origin('ws') }));
const env = { ...process.env, HOME: home, GC_ROOT: root, GLOWCAST_SHELL: 'browser', GLOWCAST_ENDPOINTS: endpointsFile,
  PATH: `${tools}:${process.env.PATH}` };
delete env.DISPLAY;
delete env.WAYLAND_DISPLAY;
delete env.XDG_CONFIG_HOME;

const kPack = { id: 'hype', font: 'Anton' };
const context = await launchChromium(join(scratch, 'profile'));
let program;
let passed = false;
try {
  program = launch(bin, [], { env, name: 'glowcast' });
  const address = await dashboardAddress(program, 60000);
  const d = await context.newPage();
  await d.setViewportSize({ width: 1280, height: 800 });
  const pageErrors = [];
  d.on('pageerror', (e) => pageErrors.push(String(e)));
  equal((await d.goto(address)).status(), 200, 'dashboard status');
  const wait = (fn, arg, what, ms = kStuckMs) => d.waitForFunction(fn, arg, { timeout: ms })
    .catch(() => fail(`the dashboard never showed ${what}`));

  // The overlay as OBS shows it: on a host name of its own, left open for the whole evening.
  const overlay = await context.newPage();
  await overlay.setViewportSize({ width: 1280, height: 720 });
  equal((await overlay.goto('http://gc-0e0e0e0e.localhost:4747/overlay/overlay.html')).status(), 200, 'overlay status');
  await until(overlay, () => window.__glowcastOverlay && window.__glowcastOverlay.log.some((e) => e.kind === 'connected'),
    'the overlay connected');
  let step = 0;
  const shoot = async (name) => {
    step++;
    if (shots) await overlay.screenshot({ path: join(shots, `evening-${step}-${name}.png`) });
  };
  await shoot('empty');

  // Each alert in turn: it starts with its text, and is drawn on screen in the pack's font.
  let started = 0;
  const plays = async (text, name) => {
    started++;
    await until(overlay, ([n, t]) => {
      const s = window.__glowcastOverlay.log.filter((e) => e.kind === 'start');
      return s.length >= n && s[n - 1].text === t;
    }, `alert ${started} "${text}" on the overlay`, [started, text], 60000);
    await until(overlay, () => {
      const el = document.querySelector('#stage .gc-alert:not(.before) .gc-alert-text');
      return el && getComputedStyle(el.closest('.gc-alert')).opacity === '1';
    }, `alert ${started} fully shown`);
    const drawn = await overlay.evaluate(async (font) => {
      await document.fonts.ready;
      const el = document.querySelector('#stage .gc-alert-text');
      return { family: getComputedStyle(el).fontFamily.replace(/"/g, '').split(',')[0],
        loaded: [...document.fonts].some((f) => f.family.replace(/"/g, '') === font && f.status === 'loaded') };
    }, kPack.font);
    equal(drawn, { family: kPack.font, loaded: true }, `alert ${started} drawn in ${kPack.font}`);
    await shoot(name);
  };

  // 1. Sign in with Twitch from the set-up page; the device code is approved.
  await d.click('.rnav[data-tab="setup"]');
  await d.click('#connect');
  await twitch.waitFor((e) => e.event === 'request' && e.path === '/oauth2/device', 'the device request');
  await twitch.send('approve');
  await wait(() => document.getElementById('live-login')?.textContent === 'streamer', null, 'the signed-in login');
  await twitch.waitFor('connection', 'the EventSub connection');

  // 2. A starter pack from its tile; 3. its follow alert test-fired from the alert list.
  await d.click('.rnav[data-tab="alerts"]');
  await d.click(`#pack-${kPack.id}-use`);
  await wait(() => document.querySelectorAll('.alert-row').length === 6, null, 'the six alerts of the pack');
  await until(overlay, () => window.__glowcastOverlay.state.designs.length === 6, 'the pack on the overlay');
  await untilAlertsStreaming(overlay, 'http://127.0.0.1:4747');
  await d.click('#ae-0-fire');
  await plays('TestFollower just followed!', 'test-follow');

  // 4. Four live events as EventSub sends them.
  const notify = (type, event) => twitch.send({ notify: { type, id: `msg-${type}`, event } });
  await notify('channel.follow', { user_id: '7', user_login: 'ann', user_name: 'Ann', followed_at: '2026-12-16T20:00:00Z' });
  await notify('channel.subscribe', { user_name: 'Bo', user_login: 'bo', tier: '1000', is_gift: false });
  await notify('channel.cheer', { is_anonymous: false, user_name: 'Cy', user_login: 'cy', bits: 250, message: 'Cheer250' });
  await notify('channel.raid', { from_broadcaster_user_id: '77', from_broadcaster_user_login: 'di',
    from_broadcaster_user_name: 'Di', viewers: 12 });
  await plays('Ann just followed!', 'follow');
  await plays('Bo subscribed x1!', 'subscription');
  await plays('Cy cheered 250 bits!', 'cheer');
  await plays('Di raided with 12!', 'raid');

  // 5. Chat channels on the chat page, and the OBS address copied as the first-run guide asks.
  await d.click('.rnav[data-tab="chat"]');
  await d.fill('#chat-in-twitch', 'friendchannel');
  await d.click('#chat-twitch-btn');
  equal((await twitchChat.waitFor('joined', 'the JOIN')).channel, 'friendchannel', 'joined channel');
  await d.fill('#chat-in-kick', 'streamer');
  await d.click('#chat-kick-btn');
  await kick.waitFor((e) => e.event === 'subscribed' && e.channel === 'chatrooms.7.v2', 'the Kick chatroom');
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(address).origin });
  await d.click('.rnav[data-tab="setup"]');
  await d.click('#copy-url');
  await wait(() => [...document.querySelectorAll('#toasts .toast')].some((t) => t.textContent ===
    'OBS overlay URL copied to clipboard'), null, 'the OBS address copied');
  await d.evaluate(() => { window.__firstRun = true; });

  // 6. The program restarts; the dashboard tab and the overlay stay open.
  program.child.kill('SIGINT');
  equal(await program.exited, { code: 0, signal: null }, 'exit after Ctrl-C');
  program = launch(bin, [], { env, name: 'glowcast after the restart' });
  equal(await dashboardAddress(program, 60000), address, 'the dashboard address after the restart');
  await wait(() => window.__firstRun === undefined && window.__GLOWCAST__ !== undefined, null,
    'the tab loading again by itself', 60000);
  await until(overlay, () => window.__glowcastOverlay.log.filter((e) => e.kind === 'connected').length >= 2 &&
    window.__glowcastOverlay.state.designs.length === 6, 'the overlay back with its designs', null, 60000);
  await shoot('after-restart');
  // The saved sign-in connects again by itself.
  await twitch.waitFor('connection', 'EventSub connecting again after the restart', 60000);
  await wait(() => document.getElementById('live-login')?.textContent === 'streamer', null, 'the login after the restart',
    60000);

  // 7. One more event after the restart.
  await untilAlertsStreaming(overlay, 'http://127.0.0.1:4747');
  await twitch.send({ notify: { type: 'channel.follow', id: 'msg-follow-after', event: { user_id: '9', user_login: 'eve',
    user_name: 'Eve', followed_at: '2026-12-16T21:00:00Z' } } });
  await plays('Eve just followed!', 'follow-after-restart');
  equal(await overlay.evaluate(() => window.__glowcastOverlay.log.filter((e) => e.kind === 'start').map((e) => e.text)), [
    'TestFollower just followed!', 'Ann just followed!', 'Bo subscribed x1!', 'Cy cheered 250 bits!', 'Di raided with 12!',
    'Eve just followed!'], 'every alert of the evening, in order');
  equal(await overlay.evaluate(() => window.__glowcastOverlay.log.filter((e) => e.kind === 'dropped')), [],
    'no alert dropped');

  // The chat channels and the first-run progress survived the restart.
  await d.click('.rnav[data-tab="chat"]');
  await wait(() => document.getElementById('chat-in-twitch').value === 'friendchannel' &&
    document.getElementById('chat-in-kick').value === 'streamer', null, 'the chat channels after the restart');
  // All three steps done (the copied address is remembered by the page only), or the guide put away as done.
  await d.click('.rnav[data-tab="home"]');
  await wait(() => [...document.querySelectorAll('.ob-step')].every((s) => s.classList.contains('done')) ||
    (document.getElementById('onboard').hidden && localStorage.getItem('gc.onboardDone') === '1'), null,
  'the first-run progress after the restart');
  check(await d.evaluate(() => localStorage.getItem('gc.obsCopied') === '1'), 'the copied OBS address remembered');
  equal(pageErrors, [], 'dashboard page errors');

  await stopCleanly(program, root);
  program = null;
  passed = true;
} finally {
  await context.close();
  if (program) program.child.kill('SIGKILL');
  await Promise.all([twitch.close(), twitchChat.close(), kick.close()]);
  rmSync(scratch, { recursive: true, force: true });
}
console.log('program_evening: ok');
