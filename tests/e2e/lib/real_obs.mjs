// A real OBS Studio for the whole-program tests, with a fresh home of its own: its WebSocket server on a free port
// with a password, a tiny canvas and a 5 s replay buffer writing into `recordings`. Call inside inOwnNetwork().
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { connect, createServer } from 'node:net';
import { join } from 'node:path';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const portAccepts = (port) => new Promise((resolve) => {
  const s = connect({ host: '127.0.0.1', port }, () => { s.destroy(); resolve(true); });
  s.on('error', () => resolve(false));
});
export const freePort = () => new Promise((resolve) => {
  const srv = createServer();
  srv.listen(0, '127.0.0.1', () => { const { port } = srv.address(); srv.close(() => resolve(port)); });
});

// A real OBS with a fresh home: its WebSocket server on `port` with a password, a tiny canvas and a 5 s replay
// buffer writing into `recordings`; `rtmp` ({server, key}) gives it a custom stream server to send to.
export async function startRealObs(scratch, kPassword, { rtmp } = {}) {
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
  if (rtmp) {
    writeFileSync(join(config, 'basic', 'profiles', 'Test', 'service.json'),
      JSON.stringify({ type: 'rtmp_custom', settings: { server: rtmp.server, key: rtmp.key, use_auth: false } }));
  }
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
    if (await portAccepts(port)) return { port, recordings, stop, tail, home: obsHome };
    await sleep(100);
  }
  stop();
  return { skipped: `OBS did not start here:\n${tail()}` };
}

// The streamer's own scene content, made over OBS's WebSocket by the test: OBS asks in a dialog before it records
// when no video source exists at all, and a backdrop keeps it from asking.
export async function addBackdrop(port, kPassword) {
  const obs = await openObsSession(port, kPassword);
  try {
    await obs.request('CreateInput', { sceneName: 'Scene', inputName: 'Backdrop', inputKind: 'color_source_v3',
      inputSettings: { width: 320, height: 180 }, sceneItemEnabled: true });
  } finally {
    obs.close();
  }
}

// An identified OBS WebSocket session for the test's own set-up: request(type, data) answers the response data or
// rejects with OBS's request status.
export async function openObsSession(port, password) {
  const { WebSocket } = createRequire(import.meta.url)('ws');
  const ws = new WebSocket(`ws://127.0.0.1:${port}`, 'obswebsocket.json');
  const b64sha = (t) => createHash('sha256').update(t).digest('base64');
  const pending = new Map();
  let next = 1;
  await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('OBS set-up timed out')), 60000);
    ws.on('error', reject);
    ws.on('message', (data) => {
      const m = JSON.parse(String(data));
      if (m.op === 0) {
        const auth = m.d.authentication;
        ws.send(JSON.stringify({ op: 1, d: { rpcVersion: 1,
          ...(auth ? { authentication: b64sha(b64sha(password + auth.salt) + auth.challenge) } : {}) } }));
      } else if (m.op === 2) {
        clearTimeout(timer);
        resolve();
      } else if (m.op === 7 && pending.has(m.d.requestId)) {
        const { ok, bad } = pending.get(m.d.requestId);
        pending.delete(m.d.requestId);
        if (m.d.requestStatus.result) ok(m.d.responseData);
        else bad(new Error(`OBS refused ${m.d.requestType}: ${JSON.stringify(m.d.requestStatus)}`));
      }
    });
  });
  return {
    request: (type, data = {}) => new Promise((ok, bad) => {
      const id = String(next++);
      pending.set(id, { ok, bad });
      ws.send(JSON.stringify({ op: 6, d: { requestType: type, requestId: id, requestData: data } }));
    }),
    close: () => ws.close(),
  };
}
