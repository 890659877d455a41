// The Twitch login running out under a game: the real program in its native window connects the saved sign-in by
// itself, Twitch then refuses the token and its renewal, and the dashboard window is marked urgent (the window
// manager flashes it) besides the desktop notice, so a streamer who is not looking at glowcast finds out.
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { check, until } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { startPeer } from './lib/peer.mjs';
import { checkNoPanics, copyPackagedOverlay, launch } from './lib/program.mjs';
import { windowsNamed } from './lib/x11.mjs';

inOwnNetwork();
// An X server and session bus of our own, inside the test's network.
if (process.env.GC_LOGIN_E2E_OWN_DISPLAY !== '1') {
  const wrapped = spawnSync('bash', [join(process.env.GC_SOURCE_DIR, 'scripts', 'with-session-bus.sh'), 'xvfb-run', '-a',
    '-s', '-screen 0 1600x1000x24', process.execPath, ...process.argv.slice(1)],
  { stdio: 'inherit', env: { ...process.env, GC_LOGIN_E2E_OWN_DISPLAY: '1' } });
  process.exit(wrapped.status ?? 1);
}

const bin = process.env.GLOWCAST_BIN;
if (!bin) throw new Error('GLOWCAST_BIN must be set');
const kBuiltInClient = 'k8dwz3ntr5ga1qxm9chj2ul6ybe4fo';

// The window's WM_HINTS as xprop reads them; an urgent window says so in them.
const urgent = (win) => /urgen/i.test(spawnSync('xprop', ['-id', win, 'WM_HINTS'], { encoding: 'utf8' }).stdout || '');

// The saved sign-in validates until the test expires it; its refresh token is one Twitch no longer takes.
const twitch = await startPeer('twitch_peer.mjs', { client_id: kBuiltInClient, access_tokens: ['tok-1'], refresh_tokens: [] });
const scratch = mkdtempSync(join(tmpdir(), 'gc-login-expired-'));
const root = join(scratch, 'root');
const home = join(scratch, 'home');
for (const dir of [root, home]) mkdirSync(dir);
copyPackagedOverlay(join(root, 'overlay'));
writeFileSync(join(root, 'gc-auth.json'), JSON.stringify({ access_token: 'tok-1', refresh_token: 'ref-1' }));
writeFileSync(join(scratch, 'endpoints.json'), JSON.stringify({ twitch_oauth: twitch.origin(), twitch_helix: twitch.origin(),
  twitch_eventsub: twitch.origin('ws') }));

const env = { ...process.env, HOME: home, GC_ROOT: root, GLOWCAST_SHELL: 'native',
  GLOWCAST_ENDPOINTS: join(scratch, 'endpoints.json'), XDG_DATA_HOME: join(home, 'data'),
  XDG_CACHE_HOME: join(home, 'cache'), XDG_CONFIG_HOME: join(home, 'config') };
const program = launch(bin, [], { env, name: 'glowcast' });
try {
  const [win] = await until(() => windowsNamed('glowcast').length === 1 && windowsNamed('glowcast'), 'the dashboard window');
  // The dashboard connected the saved sign-in and the listener subscribed.
  await twitch.waitFor((e) => e.event === 'request' && e.path === '/helix/eventsub/subscriptions', 'a subscription');
  check(!urgent(win), 'the window is urgent before anything went wrong');
  await twitch.send({ expire: true });
  await twitch.send({ revoke: { type: 'channel.follow', status: 'authorization_revoked' } });
  await twitch.waitFor((e) => e.event === 'request' && e.path === '/oauth2/token', 'the refresh of the token');
  await until(() => urgent(win), 'the dashboard window marked urgent after the login expired');
  checkNoPanics(root);
  console.log('program_login_expired: ok');
} finally {
  if (program.child.exitCode === null && program.child.signalCode === null) program.child.kill('SIGKILL');
  await program.exited;
  await twitch.close();
  rmSync(scratch, { recursive: true, force: true });
}
