// The real program's OBS integration, driven through the dashboard's bridge: against a real OBS Studio (with a
// WebSocket password) it connects, keeps the password out of obs.json in the clear, lists and switches scenes,
// runs the replay buffer and saves a clip that lands on disk, the dashboard following along through `capture`
// events. This OBS has no browser plug-in, so adding the overlay source is checked against the OBS protocol fake:
// the source gets the overlay on its own `.localhost` host, which the program's hub serves. Everything runs in a
// network namespace of its own (OBS listens on every interface; the hub's port 4747 is this program's). Where OBS
// cannot start here the real-OBS half is skipped with a note.
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { check, equal } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { startPeer } from './lib/peer.mjs';
import { openProgram } from './lib/program_session.mjs';
import { addBackdrop, startRealObs } from './lib/real_obs.mjs';

inOwnNetwork();

const kPassword = 'obs-secret-17';
const scratch = mkdtempSync(join(tmpdir(), 'gc-obs-e2e-'));

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const real = await startRealObs(scratch, kPassword);
// OBS runs in a process group of its own: it goes whatever way this script ends.
process.on('exit', () => { if (!real.skipped) real.stop(); });
if (!real.skipped) {
  try { await addBackdrop(real.port, kPassword); } catch (e) { real.stop(); throw e; }
}
const fake = await startPeer('obs_peer.mjs', { scenes: [{ name: 'Gameplay', items: [] }], current: 'Gameplay' });
const session = await openProgram('obs-e2e', { events: ['capture'] });
const { invoke, root } = session;
const captures = async () => (await session.dashboardEvents()).map((e) => e.payload);

// A GET of the hub as OBS's browser source would make it, with its own Host.
const hubGet = (host, path) => new Promise((resolve, reject) => {
  const req = request({ host: '127.0.0.1', port: 4747, path, headers: { Host: host } }, (res) => {
    let body = '';
    res.on('data', (d) => { body += d; });
    res.on('end', () => resolve({ status: res.statusCode, body }));
  });
  req.on('error', reject);
  req.end();
});

