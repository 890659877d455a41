// The Twitch road as a streamer drives it: the real program pointed at the loopback Twitch (device sign-in, Helix,
// EventSub), `start_twitch` from the dashboard opens the sign-in page, the streamer approves, the listener
// subscribes, and the follow and cheer that EventSub then sends play on the alert overlay in Chromium, while every
// step reaches the dashboard as a `listener` event. A redelivered notification plays once; a redemption plays its
// sound and a power-up is read out; going live sends the session frame; a second start is refused; the sign-in
// record is private and the tokens never reach the terminal.
import { mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { alertDesign } from './lib/alert_design.mjs';
import { check, equal, kStuckMs } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { startPeer } from './lib/peer.mjs';
import { kHub, openProgram } from './lib/program_session.mjs';

inOwnNetwork();

const design = (id, event, message) => alertDesign(id, event, message, { durationMs: 600 });

// The tokens the sign-in gives belong to the client id the streamer entered: Twitch (and this peer) refuse them
// with any other Client-Id, so every call below, the built-in id's commands and the raid shout-out too, sends that.
const twitch = await startPeer('twitch_peer.mjs', { device: { interval: 1, polls: ['pending', 'slow_down'] },
  channel: { delay: 30 }, users: [{ id: '77', login: 'raider', display_name: 'Raider', profile_image_url: '' }] });
// OBS's settings of the streamer: a five-second stream delay in the profile "E2E".
const obsSettings = ({ home }) => {
  const obs = join(home, '.config', 'obs-studio');
  mkdirSync(join(obs, 'basic', 'profiles', 'E2E'), { recursive: true });
  writeFileSync(join(obs, 'global.ini'), '[Basic]\nProfileDir=E2E\n');
  writeFileSync(join(obs, 'basic', 'profiles', 'E2E', 'basic.ini'), '[Output]\nDelayEnable=true\nDelaySec=5\n');
};
const session = await openProgram('twitch-e2e', {
  endpoints: { twitch_oauth: twitch.origin(), twitch_helix: twitch.origin(), twitch_eventsub: twitch.origin('ws') },
  events: ['listener'],
  prepare: obsSettings,
});
const { invoke, waitEvent, waitFrame } = session;
let passed = false;
try {
  equal(await invoke('apply_starter_pack', { pack: 'e2e', alerts: [
    design('f1', 'follow', '{name} just followed!'),
    design('b1', 'bits', '{name} cheered {amount} bits'),
  ] }), { ok: null }, 'apply_starter_pack');
  const overlay = await session.context.newPage();
  equal((await overlay.goto(`${kHub}/overlay/overlay.html`)).status(), 200, 'overlay page status');
  await overlay.waitForFunction(() => window.__glowcastOverlay &&
    window.__glowcastOverlay.log.some((e) => e.kind === 'connected') && window.__glowcastOverlay.state.designs.length === 2,
  null, { timeout: kStuckMs });

  equal(await invoke('twitch_has_auth'), { ok: false }, 'signed out at first');
  equal(await invoke('start_twitch', { clientId: ' e2e-client ' }), { ok: null }, 'start_twitch');
  equal(await invoke('start_twitch', { clientId: 'e2e-client' }), { err: 'Twitch listener is already running' },
    'a second start');
  equal(await invoke('twitch_running'), { ok: true }, 'twitch_running');

  // The device code is shown and the verification page opened in the browser; the streamer approves.
  const code = await waitEvent((l) => l.find((e) => e.payload.kind === 'device_code'), 'the device code');
  equal(code.payload, { code: 'ABCD-EFGH', kind: 'device_code', uri: `${twitch.origin()}/activate?x=1` }, 'device code');
  const device = await twitch.waitFor((e) => e.event === 'request' && e.path === '/oauth2/device', 'device request');
  equal(new URLSearchParams(device.body).get('client_id'), 'e2e-client', 'client id of the sign-in');
  await twitch.send('approve');
  await waitEvent((l) => l.find((e) => e.payload.kind === 'authorized' && e.payload.login === 'streamer'), 'authorized');
  equal(readFileSync(session.opened, 'utf8'), `${twitch.origin()}/activate?x=1\n`, 'the page opened in the browser');

  // Every subscription is made on the listener's session and reported.
  const subscribed = await waitEvent((l) => {
    const s = l.filter((e) => e.payload.kind === 'subscribed');
    return s.length >= 10 && s;
  }, 'ten subscriptions');
  equal(subscribed.filter((e) => !e.payload.ok), [], 'refused subscriptions');
  const connected = await twitch.waitFor('connection', 'EventSub connection');

  // A dashboard opened mid-stream shows the listener's real state at once, without a new report from it.
  const reports = async () => (await session.dashboardEvents()).filter((e) => e.payload.kind === 'connection');
  const report = await waitEvent((l) => {
    const last = l.filter((e) => e.payload.kind === 'connection').at(-1);
    return last && last.payload.state === 'connected' && last;
  }, 'the connected report');
  // With the login of the sign-in, for a page that opens after it.
  const kept = Object.fromEntries(Object.entries({ ...report.payload, login: 'streamer' }).sort(([a], [b]) => a.localeCompare(b)));
  equal(await invoke('twitch_link'), { ok: kept }, 'the kept report');
  const before = (await reports()).length;
  const late = await session.context.newPage();
  const lateErrors = [];
  late.on('pageerror', (e) => lateErrors.push(String(e)));
  equal((await late.goto(session.dashboard.url())).status(), 200, 'the late dashboard');
  await late.waitForFunction(() => document.getElementById('pill-twitch')?.dataset.link === 'connected' &&
    document.getElementById('cc-twitch-status')?.textContent === 'Connected', null, { timeout: kStuckMs });
  equal((await reports()).length, before, 'no new connection report meanwhile');
  equal(lateErrors, [], 'late dashboard page errors');
  await late.close();
  const first = await twitch.waitFor((e) => e.event === 'request' && e.path === '/helix/eventsub/subscriptions',
    'subscription request');
  equal(JSON.parse(first.body).transport, { method: 'websocket', session_id: connected.session }, 'transport');
  equal(first.headers['client-id'], 'e2e-client', 'Client-Id header');

  const auth = join(session.root, 'gc-auth.json');
  equal(statSync(auth).mode & 0o777, 0o600, 'gc-auth.json mode');
  equal(await invoke('twitch_has_auth'), { ok: true }, 'signed in');
  // The delay check reads the channel's delay through Helix and OBS's own from its settings.
  equal(await invoke('detect_stream_delay', { clientId: 'e2e-client' }), { ok: { twitch_sec: 30,
    twitch_connected: true, twitch_note: 'Twitch Partner delay: 30s', obs_found: true, obs_enabled: true, obs_sec: 5,
    obs_profile: 'E2E', total_sec: 35 } }, 'detect_stream_delay');

  // A follow (redelivered once with the same message id) and a cheer.
  const follow = { notify: { type: 'channel.follow', id: 'msg-follow-1', version: '2',
    event: { user_id: '7', user_login: 'ann', user_name: 'Ann', followed_at: '2026-12-16T05:00:00Z' } } };
  await twitch.send(follow);
  await twitch.send(follow);
  await twitch.send({ notify: { type: 'channel.cheer', id: 'msg-cheer-1', event: { is_anonymous: false,
    user_name: 'Bo', user_login: 'bo', bits: 250, message: 'Cheer250 gg' } } });
  const fired = await waitEvent((l) => {
    const f = l.filter((e) => e.payload.kind === 'fired');
    return f.some((e) => e.payload.event === 'bits') && f;
  }, 'the cheer reaching the dashboard');
  equal(fired.map((e) => e.payload), [
    { event: 'follow', kind: 'fired', vars: { name: 'Ann' } },
    { event: 'bits', kind: 'fired', vars: { amount: 250, message: 'Cheer250 gg', name: 'Bo' } },
  ], 'listener events of the alerts');

  // The overlay plays both, one after the other, with the streamer's texts.
  await overlay.waitForFunction(() => window.__glowcastOverlay.log.some((e) => e.kind === 'start' && e.event === 'bits'),
    null, { timeout: kStuckMs });
  const played = await overlay.evaluate(() => window.__glowcastOverlay.log.filter((e) => e.kind === 'start')
    .map((e) => e.event));
  equal(played, ['follow', 'bits'], 'alerts played (the redelivery is not)');
  equal(await overlay.evaluate(() => document.querySelector('#stage .gc-alert-text').textContent),
    'Bo cheered 250 bits', 'the cheer on screen');
  equal((await session.hubFrames()).filter((f) => f.t === undefined), [
    { capability: 'alert', event: 'follow', source: 'twitch', vars: { name: 'Ann' } },
    { capability: 'alert', event: 'bits', source: 'twitch', vars: { amount: 250, message: 'Cheer250 gg', name: 'Bo' } },
  ], 'alert frames on /events');

  // A channel-points reward bound to a sound plays it on the overlays; a power-up is read out.
  equal(await invoke('set_sounds', { sounds: [{ id: 's1', name: 'Horn', file: '/imported/sounds/horn.mp3', volume: 55,
    redeem_title: 'Hydrate', hotkey: '' }] }), { ok: null }, 'set_sounds');
  equal(await invoke('set_power_tts', { config: { enabled: true, match_name: '', voice_id: 'en-us', min_bits: 0,
    cooldown_secs: 0, char_cap: 200, say_name: true, use_moderation: false } }), { ok: null }, 'set_power_tts');
  await twitch.send({ notify: { type: 'channel.channel_points_custom_reward_redemption.add', id: 'msg-redeem',
    event: { user_name: 'Cy', user_input: '', reward: { title: ' hydrate ' } } } });
  await twitch.send({ notify: { type: 'channel.custom_power_up_redemption.add', id: 'msg-power',
    event: { user_name: 'Di', user_input: 'hello stream', custom_power_up: { id: 'pu1', title: 'Message', bits: 50 } } } });
  equal(await waitFrame((l) => l.find((f) => f.t === 'sound'), 'the redemption sound'),
    { by: 'Cy', file: '/imported/sounds/horn.mp3', name: 'Horn', t: 'sound', volume: 55 }, 'sound frame');
  equal(await waitFrame((l) => l.find((f) => f.t === 'say'), 'the power-up read-out'),
    { t: 'say', text: 'Di says: hello stream', voice_id: 'en-us' }, 'say frame');
  equal((await waitEvent((l) => l.find((e) => e.payload.kind === 'redeem'), 'the redemption on the dashboard')).payload,
    { kind: 'redeem', reward: ' hydrate ', user: 'Cy' }, 'redeem event');
  equal((await waitEvent((l) => l.find((e) => e.payload.kind === 'powerup'), 'the power-up on the dashboard')).payload,
    { bits: 50, kind: 'powerup', title: 'Message', user: 'Di' }, 'powerup event');

  // Going live starts the session on the overlays.
  await twitch.send({ notify: { type: 'stream.online', id: 'msg-online', event: { type: 'live',
    started_at: '2026-12-16T05:00:00Z' } } });
  const sessionFrames = await waitFrame((l) => {
    const s = l.filter((f) => f.t === 'session');
    return s.length >= 2 && s;
  }, 'the session frame of going live');
  // The first came with the welcome, when Helix said the stream was offline.
  equal(sessionFrames, [{ startedAt: 0, t: 'session' }, { startedAt: Date.UTC(2026, 11, 16, 5, 0, 0), t: 'session' }],
    'session frames');
  await waitEvent((l) => l.find((e) => e.payload.kind === 'stream_online'), 'stream_online on the dashboard');

  // A raid shows the raider's card by itself; the dashboard's shout-out, stream info and category search work with
  // the same sign-in, also once the token has expired and been renewed.
  await twitch.send({ notify: { type: 'channel.raid', id: 'msg-raid', event: { from_broadcaster_user_id: '77',
    from_broadcaster_user_login: 'raider', from_broadcaster_user_name: 'Raider', viewers: 12 } } });
  const raidCard = await waitFrame((l) => l.find((f) => f.t === 'shoutout'), 'the raid shout-out');
  equal([raidCard.login, raidCard.name], ['raider', 'Raider'], 'raid shout-out card');
  await twitch.send({ expire: true });
  equal(await invoke('shoutout_now', { login: 'raider' }), { ok: null }, 'shoutout_now after the token expired');
  equal(await invoke('get_stream_info'), { ok: { game_id: '509658', game_name: 'Just Chatting', title: 'Just chatting' } },
    'get_stream_info');
  equal((await invoke('search_stream_categories', { query: 'chess' })).ok?.[0]?.name, 'chess result',
    'search_stream_categories');
  equal(await invoke('update_stream_title', { title: 'New title', gameId: '' }), { ok: null }, 'update_stream_title');
  const refresh = await twitch.waitFor((e) => e.event === 'request' && e.path === '/oauth2/token' &&
    new URLSearchParams(e.body).get('grant_type') === 'refresh_token', 'the renewal');
  equal(new URLSearchParams(refresh.body).get('client_id'), 'e2e-client', 'client id of the renewal');
  const otherClient = twitch.events.filter((e) => e.event === 'request' && e.path.startsWith('/helix/') &&
    e.headers['client-id'] !== 'e2e-client');
  equal(otherClient.map((e) => `${e.method} ${e.path} ${e.headers['client-id']}`), [], 'Helix calls with another client id');

  // Stopping ends the listener and its socket.
  equal(await invoke('stop_twitch'), { ok: null }, 'stop_twitch');
  await twitch.waitFor('ws_close', 'the EventSub socket closing');
  await waitEvent((l) => l.find((e) => e.payload.kind === 'stopped'), 'the stopped event');
  equal(await invoke('twitch_running'), { ok: false }, 'not running after the stop');

  const terminal = session.program.lines.join('\n') + session.program.stderr;
  check(!/access-\d|refresh-\d/.test(terminal), `a token reached the terminal:\n${terminal}`);
  const events = JSON.stringify(await session.dashboardEvents());
  check(!/access-\d|refresh-\d/.test(events), 'a token reached a dashboard event');
  passed = true;
} finally {
  await session.close(passed);
  await twitch.close();
}
console.log('program_twitch: ok');
