// The real program's OBS integration, driven through the dashboard's bridge: against a real OBS Studio (with a
// WebSocket password) it connects, keeps the password out of obs.json in the clear, lists and switches scenes,
// runs the replay buffer and saves a clip that lands on disk, the dashboard following along through `capture`
// events. This OBS has no browser plug-in, so adding the overlay source is checked against the OBS protocol fake:
// the source gets the overlay on its own `.localhost` host, which the program's hub serves. Everything runs in a
// network namespace of its own (OBS listens on every interface; the hub's port 4747 is this program's). Where OBS
// cannot start here the real-OBS half is skipped with a note.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { createHash } from 'node:crypto';
import { createRequire } from 'node:module';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { check, equal } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { startPeer } from './lib/peer.mjs';
import { openProgram } from './lib/program_session.mjs';

inOwnNetwork();

const kPassword = 'obs-secret-17';
const scratch = mkdtempSync(join(tmpdir(), 'gc-obs-e2e-'));

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const portAccepts = (port) => new Promise((resolve) => {
  const s = connect({ host: '127.0.0.1', port }, () => { s.destroy(); resolve(true); });
  s.on('error', () => resolve(false));
});
const freePort = () => new Promise((resolve) => {
  const srv = createServer();
  srv.listen(0, '127.0.0.1', () => { const { port } = srv.address(); srv.close(() => resolve(port)); });
});

// A real OBS with a fresh home: its WebSocket server on `port` with a password, a tiny canvas and a 5 s replay
// buffer writing into `recordings`.
async function startRealObs() {
  const obsBin = ['/usr/bin/obs', '/usr/local/bin/obs'].find((p) => existsSync(p));
  if (!obsBin) return { skipped: 'OBS Studio is not installed' };
  const obsHome = join(scratch, 'obs-home');
  const config = join(obsHome, '.config', 'obs-studio');
  const recordings = join(obsHome, 'recordings');
  for (const d of [join(config, 'basic', 'profiles', 'Test'), join(config, 'basic', 'scenes'), recordings])
    mkdirSync(d, { recursive: true });
  const port = await freePort();
  writeFileSync(join(config, 'global.ini'), [
    '[General]', 'FirstRun=true', 'EnableAutoUpdates=false', 'LastVersion=486539266', '',
    '[Basic]', 'Profile=Test', 'ProfileDir=Test', 'SceneCollection=Test', 'SceneCollectionFile=Test', '',
    '[OBSWebSocket]', 'FirstLoad=false', 'ServerEnabled=true', `ServerPort=${port}`, 'AlertsEnabled=false',
    'AuthRequired=true', `ServerPassword=${kPassword}`, ''].join('\n'));
  writeFileSync(join(config, 'basic', 'profiles', 'Test', 'basic.ini'), [
    '[General]', 'Name=Test', '',
    '[Video]', 'BaseCX=320', 'BaseCY=180', 'OutputCX=320', 'OutputCY=180', 'FPSType=1', 'FPSInt=10', '',
    '[Output]', 'Mode=Simple', '',
    '[SimpleOutput]', `FilePath=${recordings}`, 'RecFormat=mkv', 'RecQuality=Stream', 'RecEncoder=x264',
    'StreamEncoder=x264', 'VBitrate=200', 'RecRB=true', 'RecRBTime=5', 'RecRBSize=64', '',
    '[Audio]', 'SampleRate=48000', 'ChannelSetup=Mono', ''].join('\n'));
  const obsArgs = [obsBin, '--multi', '--disable-updater', '--disable-shutdown-check', '--disable-missing-files-check'];
  const argv = process.env.DISPLAY ? obsArgs : ['xvfb-run', '-a', '-s', '-screen 0 640x480x24 -nolisten tcp', ...obsArgs];
  const log = join(obsHome, 'obs.log');
  const env = { ...process.env, HOME: obsHome, LIBGL_ALWAYS_SOFTWARE: '1', QT_QPA_PLATFORM: 'xcb', GC_OBS_LOG: log };
  for (const k of ['XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_RUNTIME_DIR', 'DBUS_SESSION_BUS_ADDRESS']) delete env[k];
  const child = spawn('sh', ['-c', 'exec "$@" >"$GC_OBS_LOG" 2>&1', 'sh', ...argv],
    { cwd: obsHome, env, stdio: 'ignore', detached: true });
  let ended = false;
  child.once('exit', () => { ended = true; });
  const stop = () => { try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone already */ } };
  const tail = () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').slice(-30).join('\n') : '');
  for (let i = 0; i < 600 && !ended; i++) {
    if (await portAccepts(port)) return { port, recordings, stop, tail };
    await sleep(100);
  }
  stop();
  return { skipped: `OBS did not start here:\n${tail()}` };
}

// The streamer's own scene content, made over OBS's WebSocket by the test: OBS asks in a dialog before it records
// when no video source exists at all, and a backdrop keeps it from asking.
async function addBackdrop(port) {
  const { WebSocket } = createRequire(import.meta.url)('ws');
  const ws = new WebSocket(`ws://127.0.0.1:${port}`, 'obswebsocket.json');
  const b64sha = (t) => createHash('sha256').update(t).digest('base64');
  await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('OBS set-up timed out')), 60000);
    ws.on('error', reject);
    ws.on('message', (data) => {
      const m = JSON.parse(String(data));
      if (m.op === 0) {
        const { challenge, salt } = m.d.authentication;
        ws.send(JSON.stringify({ op: 1, d: { rpcVersion: 1, authentication: b64sha(b64sha(kPassword + salt) + challenge) } }));
      } else if (m.op === 2) {
        ws.send(JSON.stringify({ op: 6, d: { requestType: 'CreateInput', requestId: 'backdrop', requestData: {
          sceneName: 'Scene', inputName: 'Backdrop', inputKind: 'color_source_v3',
          inputSettings: { width: 320, height: 180 }, sceneItemEnabled: true } } }));
      } else if (m.op === 7) {
        clearTimeout(timer);
        if (m.d.requestStatus.result) resolve();
        else reject(new Error(`OBS refused the backdrop: ${JSON.stringify(m.d.requestStatus)}`));
      }
    });
  });
  ws.close();
}

const real = await startRealObs();
// OBS runs in a process group of its own: it goes whatever way this script ends.
process.on('exit', () => { if (!real.skipped) real.stop(); });
if (!real.skipped) {
  try { await addBackdrop(real.port); } catch (e) { real.stop(); throw e; }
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
