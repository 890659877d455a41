// Spotify now-playing as a streamer links it: the real program with the accounts service and the Web API pointed
// at a loopback stand-in. `spotify_connect` opens the authorize address (PKCE and a state), the test plays the
// browser's return to the loopback callback on 127.0.0.1:4749 (a stranger's visit with another state is turned
// away first), the code is exchanged, the tokens are stored sealed in spotify.json, and the poller's track reaches
// /events, GET /nowplaying and the now-playing overlay in Chromium with its title, artist, progress and art.
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, rmSync, statSync, existsSync, writeFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { check, equal, kStuckMs, until } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { startPeer } from './lib/peer.mjs';
import { makePng } from './lib/png.mjs';
import { kHub, openProgram } from './lib/program_session.mjs';

inOwnNetwork();

const scratch = mkdtempSync(join(tmpdir(), 'gc-spotify-art-'));
const artFile = join(scratch, 'cover.png');
writeFileSync(artFile, makePng(64, 64, (x, y) => [40 + x * 3, 200 - y * 2, 160]));
const playing = JSON.stringify({ is_playing: true, progress_ms: 61000, item: { name: 'Midnight "Drive" <b>', duration_ms: 183000,
  artists: [{ name: 'Neon Harbor' }, { name: 'Kai' }], album: { name: 'Night Lines',
    images: [{ url: 'http://127.0.0.1:${port}/cover.png' }] } } });
