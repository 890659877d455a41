// The Valorant provider of the real program against a loopback HTTPS stand-in of the Riot Client (a self-signed
// certificate the program pins on first use, the lockfile in a temporary folder named by the provider settings) and a
// stand-in of the player-data host (GLOWCAST_ENDPOINTS riot_player_data). The provider checks at start, writes its
// status file, emits `valorant-provider`, and the RR overlay in Chromium shows rank and RR; pausing, resuming and a
// closed Riot Client show as the streamer would see them. Screenshot: <build>/e2e-artefacts/valorant-rr-overlay.png.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { spawnSync } from 'node:child_process';

import { equal, fail, kStuckMs } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { startPeer } from './lib/peer.mjs';
import { kHub, openProgram } from './lib/program_session.mjs';

inOwnNetwork();

const artefacts = join(process.env.GC_BINARY_DIR, 'e2e-artefacts');
mkdirSync(artefacts, { recursive: true });
const certs = mkdtempSync(join(tmpdir(), 'gc-riot-'));
const cert = join(certs, 'riot.pem');
const key = join(certs, 'riot.key');
const made = spawnSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
  '-keyout', key, '-out', cert, '-days', '2', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1'],
{ encoding: 'utf8' });
if (made.status !== 0) fail(`openssl: ${made.stderr}`);

const json = (body) => ({ status: 200, headers: { 'Content-Type': 'application/json' }, json: body });
const riot = await startPeer('http_peer.mjs', { routes: [
  { path: '/chat/v4/me', answer: json({ puuid: 'puuid-1', game_name: 'Nova', game_tag: 'EUW', region: 'eu' }) },
  { path: '/entitlements/v1/token', answer: json({ accessToken: 'acc-token', token: 'ent-token' }) },
  { path: '/riotclient/region-locale', answer: json({ region: 'eu', locale: 'en_GB' }) },
  { path: '/riotclient/version', answer: json({ version: 'release-09.11' }) },
] }, { args: ['--tls-cert', cert, '--tls-key', key] });
const playerData = await startPeer('http_peer.mjs', { routes: [
  { path: '/mmr/v1/players/puuid-1', answer: json({
    QueueSkills: { competitive: { TierProgress: 42, CompetitiveTier: 15 } },
    LatestCompetitiveUpdate: { RankedRatingAfterUpdate: 42, TierAfterUpdate: 15, RankedRatingEarned: 18 } }) },
] });
const riotPort = riot.port;
const pdPort = playerData.port;
const lockfile = join(certs, 'Riot Client', 'Config', 'lockfile');
mkdirSync(join(certs, 'Riot Client', 'Config'), { recursive: true });
writeFileSync(lockfile, `Riot Client:4242:${riotPort}:lock-password:https`);

