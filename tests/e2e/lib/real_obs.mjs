// A real OBS Studio for whole-program tests: a fresh home with its WebSocket server on a free port behind a
// password, a tiny canvas and a 5 s replay buffer, started under Xvfb when there is no display. Call inside
// inOwnNetwork() (OBS listens on every interface). Answers { port, recordings, stop, tail } or { skipped }.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { createRequire } from 'node:module';
import { connect, createServer } from 'node:net';
import { join } from 'node:path';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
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
export async function startRealObs(scratch, kPassword) {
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

// One request over OBS's own WebSocket (with its password), as the test's own set-up: answers responseData.
export async function obsCall(port, kPassword, requestType, requestData = {}) {
  const { WebSocket } = createRequire(import.meta.url)('ws');
  const ws = new WebSocket(`ws://127.0.0.1:${port}`, 'obswebsocket.json');
  const b64sha = (t) => createHash('sha256').update(t).digest('base64');
  try {
    return await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`OBS ${requestType} timed out`)), 60000);
      ws.on('error', reject);
      ws.on('message', (data) => {
        const m = JSON.parse(String(data));
        if (m.op === 0) {
          const auth = m.d.authentication;
          ws.send(JSON.stringify({ op: 1, d: { rpcVersion: 1,
            ...(auth ? { authentication: b64sha(b64sha(kPassword + auth.salt) + auth.challenge) } : {}) } }));
        } else if (m.op === 2) {
          ws.send(JSON.stringify({ op: 6, d: { requestType, requestId: 'setup', requestData } }));
        } else if (m.op === 7) {
          clearTimeout(timer);
          if (m.d.requestStatus.result) resolve(m.d.responseData || {});
          else reject(new Error(`OBS refused ${requestType}: ${JSON.stringify(m.d.requestStatus)}`));
        }
      });
    });
  } finally {
    ws.close();
  }
}

// The streamer's own scene content, made over OBS's WebSocket by the test: OBS asks in a dialog before it records
// when no video source exists at all, and a backdrop keeps it from asking.
export async function addBackdrop(port, kPassword) {
  await obsCall(port, kPassword, 'CreateInput', { sceneName: 'Scene', inputName: 'Backdrop',
    inputKind: 'color_source_v3', inputSettings: { width: 320, height: 180 }, sceneItemEnabled: true });
}