const spotify = await startPeer('http_peer.mjs', { routes: [
  { method: 'POST', path: '/api/token', answer: { status: 200, json: { access_token: 'access-1',
    refresh_token: 'refresh-1', expires_in: 3600, token_type: 'Bearer' } } },
  { method: 'GET', path: '/v1/me/player/currently-playing', answer: { status: 200,
    headers: { 'content-type': 'application/json' }, body: playing } },
  { path: '/cover.png', answer: { status: 200, headers: { 'content-type': 'image/png' }, file: artFile } },
] });
const session = await openProgram('spotify-e2e', {
  endpoints: { spotify_accounts: spotify.origin(), spotify_api: spotify.origin() },
  events: ['nowplaying'],
});
const { invoke, waitEvent, waitFrame, root, opened, context } = session;
const artifacts = join(process.env.GC_BINARY_DIR, 'e2e-artifacts');
mkdirSync(artifacts, { recursive: true });
let passed = false;
try {
  const defaultId = await invoke('spotify_default_client_id');
  check(/^[0-9a-f]{32}$/.test(defaultId.ok), `default client id ${JSON.stringify(defaultId)}`);
  equal(await invoke('spotify_cached_client_id'), { ok: null }, 'no stored client id yet');
  equal(await invoke('spotify_connect', { clientId: '   ' }), { err: 'enter your Spotify client ID' }, 'blank id');
  equal(await invoke('spotify_connect', { clientId: ' my-client ' }), { ok: null }, 'spotify_connect');
  equal(await invoke('spotify_connect', { clientId: 'other' }), { ok: null }, 'a second connect while it runs');
  equal(await invoke('spotify_running'), { ok: true }, 'spotify_running while signing in');

  // The browser is sent to the accounts service with the PKCE challenge and a state.
  const address = new URL(await until(() => existsSync(opened) && readFileSync(opened, 'utf8').trim(), 'the browser'));
  equal(address.origin + address.pathname, `${spotify.origin()}/authorize`, 'authorize address');
  const q = address.searchParams;
  equal([q.get('client_id'), q.get('response_type'), q.get('redirect_uri'), q.get('scope'), q.get('code_challenge_method')],
    ['my-client', 'code', 'http://127.0.0.1:4749/callback', 'user-read-currently-playing user-read-playback-state', 'S256'],
    'authorize parameters');
  check(q.get('state') && q.get('state').length >= 32, 'a state is sent');
  await waitEvent((l) => l.find((e) => e.payload.kind === 'status' && e.payload.text === 'approve in your browser\u2026'),
    'the approve status');

  // Someone else's visit is turned away and the wait goes on; then the streamer's browser comes back.
  const stranger = await fetch(`http://127.0.0.1:4749/callback?code=evil&state=guess`);
  equal(stranger.status, 400, 'a visit with another state');
  const back = await fetch(`http://127.0.0.1:4749/callback?code=the-code&state=${encodeURIComponent(q.get('state'))}`);
  equal(back.status, 200, 'callback status');
  check((await back.text()).includes('Spotify is linked. You can close this tab.'), 'the page the browser gets');

  const exchange = await spotify.waitFor((e) => e.event === 'request' && e.path === '/api/token', 'the code exchange');
  const form = new URLSearchParams(exchange.body);
  equal([form.get('grant_type'), form.get('code'), form.get('redirect_uri'), form.get('client_id')],
    ['authorization_code', 'the-code', 'http://127.0.0.1:4749/callback', 'my-client'], 'exchange fields');
  equal(createHash('sha256').update(form.get('code_verifier')).digest('base64url'), q.get('code_challenge'),
    'the verifier matches the challenge');
  const poll = await spotify.waitFor((e) => e.event === 'request' && e.path === '/v1/me/player/currently-playing', 'a poll');
  equal(poll.headers.authorization, 'Bearer access-1', 'poll authorization');

  // The track on the overlays' stream, the dashboard and GET /nowplaying.
  const frame = await waitFrame((l) => l.find((f) => f.t === 'nowplaying' && f.kind === 'track'), 'a track frame');
  const expected = { album: 'Night Lines', art_url: `${spotify.origin()}/cover.png`, artist: 'Neon Harbor, Kai',
    duration_ms: 183000, is_playing: true, kind: 'track', progress_ms: 61000, source: 'spotify', t: 'nowplaying',
    title: 'Midnight "Drive" <b>' };
  equal(frame, expected, 'track frame');
  await waitEvent((l) => l.find((e) => e.payload.kind === 'connected'), 'connected event');
  const event = await waitEvent((l) => l.find((e) => e.payload.kind === 'track'), 'track event');
  equal(event.payload, { artist: 'Neon Harbor, Kai', kind: 'track', playing: true, title: 'Midnight "Drive" <b>' },
    'track event');
  equal(await (await fetch(`${kHub}/nowplaying`)).json(), expected, 'GET /nowplaying');

  // spotify.json: the client id, the tokens sealed, readable by the streamer only.
  const file = join(root, 'imported', 'spotify.json');
  const stored = JSON.parse(readFileSync(file, 'utf8'));
  equal(Object.keys(stored), ['client_id', 'tokens'], 'spotify.json keys');
  equal(stored.client_id, 'my-client', 'stored client id');
  check(typeof stored.tokens === 'string' && !readFileSync(file, 'utf8').includes('access-1') &&
    !readFileSync(file, 'utf8').includes('refresh-1'), 'tokens are sealed');
  equal(statSync(file).mode & 0o777, 0o600, 'spotify.json mode');
  equal((await fetch(`${kHub}/imported/spotify.json`)).status, 403, 'the hub does not serve spotify.json');

  // The now-playing overlay as OBS shows it.
  const overlay = await context.newPage();
  await overlay.setViewportSize({ width: 640, height: 200 });
  await overlay.goto(`${kHub}/overlay/nowplaying.html`);
  await overlay.waitForFunction(() => document.getElementById('card').dataset.state === 'playing'
    && document.querySelector('#art img').complete && document.querySelector('#art img').naturalWidth === 64);
  const shown = await overlay.evaluate(() => ({ title: document.getElementById('title').textContent,
    artist: document.getElementById('artist').textContent, source: document.getElementById('source').textContent,
    at: document.getElementById('at').textContent, len: document.getElementById('len').textContent,
    bold: document.querySelectorAll('#title b').length, art: document.getElementById('art').classList.contains('has') }));
  equal([shown.title, shown.artist, shown.source, shown.len, shown.bold, shown.art],
    ['Midnight "Drive" <b>', 'Neon Harbor, Kai', 'Spotify', '3:03', 0, true], 'the overlay');
  check(/^1:0\d$/.test(shown.at), `progress ${shown.at}`);
  await overlay.waitForTimeout(1200);  // the progress bar's one-second slide, for the picture only
  await overlay.screenshot({ path: join(artifacts, 'nowplaying-spotify.png') });

  // Disconnect ends the worker; the stored link stays until Forget.
  equal(await invoke('spotify_disconnect'), { ok: null }, 'spotify_disconnect');
  await waitEvent((l) => l.find((e) => e.payload.kind === 'stopped'), 'stopped event', null, kStuckMs);
  for (let i = 0; i < 50 && (await invoke('spotify_running')).ok; i++) await new Promise((r) => setTimeout(r, 100));
  equal(await invoke('spotify_running'), { ok: false }, 'spotify_running after disconnect');
  equal(await invoke('spotify_cached_client_id'), { ok: 'my-client' }, 'cached client id');
  equal(await invoke('spotify_forget'), { ok: null }, 'spotify_forget');
  check(!existsSync(file), 'spotify.json is gone');
  equal(await invoke('spotify_cached_client_id'), { ok: null }, 'cached client id after forget');
  passed = true;
} finally {
  await session.close(passed);
  await spotify.close();
  rmSync(scratch, { recursive: true, force: true });
}