const session = await openProgram('valorant', {
  endpoints: { riot_player_data: `http://127.0.0.1:${pdPort}` },
  events: ['valorant-provider'],
  prepare: ({ root }) => {
    mkdirSync(join(root, 'imported', 'overlays'), { recursive: true });
    writeFileSync(join(root, 'imported', 'valorant-provider.json'), JSON.stringify({ lockfile }));
    // The streamer's colour and switch stay beside the provider's keys.
    writeFileSync(join(root, 'imported', 'overlays', 'valorant-rr.json'), JSON.stringify({ accent: '#33ccff', hidden: false }));
  },
});
const { root, invoke, context, waitEvent, waitFrame, close } = session;
let passed = false;
try {
  // The first check runs at start, before the page listens: its result is read back, then a refresh shows as an event.
  for (let i = 0; (await invoke('valorant_provider_status')).ok?.providerStatus !== 'live'; i++) {
    if (i === 150) fail(`no live status at start: ${JSON.stringify(await invoke('valorant_provider_status'))}`);
    await new Promise((r) => setTimeout(r, 200));
  }
  equal(await invoke('valorant_provider_refresh'), { ok: null }, 'refresh');
  const live = await waitEvent((list) => list.find((e) => e.payload.providerStatus === 'live'), 'a live status event');
  equal([live.payload.player, live.payload.tag, live.payload.rank, live.payload.rr, live.payload.rrDelta,
    live.payload.result, live.payload.enabled], ['Nova', 'EUW', 'Platinum 1', 42, 18, 'WIN', true], 'the live status');
  const request = await playerData.waitFor('request', 'an MMR request');
  equal([request.headers.authorization, request.headers['x-riot-entitlements-jwt'], request.headers['x-riot-clientversion']],
    ['Bearer acc-token', 'ent-token', 'release-09.11'], 'the MMR request headers');
  const local = await riot.waitFor('request', 'a local request');
  equal(local.headers.authorization, `Basic ${Buffer.from('riot:lock-password').toString('base64')}`, 'local credentials');

  const stored = JSON.parse(readFileSync(join(root, 'imported', 'valorant-provider-status.json'), 'utf8'));
  equal([stored.providerStatus, stored.rank, stored.provider], ['live', 'Platinum 1', 'glowcast'], 'the status file');
  const config = JSON.parse(readFileSync(join(root, 'imported', 'overlays', 'valorant-rr.json'), 'utf8'));
  equal([config.accent, config.rank, config.rr, 'enabled' in config], ['#33ccff', 'Platinum 1', 42, false], 'the merged overlay');
  // Nothing the program wrote holds the lockfile password or the tokens.
  for (const text of [JSON.stringify(stored), JSON.stringify(config), JSON.stringify(await session.dashboardEvents())])
    for (const secret of ['lock-password', 'acc-token', 'ent-token']) if (text.includes(secret)) fail(`${secret} leaked`);

  const overlay = await context.newPage();
  await overlay.setViewportSize({ width: 640, height: 300 });
  equal((await overlay.goto(`${kHub}/overlay/valorant-rr.html`)).status(), 200, 'overlay status');
  await overlay.waitForFunction(() => document.getElementById('rank').textContent === 'Platinum 1'
    && document.getElementById('rr').textContent.includes('42'), null, { timeout: kStuckMs });
  equal(await overlay.evaluate(() => [document.getElementById('player').textContent,
    document.getElementById('card').dataset.status]), ['Nova', 'live'], 'overlay player and state');
  await overlay.screenshot({ path: join(artefacts, 'valorant-rr-overlay.png') });

  // Pausing: one paused status; the overlay keeps the last rank.
  equal(await invoke('valorant_provider_set_enabled', { enabled: false }), { ok: null }, 'pause');
  await waitEvent((list) => list.find((e) => e.payload.providerStatus === 'paused'), 'a paused status');
  equal((await invoke('valorant_provider_status')).ok.providerStatus, 'paused', 'valorant_provider_status while paused');
  equal(JSON.parse(readFileSync(join(root, 'imported', 'valorant-provider.json'), 'utf8')),
    { enabled: false, lockfile }, 'the settings keep the lockfile path');

  // The Riot Client closes; resuming finds it gone: offline with the last known rank, on the overlay too.
  await riot.close();
  equal(await invoke('valorant_provider_set_enabled', { enabled: true }), { ok: null }, 'resume');
  const offline = await waitEvent((list) => list.find((e) => e.payload.providerStatus === 'offline'), 'an offline status');
  if (!offline.payload.note.startsWith('Riot Client local request failed: https://127.0.0.1:'))
    fail(`offline note: ${offline.payload.note}`);
  equal([offline.payload.rank, offline.payload.rr], ['Platinum 1', 42], 'the last known rank while offline');
  await waitFrame((frames) => frames.find((f) => f.t === 'overlay' && f.name === 'valorant-rr'
    && f.config.providerStatus === 'offline'), 'the offline overlay frame');
  await overlay.waitForFunction(() => document.getElementById('card').dataset.status === 'offline', null, { timeout: kStuckMs });
  passed = true;
} finally {
  await close(passed);
  await playerData.close();
  await riot.close();
  rmSync(certs, { recursive: true, force: true });
}
console.log('program_valorant: ok');
