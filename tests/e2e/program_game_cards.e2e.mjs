// The competitive-play cards against the real program (browser shell, its own network for the hub's port 4747), its
// tournament service pointed at the loopback stand-in (endpoint `tournament_service`), with the tourney, standings,
// Valorant RR and drop plan overlays open in Chromium beside the dashboard as OBS would show them: the live cutoff and
// the streamer's points reach the tracker overlay and "Hide overlay" takes it off; the standings overlay fetches the
// chosen window's board from the same service; the RR snapshot and the drop plan show on their pages; the provider
// line reads the program's own provider state.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { check, equal, kStuckMs } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { startPeer } from './lib/peer.mjs';
import { kHub, openProgram } from './lib/program_session.mjs';

inOwnNetwork();

const now = Date.now();
const service = await startPeer('tournament_peer.mjs', {
  windows: [{ eventId: 'S1', windowId: 'S1-EU-R1', name: 'Solo Cash Cup', roundType: 'Round 1', region: 'EU',
    beginTime: now - 3600000, endTime: now + 3600000, live: true, threshold: { type: 'rank', rank: 500, cutoffPoints: 212 } }],
  scores: { 'S1/S1-EU-R1/novaplays': { points: 41, rank: 1832, games: 4 } },
  standings: { 'S1/S1-EU-R1': [{ rank: 1, name: 'Vex', points: 212 }, { rank: 2, name: 'NightOwl', points: 198 }] },
});
const s = await openProgram('game-cards', { endpoints: { tournament_service: service.origin() } });
let passed = false;
try {
  const d = s.dashboard;
  const open = async (name) => {
    const page = await s.context.newPage();
    equal((await page.goto(`${kHub}/overlay/${name}.html`)).status(), 200, name);
    return page;
  };
  const [tourney, standings, valorant, dropmap] = await Promise.all(['tourney', 'standings', 'valorant-rr', 'dropmap'].map(open));
  const shows = (page, fn) => page.waitForFunction(fn, null, { timeout: kStuckMs });
  const stored = (name) => JSON.parse(readFileSync(join(s.root, 'imported', 'overlays', `${name}.json`), 'utf8'));

  await d.click('.rnav[data-tab="overlays"]');
  await d.waitForFunction(() => !document.getElementById('tn-show').disabled);
  equal(await d.textContent('#ov-tourney-url'), 'http://127.0.0.1:4747/overlay/tourney.html', 'the tracker address');

  // Tracker: the live cutoff, then the streamer's points, then hidden.
  await d.selectOption('#tn-region', 'EU');
  await d.click('#tn-fetch');
  await d.waitForFunction(() => document.getElementById('tn-status').textContent === 'cutoff 212 pts (live)');
  await shows(tourney, () => document.getElementById('name').textContent === 'Solo Cash Cup'
    && !document.getElementById('card').classList.contains('gc-off'));
  await d.fill('#tn-ign', 'NovaPlays');
  await d.dispatchEvent('#tn-ign', 'change');
  await d.click('#tn-points-btn');
  await d.waitForFunction(() => document.getElementById('tn-auto').checked);
  await shows(tourney, () => document.querySelector('#d1 .v').textContent === '41');
  equal([stored('tourney').cutoff, stored('tourney').gamesPlayed], [212, 4], 'the stored tracker');
  await d.click('#tn-hide');
  await shows(tourney, () => document.getElementById('card').classList.contains('gc-off'));
  equal(stored('tourney').hidden, true, 'hidden in the stored configuration');
  await d.uncheck('#tn-auto');

  // Standings: the overlay fetches the board of the window the card chose.
  await d.selectOption('#ts-region', 'EU');
  await d.waitForFunction(() => document.getElementById('ts-status').textContent === '1 window ready — select one, then show it');
  await d.click('#ts-show');
  await d.waitForFunction(() => document.getElementById('ts-status').textContent === 'Top 5 standings live on the overlay');
  await shows(standings, () => [...document.querySelectorAll('#board .name')].map((n) => n.textContent).join() === 'Vex,NightOwl');
  check(service.events.some((e) => e.event === 'request' && e.path === '/standings' && e.query.includes('eventId=S1')),
    'the overlay asked the service for the chosen window');

  // Valorant: the provider's own state, paused, then a snapshot on the page.
  await d.waitForFunction(() => /^(Native Riot|Waiting for Riot Client|Starting native Riot)/.test(
    document.getElementById('vr-provider').textContent));
  await d.uncheck('#vr-enabled');
  await d.waitForFunction(() => document.getElementById('vr-status').textContent
    === 'Native updates paused · the optional bridge is still available');
  // The provider's own paused report: a report of its that was on its way before the pause sets the box again.
  await d.waitForFunction(() => document.getElementById('vr-provider').textContent.startsWith('Native Riot updates paused'),
    null, { timeout: kStuckMs });
  equal(JSON.parse(readFileSync(join(s.root, 'imported', 'valorant-provider.json'), 'utf8')).enabled, false,
    'the provider is paused in its settings');
  await d.fill('#vr-player', 'Nova');
  await d.fill('#vr-rank', 'Gold 2');
  await d.fill('#vr-rr', '140');
  await d.click('#vr-show');
  await d.waitForFunction(() => document.getElementById('vr-status').textContent === 'snapshot live on the overlay');
  await shows(valorant, () => document.getElementById('player').textContent === 'Nova'
    && document.getElementById('rank').textContent === 'Gold 2' && !document.getElementById('card').classList.contains('gc-off'));
  equal(stored('valorant-rr').rr, 100, 'RR clamped to 100');

  // Drop plan
  await d.fill('#dm-poi', 'Shiny Span');
  await d.selectOption('#dm-cut', 'Fastest');
  await d.click('#dm-show');
  await shows(dropmap, () => document.getElementById('poi').textContent === 'Shiny Span'
    && !document.getElementById('card').classList.contains('gc-off'));
  passed = true;
} finally {
  await s.close(passed);
  await service.close();
}
console.log('program_game_cards: ok');
