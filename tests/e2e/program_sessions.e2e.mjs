// Stream sessions, markers, analytics, the session log and the read-out settings as the dashboard drives them: the
// real program with a stored Twitch sign-in pointed at the loopback Twitch. Session start and stop reach the
// overlays; a marker made while signed in carries the position Twitch gives it, one without a client id carries
// none; the listener's events land in session-log.jsonl (with no token in it) and read back through the commands;
// the master volume and the power-up test reach the overlays as control and say frames; a voice sample pick that
// the streamer dismisses answers nothing.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { check, equal, kStuckMs } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { startPeer } from './lib/peer.mjs';
import { openProgram } from './lib/program_session.mjs';

inOwnNetwork();

const kAccess = 'e2eaccess0token0417';
const kRefresh = 'e2erefresh0token0417';
const twitch = await startPeer('twitch_peer.mjs', { access_tokens: [kAccess], marker_position: 321, keepalive_every_ms: 2000 });
const launched = Date.now();
const session = await openProgram('sessions-e2e', {
  endpoints: { twitch_oauth: twitch.origin(), twitch_helix: twitch.origin(), twitch_eventsub: twitch.origin('ws') },
  events: ['listener'],
  prepare: ({ root }) => writeFileSync(join(root, 'gc-auth.json'),
    JSON.stringify({ access_token: kAccess, refresh_token: kRefresh }, null, 2), { mode: 0o600 }),
});
const { invoke, waitEvent, waitFrame } = session;
const imported = (name) => join(session.root, 'imported', name);
let passed = false;
try {
  // A session: its start time on the overlays, then 0.
  const before = Date.now();
  const started = await invoke('session_start');
  check(Number.isInteger(started.ok) && started.ok >= before && started.ok <= Date.now(), `session_start: ${JSON.stringify(started)}`);
  equal(await invoke('session_stop'), { ok: null }, 'session_stop');
  // The dashboard's own start may send a stopped session first: the start, then its stop.
  equal(await waitFrame((l, at) => { const s = l.filter((f) => f.t === 'session');
    const i = s.findIndex((f) => f.startedAt === at); return i >= 0 && s.length > i + 1 && s.slice(i, i + 2); },
  'the session frames', started.ok), [{ startedAt: started.ok, t: 'session' }, { startedAt: 0, t: 'session' }], 'session frames');

  // Markers: one without Twitch, one made on Twitch too.
  const local = await invoke('add_marker', { clientId: '', label: '  clutch  ' });
  equal(local.ok && [local.ok.label, local.ok.twitch_sec], ['clutch', null], 'a marker without a client id');
  const onTwitch = await invoke('add_marker', { clientId: ' e2e-client ', label: '   ' });
  equal(onTwitch.ok && [onTwitch.ok.label, onTwitch.ok.twitch_sec], ['', 321], 'a marker on Twitch, its blank label kept empty');
  const made = await twitch.waitFor((e) => e.event === 'request' && e.path === '/helix/streams/markers', 'the marker');
  equal(JSON.parse(made.body), { description: 'glowcast marker', user_id: '141981764' }, 'the Twitch marker request');
  check(twitch.events.filter((e) => e.path === '/helix/streams/markers').length === 1, 'one Twitch marker only');
  equal(await invoke('get_markers'), { ok: [local.ok, onTwitch.ok] }, 'get_markers');
  equal(JSON.parse(readFileSync(imported('markers.json'), 'utf8')), [local.ok, onTwitch.ok], 'markers.json');
  equal(await invoke('clear_markers'), { ok: null }, 'clear_markers');
  equal(await invoke('get_markers'), { ok: [] }, 'markers after clearing');
  check(!existsSync(imported('markers.json')), 'markers.json removed');

  // Analytics keep what the dashboard hands over (an object's keys come back in ascending order).
  const record = { chat: 9, date: '2026-12-16T05:00:00Z', durationMin: 1, endedAt: started.ok + 60000, follow: 2,
    revenue: 0, startedAt: started.ok };
  equal(await invoke('get_analytics'), { ok: [] }, 'no analytics yet');
  equal(await invoke('record_session', { record }), { ok: null }, 'record_session');
  equal(await invoke('get_analytics'), { ok: [record] }, 'get_analytics');

  // The listener's events go to the session log as they go to the dashboard.
  // The dashboard connects a saved sign-in by itself; asking again finds it running.
  const twitchStart = await invoke('start_twitch', { clientId: 'e2e-client' });
  check(twitchStart.ok === null || twitchStart.err === 'Twitch listener is already running',
    `start_twitch: ${JSON.stringify(twitchStart)}`);
  // The sign-in may have gone through before the page began recording: the session log has it either way.
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  let logged = [];
  for (let i = 0; i < 100; i++) {
    logged = ((await invoke('read_session_log')).ok || []).map((e) => e.kind);
    if (logged.includes('authorized') && logged.filter((k) => k === 'subscribed').length >= 10) break;
    await sleep(200);
  }
  check(logged.includes('authorized') && logged.filter((k) => k === 'subscribed').length >= 10,
    `signed in and subscribed: ${JSON.stringify(logged)}`);
  await twitch.send({ notify: { type: 'channel.follow', id: 'msg-follow-1', version: '2',
    event: { user_id: '7', user_login: 'ann', user_name: 'Ann', followed_at: '2026-12-16T05:00:00Z' } } });
  const fired = (await waitEvent((l) => l.find((e) => e.payload.kind === 'fired'), 'the follow')).payload;
  equal(await invoke('stop_twitch'), { ok: null }, 'stop_twitch');
  await waitEvent((l) => l.find((e) => e.payload.kind === 'stopped'), 'the stopped event');

  const log = (await invoke('read_session_log')).ok;
  const kinds = log.map((e) => e.kind);
  for (const kind of ['status', 'authorized', 'subscribed', 'fired'])
    check(kinds.includes(kind), `no ${kind} in the session log: ${JSON.stringify(kinds)}`);
  check(log.every((e) => Number.isInteger(e.ts) && e.ts >= launched), 'every entry has its time');
  const { ts, ...loggedFollow } = log.find((e) => e.kind === 'fired');
  equal(loggedFollow, fired, 'the follow as the dashboard saw it');
  const file = readFileSync(imported('session-log.jsonl'), 'utf8');
  equal(file.split('\n').filter(Boolean).map((l) => JSON.parse(l)), log, 'the file holds what is read back');
  check(!file.includes(kAccess) && !file.includes(kRefresh), 'a token reached the session log');
  equal(await invoke('clear_session_log'), { ok: null }, 'clear_session_log');
  equal(await invoke('read_session_log'), { ok: [] }, 'the log after clearing');
  check(!existsSync(imported('session-log.jsonl')), 'session-log.jsonl removed');

  // Read-out settings.
  equal(await invoke('get_master_volume'), { ok: 80 }, 'default master volume');
  equal(await invoke('set_master_volume', { volume: 150 }), { ok: null }, 'set_master_volume');
  equal(await waitFrame((l) => l.find((f) => f.t === 'control' && 'master' in f), 'the master volume'),
    { master: 1, t: 'control' }, 'control frame');
  equal(await invoke('get_master_volume'), { ok: 100 }, 'master volume stored capped');
  equal(await invoke('set_readout_voice', { voiceId: '', enabled: true, volume: 250 }), { ok: null },
    'set_readout_voice');
  equal(await invoke('get_readout_voice'), { ok: { enabled: true, voice_id: null, volume: 100 } }, 'read-out voice');
  equal(await invoke('test_power_tts', { text: null }), { ok: null }, 'test_power_tts');
  equal(await waitFrame((l) => l.find((f) => f.t === 'say'), 'the test read-out'),
    { t: 'say', text: 'TestViewer says: Test message: your Power-up text to speech is working!', voice_id: '' },
    'say frame');
  // The browser window asks in its own file picker; dismissing it is a cancel.
  const picked = invoke('pick_voice_sample');
  const picker = session.dashboard.locator('dialog.gc-file-dialog[open]');
  await picker.waitFor({ timeout: kStuckMs });
  await picker.getByRole('button', { name: 'Cancel' }).click();
  equal(await picked, { ok: null }, 'a dismissed voice sample pick answers nothing');
  passed = true;
} finally {
  await session.close(passed);
  await twitch.close();
}
console.log('program_sessions: ok');
