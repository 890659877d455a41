// Audio levels in the real program with a sound server of the test's own (PulseAudio, a null sink): with nothing
// playing the meter rests (it says 0 once, then nothing); once Spotify (a loopback stand-in of its
// Web API) reports a playing track, the stream of a program named "spotify" is metered (a tone of amplitude 0.5
// shows as 0.8) while another program's louder stream is not; when the player stops, the level falls back towards 0.
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { check, equal, kStuckMs, until } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { startPeer } from './lib/peer.mjs';
import { openProgram } from './lib/program_session.mjs';

inOwnNetwork();

const scratch = mkdtempSync(join(tmpdir(), 'gc-audio-levels-'));
for (const dir of ['runtime', 'home']) mkdirSync(join(scratch, dir));
const socket = join(scratch, 'native');
const pulseEnv = { ...process.env, PULSE_RUNTIME_PATH: join(scratch, 'runtime'), HOME: join(scratch, 'home') };
// Off any session bus: a daemon there takes a bus name only one may hold (another test's, or the desktop's).
// Without the X display too, where the bus library would look the session bus up (and start one).
delete pulseEnv.DBUS_SESSION_BUS_ADDRESS;
delete pulseEnv.DISPLAY;
// As root the daemon would run its sink thread real-time and watch its own CPU use; beside the suite it does neither.
const daemon = spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no',
  '--realtime=no', '--high-priority=no', '--no-cpu-limit',
  '-L', 'module-null-sink sink_name=stream_out',
  '-L', `module-native-protocol-unix socket=${socket} auth-anonymous=1`], { env: pulseEnv, stdio: 'ignore' });
const server = `unix:${socket}`;

const tone = (volume) => {
  const file = join(scratch, `tone-${volume}.wav`);
  const r = spawnSync('sox', ['-n', '-r', '44100', '-c', '2', file, 'synth', '120', 'sine', '440', 'vol', `${volume}`]);
  equal(r.status, 0, `sox for ${volume}`);
  return file;
};
// The music player: the sound server's client tool under the name the meter looks for.
const player = join(scratch, 'spotify');
copyFileSync('/usr/bin/pacat', player);
const play = (program, file) => spawn(program, ['--file-format=wav', file],
  { env: { ...process.env, PULSE_SERVER: server }, stdio: 'ignore' });

const playing = JSON.stringify({ is_playing: true, progress_ms: 1000, item: { name: 'Level Test', duration_ms: 180000,
  artists: [{ name: 'Meter' }], album: { name: 'Tones', images: [] } } });
const spotify = await startPeer('http_peer.mjs', { routes: [
  { method: 'POST', path: '/api/token', answer: { status: 200, json: { access_token: 'access-1',
    refresh_token: 'refresh-1', expires_in: 3600, token_type: 'Bearer' } } },
  { method: 'GET', path: '/v1/me/player/currently-playing', answer: { status: 200,
    headers: { 'content-type': 'application/json' }, body: playing } },
] });

const players = [];
let s;
let passed = false;
try {
  await until(() => existsSync(socket), 'the sound server');
  s = await openProgram('audio-levels', {
    endpoints: { spotify_accounts: spotify.origin(), spotify_api: spotify.origin() },
    env: { PULSE_SERVER: server },
  });
  const louds = async () => (await s.hubFrames()).filter((f) => f.t === 'loud');

  // Nothing plays: whatever level went out is 0 (the meter told it once, before this page may have listened).
  const idle = await louds();
  check(idle.every((f) => f.v === 0), `idle levels ${JSON.stringify(idle)}`);

  players.push(play('paplay', tone(1.0)));  // another program, louder: never metered
  players.push(play(player, tone(0.5)));

  // Spotify linked and playing makes "spotify" the program to meter.
  equal(await s.invoke('spotify_connect', { clientId: 'my-client' }), { ok: null }, 'spotify_connect');
  const address = new URL(await until(() => existsSync(s.opened) && readFileSync(s.opened, 'utf8').trim(), 'the browser'));
  const back = await fetch(`http://127.0.0.1:4749/callback?code=the-code&state=${encodeURIComponent(
    address.searchParams.get('state'))}`);
  equal(back.status, 200, 'callback status');
  await s.waitFrame((fs) => fs.some((f) => f.t === 'nowplaying' && f.kind === 'track'), 'the track frame');

  const peak = await s.waitFrame((fs) => fs.find((f) => f.t === 'loud' && f.v > 0.5), 'a level from the player', null,
    kStuckMs);
  equal(Object.keys(peak), ['t', 'v'], 'loud frame keys');
  check(peak.v > 0.75 && peak.v < 0.85, `a tone of 0.5 shows as about 0.8, got ${peak.v}`);
  // Levels settle around 0.8; the louder program would have shown as 1.0.
  await new Promise((r) => setTimeout(r, 1000));
  const heard = (await louds()).filter((f) => f.v > 0);
  check(heard.every((f) => f.v < 0.9), `levels while the player plays ${JSON.stringify(heard.slice(-10))}`);

  // The player stops: the level falls back to 0.
  players[1].kill('SIGKILL');
  const afterStop = (await louds()).length;
  await s.waitFrame((fs, n) => fs.filter((f) => f.t === 'loud').slice(n).some((f) => f.v < 0.001), 'the level back near 0',
    afterStop, kStuckMs);
  passed = true;
  console.log('program_audio_levels: ok');
} finally {
  for (const p of players) p.kill('SIGKILL');
  if (s) await s.close(passed);
  await spotify.close();
  daemon.kill('SIGTERM');
  rmSync(scratch, { recursive: true, force: true });
}