let passed = false;
try {

  equal(await invoke('obs_status'), { ok: false }, 'not connected at start');
  equal(JSON.parse((await hubGet('127.0.0.1:4747', '/lists')).body).scenes, [], 'no scenes without a session');
  equal((await invoke('obs_capture_status')).ok.state, 'idle', 'capture record at start');

  if (real.skipped) {
    console.log(`program_obs: real OBS part skipped: ${real.skipped}`);
  } else {
    const wrong = await invoke('obs_connect', { host: '127.0.0.1', port: real.port, password: 'wrong' });
    check(wrong.err && !wrong.err.includes('wrong'), `a wrong password is refused without quoting it: ${JSON.stringify(wrong)}`);
    equal(await invoke('obs_connect', { host: ' 127.0.0.1 ', port: real.port, password: kPassword }), { ok: null },
      'obs_connect');
    equal(await invoke('obs_status'), { ok: true }, 'connected');
    const saved = readFileSync(join(root, 'imported', 'obs.json'), 'utf8');
    check(!saved.includes(kPassword), 'the password is not in obs.json in the clear');
    const read = (await invoke('get_obs_config')).ok;
    equal([read.password, read.password_set], ['', true], 'the page learns that a password is stored, not the password');
    equal(await invoke('set_obs_config', { config: { ...read, password: '', mic_input: 'Desk mic' } }), { ok: null },
      'a save without a password');
    equal(await invoke('obs_disconnect'), { ok: null }, 'disconnect before connecting again');
    equal(await invoke('obs_connect', { host: '127.0.0.1', port: real.port, password: '' }), { ok: null },
      'an empty password connects with the stored one');

    const scenes = await invoke('obs_scenes');
    check(scenes.ok && Array.isArray(scenes.ok.scenes) && scenes.ok.scenes.includes(scenes.ok.current),
      `scene list: ${JSON.stringify(scenes)}`);
    equal(await invoke('obs_set_scene', { name: scenes.ok.current }), { ok: null }, 'switch scene');
    // This OBS has no browser plug-in: asked before anything is added, it is told apart in words the streamer can
    // act on, in the command and in the health check.
    const noBrowser = "this OBS has no browser source; OBS from Flatpak or the OBS project's own packages has it";
    equal(await invoke('obs_add_source', { name: 'GC Alerts', url: 'http://127.0.0.1:4747/overlay/overlay.html' }),
      { err: noBrowser }, 'an OBS without browser sources says so');
    equal(await invoke('obs_browser_source_health'), { err: noBrowser }, 'the health check says so');
    // GET /lists names the scenes of the open session, as OBS lists them.
    const listed = JSON.parse((await hubGet('127.0.0.1:4747', '/lists')).body);
    equal(listed.scenes, scenes.ok.scenes, 'GET /lists names the real OBS scenes');

    // The replay buffer and a clip: OBS confirms a new file, which is on disk.
    equal(await invoke('obs_start_replay'), { ok: null }, 'start the replay buffer');
    let active = false;
    let status;
    for (let i = 0; i < 100 && !active; i++) {
      status = await invoke('obs_replay_status');
      active = status.ok?.outputActive === true;
      if (!active) await sleep(200);
    }
    check(active, `the replay buffer runs (${JSON.stringify(status)}):\n${real.tail()}`);
    await sleep(1500);  // something in the buffer to write
    let clip = await invoke('obs_save_replay');
    // On a loaded machine OBS may confirm after the 12 s; the dashboard's retry is the streamer's way on.
    for (let i = 0; i < 3 && clip.err; i++) clip = await invoke('obs_retry_capture');
    check(clip.ok, `clip saved: ${JSON.stringify(clip)}\n${real.tail()}`);
    check(clip.ok.startsWith(real.recordings) && statSync(clip.ok).isFile(), `the clip is on disk: ${clip.ok}`);
    const states = (await captures()).map((c) => c.state);
    equal([states[0], states[states.length - 1]], ['requested', 'saved'], 'capture events');
    const record = (await invoke('obs_capture_status')).ok;
    equal([record.state, record.trigger, record.last_error], ['saved', 'manual', null], 'capture record');
    check(/^capture-\d+-1$/.test(record.session_id), `first attempt's id: ${record.session_id}`);
    equal(await invoke('obs_stop_replay'), { ok: null }, 'stop the replay buffer');
    equal(await invoke('obs_disconnect'), { ok: null }, 'disconnect');
  }

  // The overlay browser source, against the protocol fake: created in the current scene on its own host.
  equal(await invoke('obs_connect', { host: '127.0.0.1', port: fake.port, password: '' }), { ok: null },
    'connect to the fake');
  equal(JSON.parse((await hubGet('127.0.0.1:4747', '/lists')).body).scenes, ['Gameplay'], 'GET /lists names the scenes');
  equal(await invoke('obs_add_source', { name: 'GC Alerts', url: 'http://127.0.0.1:4747/overlay/overlay.html' }),
    { ok: 'added to "Gameplay"' }, 'obs_add_source');
  const created = await fake.waitFor((e) => e.event === 'request' && e.type === 'CreateInput', 'CreateInput');
  equal([created.data.sceneName, created.data.inputName, created.data.inputKind],
    ['Gameplay', 'GC Alerts', 'browser_source'], 'the created input');
  const url = new URL(created.data.inputSettings.url);
  // The host is named after the source: FNV-1a 64 of its name.
  let h = 0xcbf29ce484222325n;
  for (const byte of Buffer.from('GC Alerts')) h = ((h ^ BigInt(byte)) * 0x100000001b3n) & 0xffffffffffffffffn;
  equal(url.href, `http://gc-${h.toString(16).padStart(16, '0')}.localhost:4747/overlay/overlay.html`,
    'source address');
  equal(await invoke('obs_add_source', { name: 'GC Alerts', url: 'http://127.0.0.1:4747/overlay/overlay.html' }),
    { ok: 'already in OBS' }, 'a second add');
  // What OBS would load: the hub answers the source's own host.
  const served = await hubGet(url.host, url.pathname);
  equal([served.status, served.body.includes('<html')], [200, true], 'the hub serves the source');
  passed = true;
} finally {
  await session.close(passed);
  await fake.close();
  if (!real.skipped) real.stop();
  rmSync(scratch, { recursive: true, force: true });
}
console.log('program_obs: ok');
