// The competitive-play cards of the overlays page (tournament tracker, standings, Valorant RR, drop plan) in Chromium on
// a scripted bridge, with the tournament service played by its loopback stand-in (tests/peers/tournament_peer.mjs) and
// Playwright's clock for the 75 s refreshes and the 15 s request limit: what each action pushes, the live cutoff and
// points, a hidden overlay that stays hidden through refreshes, the day change, the streamer's opt-out from
// auto-refresh, service failures, the RR snapshot's clamps and the provider line. Screenshots with data and in the
// error state are kept.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { check, equal } from './lib/check.mjs';
import { sectionBrowser } from './lib/chromium.mjs';
import { cardShots, keyboardCheck, openCards, runSections } from './lib/cards.mjs';
import { serveUi } from './lib/dashboard.mjs';
import { startPeer } from './lib/peer.mjs';

const sourceDir = process.env.GC_SOURCE_DIR;
const binaryDir = process.env.GC_BINARY_DIR;
if (!sourceDir || !binaryDir) throw new Error('GC_SOURCE_DIR and GC_BINARY_DIR must be set');
const artefacts = join(binaryDir, 'e2e-artifacts');
mkdirSync(artefacts, { recursive: true });

const day = 24 * 3600 * 1000;
const now = Date.now();
const kWindows = [
  { eventId: 'S1', windowId: 'S1-EU-R1', name: 'Solo Cash Cup', roundType: 'Round 1', region: 'EU', beginTime: now - 3600000,
    endTime: now + 3600000, live: true, threshold: { type: 'rank', rank: 500, cutoffPoints: 212 } },
  { eventId: 'S2', windowId: 'S2-EU', name: 'Duo Cup', roundType: 'Final', region: 'EU', beginTime: now + 2 * day,
    live: false, threshold: { type: 'rank', rank: 100, cutoffPoints: null, cutoffNote: 'cutoff appears after 3 games' } },
  { eventId: 'S3', windowId: 'S3-EU', name: 'Victory Cup', roundType: '', region: 'EU', beginTime: now + day, live: false,
    threshold: { type: 'value', points: 300 } },
  { eventId: 'OLD', windowId: 'OLD-EU', name: 'Last Week Cup', roundType: 'Heat 2', region: 'EU', beginTime: now - 9 * day,
    endTime: now - 8 * day, live: false, ended: true },
  { eventId: 'NA1', windowId: 'NA1-W', name: '', region: 'NAC', live: false },
];
const kScores = { 'S1/S1-EU-R1/novaplays': { points: 41, rank: 1832, games: 4 } };
const kStandings = { 'S1/S1-EU-R1': [{ rank: 1, name: 'Vex', points: 212 }] };
const service = await startPeer('tournament_peer.mjs', { windows: kWindows, scores: kScores, standings: kStandings });
const resetService = () => service.send({ set: { windows: JSON.parse(JSON.stringify(kWindows)),
  scores: JSON.parse(JSON.stringify(kScores)) } });

const { server, url } = await serveUi(sourceDir);
const context = await sectionBrowser();
const allCalls = [];
const sections = [];
const section = (name, fn) => sections.push({ name, fn });
const open = (opts) => openCards(context, url, allCalls, { tab: 'overlays', ...opts });

const configAnswers = (configs) => ({ arg: 'name', per: { ...Object.fromEntries(Object.entries(configs)
  .map(([k, v]) => [k, { ok: v }])), '*': { ok: {} } } });
const kTourney = { tournament: 'Solo Cash Cup', round: 'Round 1', cutoffLabel: 'Top 500', cutoff: 180, gamesTotal: 10,
  day1: 30, day2: 0, currentDay: 1, gamesPlayed: 3, accent: '#ffb648', hidden: false };
const kProvider = { t: 'valorant_rr', provider: 'glowcast', providerStatus: 'offline', status: 'offline', enabled: true,
  source: 'Glowcast - local Riot Client', note: 'Riot Client lockfile not found', updatedAt: 0, player: 'Nova',
  tag: 'EUW', rank: 'Gold 2', rr: 57, rrDelta: -12, result: 'LOSS' };
const kAnswers = {
  overlay_url: { ok: 'http://127.0.0.1:4747/overlay/x.html' },
  get_overlay_config: configAnswers({ tourney: kTourney,
    standings: { region: 'EU', eventId: 'S2', windowId: 'S2-EU', limit: 10, pollSeconds: 180, accent: '#00d4ff' },
    dropmap: { poi: 'Lonely Labs', note: 'rotate north', gliderCut: 'Safe', accent: '#53fc18' } }),
  set_overlay_config: { ok: null },
  tournament_service_url: { ok: service.origin() },
  valorant_provider_status: { ok: kProvider },
  valorant_provider_set_enabled: { ok: null },
  valorant_provider_refresh: { ok: null },
  open_external: { ok: null },
  get_giveaway: { ok: { open: false, keyword: '!enter', prize: '' } },
  loading_scan: { ok: { count: 0 } },
  pixelcatapult_scan: { ok: { skins: 0, backgrounds: 0 } },
};
const saves = async (d, name) => (await d.calls('set_overlay_config')).filter((c) => c.args.name === name)
  .map((c) => c.args.config);
const waitSaves = (d, name, n) => d.until(async () => (await saves(d, name)).length >= n, `${n} saves of ${name}`);
const untilText = (d, sel, want) => d.until(async () => {
  const t = await d.text(sel);
  return want instanceof RegExp ? want.test(t) : t === want;
}, `${sel} reads "${want}"`);
const untilToast = (d, want) => d.until(async () => (await d.toasts()).includes(want), `toast "${want}"`);
const requests = (path) => service.events.filter((e) => e.event === 'request' && e.path === path).length;
const untilRequests = (d, path, n) => d.until(async () => requests(path) >= n, `${n} requests of ${path}`);

// An event on a paused page clock: its handlers run at once, with no page timer to wait on.
const emitPaused = (d, event, payload) => d.page.evaluate(([e, pl]) => window.__mock.emit(e, pl), [event, payload]);

section('tracker: the stored state, show, add a game, the day change, reset and hide', async () => {
  await resetService();
  const d = await open({ answers: kAnswers });
  const p = d.page;
  await d.until(async () => !(await p.locator('#tn-show').isDisabled()), 'tracker loaded');
  equal([await p.inputValue('#tn-name'), await p.inputValue('#tn-cutoff'), await p.inputValue('#tn-day1'),
    await d.text('#tn-games'), await p.inputValue('#tn-accent')], ['Solo Cash Cup', '180', '30', 'game 3', '#ffb648'],
  'the stored tracker');
  const pushed = { ...kTourney };
  await p.click('#tn-show');
  await waitSaves(d, 'tourney', 1);
  equal((await saves(d, 'tourney'))[0], pushed, 'Show on stream sends the whole object');
  await untilToast(d, 'Tournament overlay updated');

  await p.fill('#tn-game-pts', '12');
  await p.click('#tn-add-game');
  await waitSaves(d, 'tourney', 2);
  equal((await saves(d, 'tourney'))[1], { ...pushed, day1: 42, gamesPlayed: 4 }, 'a game adds to the current day');
  await untilText(d, '#tn-status', 'Day 1 · game 4 (+12)');
  equal(await p.inputValue('#tn-game-pts'), '', 'the game field empties');
  await p.click('#tn-add-game');
  await untilText(d, '#tn-status', 'Day 1 · game 5 (+0)');

  await p.selectOption('#tn-day', '2');
  await waitSaves(d, 'tourney', 4);
  equal((await saves(d, 'tourney'))[3], { ...pushed, day1: 42, currentDay: 2, gamesPlayed: 0 },
    'a new day counts its games afresh');
  await p.fill('#tn-game-pts', '9');
  await p.click('#tn-add-game');
  await untilText(d, '#tn-status', 'Day 2 · game 1 (+9)');
  equal((await saves(d, 'tourney'))[4].day2, 9, 'day 2 takes the points');

  await p.click('#tn-reset');
  await waitSaves(d, 'tourney', 6);
  equal((await saves(d, 'tourney'))[5], { ...pushed, day1: 0, day2: 0, currentDay: 1, gamesPlayed: 0 }, 'reset');
  await untilText(d, '#tn-status', 'reset');
  await p.click('#tn-hide');
  await waitSaves(d, 'tourney', 7);
  equal((await saves(d, 'tourney'))[6], { hidden: true }, 'Hide sends hidden alone');
  await untilText(d, '#tn-status', 'hidden from stream');
  await p.click('#tn-swatches .swatch[title="#ff4d5e"]');
  await waitSaves(d, 'tourney', 8);
  equal([(await saves(d, 'tourney'))[7].accent, (await saves(d, 'tourney'))[7].hidden], ['#ff4d5e', false],
    'a swatch pushes the whole object at once');
  await keyboardCheck(p, '#card-tourney');
  await d.done();
});

section('tracker: windows from the service, the chosen window, live cutoff and points, automatic start', async () => {
  await resetService();
  const d = await open({ answers: kAnswers, storage: { 'gc.tourney.region': 'EU' } });
  const p = d.page;
  await untilText(d, '#tn-status', '3 tournaments found — pick yours to auto-fill');
  const options = await d.texts('#tn-window option');
  equal(options.length, 3, 'ended windows are not offered');
  equal(options[0], 'Solo Cash Cup Round 1 — ● LIVE', 'a live window');
  check(/^Duo Cup Final — \S/.test(options[1]) && !options[1].includes('LIVE'), `a window to come: ${options[1]}`);
  check(/^Victory Cup — /.test(options[2]), `a window without a round type: ${options[2]}`);
  equal([await p.inputValue('#tn-window'), await p.evaluate(() => [localStorage.getItem('gc.tourney.eventId'),
    localStorage.getItem('gc.tourney.windowId')])], ['0', ['S1', 'S1-EU-R1']], 'the live window is chosen and stored');
  equal(await saves(d, 'tourney'), [], 'a silent load changes nothing');

  await p.click('#tn-fetch');
  await waitSaves(d, 'tourney', 1);
  equal((await saves(d, 'tourney'))[0], { ...kTourney, cutoffLabel: 'Top 500', cutoff: 212 }, 'the live cutoff pushed');
  await untilText(d, '#tn-status', 'cutoff 212 pts (live)');
  check(!(await p.locator('#tn-fetch').isDisabled()), 'the button is back');

  await p.selectOption('#tn-window', '1');
  await waitSaves(d, 'tourney', 2);
  equal([await p.inputValue('#tn-name'), await p.inputValue('#tn-round'), await p.inputValue('#tn-cut-label'),
    await p.inputValue('#tn-cutoff')], ['Duo Cup', 'Final', 'Top 100', '212'], 'a rank without points keeps the cutoff');
  await untilText(d, '#tn-status', 'cutoff appears after 3 games');
  await p.selectOption('#tn-window', '2');
  await untilText(d, '#tn-status', 'reach 300 pts to qualify');
  equal([await p.inputValue('#tn-cut-label'), await p.inputValue('#tn-cutoff'), await p.inputValue('#tn-name')],
    ['Reach', '300', 'Victory Cup'], 'a value threshold');

  await p.click('#tn-points-btn');
  await untilText(d, '#tn-status', 'enter your Epic IGN first');
  await p.fill('#tn-ign', ' NovaPlays ');
  await p.dispatchEvent('#tn-ign', 'change');
  equal(await p.evaluate(() => localStorage.getItem('gc.tourney.ign')), 'NovaPlays', 'the name is stored trimmed');
  await p.click('#tn-points-btn');
  await untilText(d, '#tn-status', /^(not ranked on this window yet|auto refresh on · starting\.\.\.|cutoff 300 pts \(live, auto\))$/);
  // Shown, a window chosen and a name set: auto-refresh switches itself on.
  await d.until(async () => p.isChecked('#tn-auto'), 'auto-refresh switched itself on');
  equal(await p.evaluate(() => localStorage.getItem('gc.tourney.autopoll')), '1', 'and remembers it');

  await p.selectOption('#tn-window', '0');
  await untilText(d, '#tn-status', 'cutoff 212 pts (live)');
  await p.click('#tn-points-btn');
  await untilToast(d, 'Points pulled from Epic');
  const last = (await saves(d, 'tourney')).at(-1);
  equal([last.day1, last.gamesPlayed, last.hidden], [41, 4, false], 'the points and games pushed');
  await untilText(d, '#tn-status', '41 pts · rank 1832 · 4 games → Day 1');
  await d.done();

  // A window that lists no threshold still ends "fetching from Epic…".
  const na = await open({ answers: kAnswers, storage: { 'gc.tourney.region': 'NAC' } });
  await untilText(na, '#tn-status', '1 tournament found — pick yours to auto-fill');
  await na.page.click('#tn-fetch');
  await untilText(na, '#tn-status', 'window filled in — Epic lists no cutoff for it; type yours');
  await na.done();
});

section('tracker: auto-refresh keeps a hidden overlay hidden, counts failures, and an opt-out stays', async () => {
  await resetService();
  const d = await open({ answers: kAnswers, clock: true, storage: { 'gc.tourney.region': 'EU', 'gc.tourney.ign': 'NovaPlays',
    'gc.tourney.autopoll': '1', 'gc.tourney.eventId': 'S1', 'gc.tourney.windowId': 'S1-EU-R1' } });
  const p = d.page;
  try {
    await d.until(async () => p.isChecked('#tn-auto'), 'the stored "on" ticks the box');
    await untilText(d, '#tn-status', /^41 pts · rank 1832 · auto \d/);
    const before = (await saves(d, 'tourney')).length;
    check(before >= 1 && !('hidden' in (await saves(d, 'tourney')).at(-1)), 'a refresh push carries no hidden key');

    await p.click('#tn-hide');
    await waitSaves(d, 'tourney', before + 1);
    await service.send({ score: { key: 'S1/S1-EU-R1/novaplays', points: 58, rank: 990, games: 6 } });
    await service.send({ threshold: { eventId: 'S1', windowId: 'S1-EU-R1', threshold: { type: 'rank', rank: 500, cutoffPoints: 230 } } });
    await p.clock.runFor(75000);
    await waitSaves(d, 'tourney', before + 2);
    const refresh = (await saves(d, 'tourney'))[before + 1];
    equal([refresh.day1, refresh.gamesPlayed, refresh.cutoff, 'hidden' in refresh], [58, 6, 230, false],
      'the refresh updates the points and leaves the overlay hidden');
    await untilText(d, '#tn-status', /^58 pts · rank 990 · auto \d/);

    await service.send({ fail: '/myscore', status: 503, error: 'leaderboard down' });
    await p.clock.runFor(75000);
    await untilText(d, '#tn-status', 'leaderboard service unreachable · auto will retry');
    await service.send({ release: '/myscore' });
    await service.send({ fail: '/cutoffs', status: 502 });
    await p.clock.runFor(75000);
    await untilText(d, '#tn-status', 'cutoff service unreachable · auto will retry');
    await service.send({ release: '/cutoffs' });

    // The streamer unticks: nothing switches it on again, not a show, not a points fetch.
    await p.uncheck('#tn-auto');
    await untilText(d, '#tn-status', 'auto refresh off');
    equal(await p.evaluate(() => localStorage.getItem('gc.tourney.autopoll')), '0', 'the opt-out is remembered');
    await p.click('#tn-show');
    await p.click('#tn-points-btn');
    await untilToast(d, 'Points pulled from Epic');
    const asked = requests('/myscore');
    await p.clock.runFor(160000);
    await d.settle().catch(() => {});
    check(!(await p.isChecked('#tn-auto')), 'the box stays unticked');
    equal(requests('/myscore'), asked, 'no refresh runs after the opt-out');
  } finally {
    await p.clock.resume();
  }
  await d.done();
});

section('tracker: a hung service is given up after 15 s; a failing hub read does not hold the card', async () => {
  await resetService();
  await service.send({ hold: '/cutoffs' });
  const d = await open({ answers: kAnswers, clock: true });
  const p = d.page;
  try {
    await d.until(async () => !(await p.locator('#tn-show').isDisabled()), 'tracker loaded');
    // Past the silent start's own limit, then the page's clock stands still: only runFor moves it.
    await p.clock.pauseAt(Date.now() + 16000);
    const held = requests('/cutoffs');
    await p.click('#tn-fetch');
    await untilRequests(d, '/cutoffs', held + 1);
    await untilText(d, '#tn-status', 'fetching from Epic…');
    check(await p.locator('#tn-fetch').isDisabled(), 'the button waits');
    await p.clock.runFor(14900);
    equal(await d.text('#tn-status'), 'fetching from Epic…', 'still waiting before 15 s');
    await p.clock.runFor(200);
    await untilText(d, '#tn-status', "couldn't reach the cutoff service — check your connection");
    check(!(await p.locator('#tn-fetch').isDisabled()), 'the button is back after the limit');
  } finally {
    await service.send({ release: '/cutoffs' });
    await p.clock.resume();
  }
  await d.done();

  const h = await open({ answers: { ...kAnswers, get_overlay_config: { arg: 'name', per: { tourney: { hang: true },
    '*': { ok: {} } } } }, clock: true, storage: { 'gc.tourney.region': 'EU' } });
  try {
    await h.page.clock.runFor(5100);
    await h.until(async () => h.page.locator('#card-tourney .load-failed').isVisible(), 'not loaded');
    equal(await h.text('#card-tourney .load-reason'), '— overlay config timeout', 'the limit\'s error');
    check(await h.page.locator('#tn-show').isDisabled(), 'Show waits for a load');
    // The service still answers: the fields fill, nothing is written over the unread configuration.
    await h.page.click('#tn-fetch');
    await h.until(async () => (await h.page.inputValue('#tn-name')) === 'Solo Cash Cup', 'the window fills the fields');
    equal(await saves(h, 'tourney'), [], 'no push before a load');
  } finally {
    await h.page.clock.resume();
  }
  await h.done();
});

section('standings: stored window, window states, show and hide, size and refresh, failures', async () => {
  await resetService();
  const d = await open({ answers: kAnswers });
  const p = d.page;
  await untilText(d, '#ts-status', '4 windows ready — select one, then show it');
  const options = await d.texts('#ts-window option');
  equal(options[0], `Solo Cash Cup · Round 1 — ● LIVE · ${options[0].split(' · ').at(-1)}`, 'a live window');
  check(/^Duo Cup · Final — NEXT · /.test(options[1]), `a window to come: ${options[1]}`);
  check(/^Last Week Cup · Heat 2 — RECENT · /.test(options[3]), `an ended window: ${options[3]}`);
  equal(await p.inputValue('#ts-window'), '1', 'the stored window is chosen');
  equal([await p.inputValue('#ts-region'), await p.inputValue('#ts-limit'), await p.inputValue('#ts-poll')],
    ['EU', '10', '180'], 'the stored settings');

  await p.click('#ts-show');
  await waitSaves(d, 'standings', 1);
  equal((await saves(d, 'standings')).filter((c) => !('accent' in c && Object.keys(c).length === 1))[0], {
    region: 'EU', eventId: 'S2', windowId: 'S2-EU', tournament: 'Duo Cup', round: 'Final', limit: 10, pollSeconds: 180,
    accent: '#00d4ff', hidden: false, service: service.origin() }, 'the standings object');
  await untilText(d, '#ts-status', 'Top 10 standings live on the overlay');
  await untilToast(d, 'Tournament standings overlay updated');
  await p.selectOption('#ts-window', '0');
  await untilText(d, '#ts-status', 'Solo Cash Cup selected · LIVE');
  await p.selectOption('#ts-limit', '5');
  await untilText(d, '#ts-status', 'ready to show Top 5');
  await p.selectOption('#ts-poll', '90');
  await untilText(d, '#ts-status', 'overlay refresh set to every 90s');
  await p.click('#ts-hide');
  await d.until(async () => (await saves(d, 'standings')).some((c) => c.hidden === true && Object.keys(c).length === 1), 'hide');
  await untilText(d, '#ts-status', 'hidden from stream');

  await p.selectOption('#ts-region', 'ME');
  await untilText(d, '#ts-status', 'no tournament windows returned');
  await p.click('#ts-show');
  await untilText(d, '#ts-status', 'load and select a tournament window first');
  await service.send({ fail: '/tournaments', status: 503, error: 'maintenance' });
  await p.click('#ts-load');
  await untilText(d, '#ts-status', "couldn't reach the standings service");
  await service.send({ release: '/tournaments' });
  await keyboardCheck(p, '#card-standings');
  await d.done();

  const e = await open({ answers: { ...kAnswers, get_overlay_config: { arg: 'name', per: { standings: { err: 'denied' },
    '*': { ok: {} } } } }, storage: { 'gc.standings.region': 'NAC' } });
  await untilText(e, '#ts-status', '1 window ready — select one, then show it');
  equal([await e.page.inputValue('#ts-region'), await e.text('#ts-window option')], ['NAC', 'Tournament — WINDOW · time unknown'],
    'a failed read uses the stored region; a window without name or times');
  await e.done();
});

section('valorant: provider line and events, the snapshot\'s clamps, pausing, refresh, bridge copy', async () => {
  const d = await open({ answers: kAnswers });
  const p = d.page;
  await untilText(d, '#vr-provider', 'Waiting for Riot Client · Riot Client lockfile not found');
  equal([await p.inputValue('#vr-player'), await p.inputValue('#vr-rank'), await p.inputValue('#vr-rr'),
    await p.inputValue('#vr-delta'), await p.inputValue('#vr-result'), await p.inputValue('#vr-state')],
  ['Nova', 'Gold 2', '57', '-12', 'LOSS', 'offline'], 'fields from the provider status');
  for (const [record, line] of [
    [{ providerStatus: 'live', enabled: true }, 'Native Riot feed live · checking about every 30 seconds'],
    [{ status: 'paused', enabled: false }, 'Native Riot updates paused · optional bridge can still feed the overlay'],
    [{ providerStatus: 'offline' }, 'Waiting for Riot Client · open Riot Client or VALORANT'],
    [{ providerStatus: 'offline', message: 'client closed' }, 'Waiting for Riot Client · client closed'],
    [{}, 'Starting native Riot provider…']]) {
    await d.emit('valorant-provider', record);
    equal(await d.text('#vr-provider'), line, `provider line for ${JSON.stringify(record)}`);
    equal(await p.isChecked('#vr-enabled'), record.enabled !== false, 'the box follows enabled');
  }
  await d.emit('valorant-provider', { providerStatus: 'live', rank: 'Platinum 1', rr: 3, result: 'BOGUS' });
  equal([await p.inputValue('#vr-rank'), await p.inputValue('#vr-rr'), await p.inputValue('#vr-result')],
    ['Platinum 1', '3', 'LOSS'], 'an event fills known values only');

  for (const [rr, delta, rank, want] of [['140', '-250', '', [100, -100, 'Unranked']], ['x', '12', ' Ascendant 3 ', [0, 12, 'Ascendant 3']],
    ['-5', '300', 'Iron 1', [0, 100, 'Iron 1']]]) {
    await p.fill('#vr-rr', rr === 'x' ? '' : rr);
    await p.fill('#vr-delta', delta);
    await p.fill('#vr-rank', rank);
    const n = (await saves(d, 'valorant-rr')).length;
    await p.click('#vr-show');
    await waitSaves(d, 'valorant-rr', n + 1);
    const snap = (await saves(d, 'valorant-rr')).at(-1);
    equal([snap.rr, snap.rrDelta, snap.rank], want, `RR ${rr}, change ${delta}, rank "${rank}"`);
    equal([snap.player, snap.tag, snap.source, snap.hidden, typeof snap.updatedAt], ['Nova', 'EUW', 'Dashboard snapshot',
      false, 'number'], 'the rest of the snapshot');
  }
  await untilText(d, '#vr-status', 'preview live; native RR will replace it on its next check');
  await p.fill('#vr-player', '  ');
  await p.click('#vr-show');
  await untilText(d, '#vr-status', 'enter the player name first');

  await p.uncheck('#vr-enabled');
  await d.until(async () => (await d.calls('valorant_provider_set_enabled')).length === 1, 'pause');
  equal((await d.calls('valorant_provider_set_enabled'))[0].args, { enabled: false }, 'pause sent');
  await untilText(d, '#vr-status', 'Native updates paused · the optional bridge is still available');
  await p.fill('#vr-player', 'Nova');
  await p.click('#vr-show');
  await untilText(d, '#vr-status', 'snapshot live on the overlay');
  await p.evaluate(() => { window.__mock.answers.valorant_provider_set_enabled = { err: 'write Valorant provider settings: denied' }; });
  await p.click('#vr-enabled');
  await untilText(d, '#vr-status', 'write Valorant provider settings: denied');
  check(!(await p.isChecked('#vr-enabled')), 'a refused switch puts the box back');
  // A requested check ends with the provider's next word, whatever it says.
  for (const [record, text] of [
    [{ providerStatus: 'offline', note: 'Riot Client lockfile not found' },
      'checked · Waiting for Riot Client · Riot Client lockfile not found'],
    [{ providerStatus: 'live', enabled: true }, 'checked · rank up to date']]) {
    await p.click('#vr-refresh');
    await untilText(d, '#vr-status', 'Refresh requested · checking Riot Client…');
    await d.emit('valorant-provider', record);
    await untilText(d, '#vr-status', text);
  }
  await p.click('#vr-hide');
  await d.until(async () => (await saves(d, 'valorant-rr')).some((c) => Object.keys(c).length === 1 && c.hidden === true), 'hide');
  await p.click('#vr-bridge-copy');
  await untilToast(d, 'Optional bridge address copied');
  equal(await p.evaluate(() => window.__mock.clipboard), ['http://127.0.0.1:4747/valorant'], 'the bridge address');
  await keyboardCheck(p, '#card-valorant');
  await d.done();
});

section('valorant: a check the provider never answers gives way to the reason after its limit', async () => {
  const d = await open({ answers: kAnswers, clock: true });
  const p = d.page;
  await untilText(d, '#vr-provider', 'Waiting for Riot Client · Riot Client lockfile not found');
  await p.clock.pauseAt(Date.now() + 1000);
  try {
    await p.click('#vr-refresh');
    await untilText(d, '#vr-status', 'Refresh requested · checking Riot Client…');
    await p.clock.runFor(30900);
    equal(await d.text('#vr-status'), 'Refresh requested · checking Riot Client…', 'still checking before 31 s');
    await p.clock.runFor(200);
    await untilText(d, '#vr-status', 'no answer from the Riot check in 31 s — is Riot Client open? Try Refresh now again');
    // A late answer after the limit says nothing over it; the card's own line follows it.
    await emitPaused(d, 'valorant-provider', { providerStatus: 'live', enabled: true });
    await untilText(d, '#vr-provider', 'Native Riot feed live · checking about every 30 seconds');
    equal(await d.text('#vr-status'), 'no answer from the Riot check in 31 s — is Riot Client open? Try Refresh now again',
      'the reason stays');
  } finally {
    await p.clock.resume();
  }
  await d.done();
});

section('drop plan: stored plan, trimmed texts, no glider cut, refusals', async () => {
  const d = await open({ answers: kAnswers });
  const p = d.page;
  await d.until(async () => (await p.inputValue('#dm-poi')) === 'Lonely Labs', 'plan loaded');
  equal(await p.inputValue('#dm-cut'), 'Safe', 'the stored glider cut');
  await p.fill('#dm-poi', '  Shiny Span ');
  await p.fill('#dm-note', ' hot drop ');
  await p.selectOption('#dm-cut', '');
  await p.click('#dm-show');
  await waitSaves(d, 'dropmap', 1);
  equal((await saves(d, 'dropmap')).at(-1), { poi: 'Shiny Span', note: 'hot drop', gliderCut: '' }, 'the plan sent');
  await untilText(d, '#dm-status', 'live on the overlay');
  await untilToast(d, 'Drop plan updated');
  await p.evaluate(() => { window.__mock.answers.set_overlay_config = { err: 'write overlays/dropmap.json: disk full' }; });
  await p.click('#dm-show');
  await untilText(d, '#dm-status', 'write overlays/dropmap.json: disk full');
  await keyboardCheck(p, '#card-dropmap');
  await d.done();
});

section('the tournament service is asked only once its cards are opened or their overlays configured', async () => {
  const asked = () => service.events.filter((e) => e.event === 'request' && ['/cutoffs', '/tournaments'].includes(e.path)).length;
  const before = asked();
  const d = await open({ tab: 'home', answers: { ...kAnswers, get_overlay_config: configAnswers({}) } });
  const p = d.page;
  await d.until(async () => {
    const names = (await d.calls('get_overlay_config')).map((c) => c.args.name);
    return names.includes('tourney') && names.includes('standings');
  }, 'both cards read their stored overlays');
  await d.settle();
  equal((await d.calls('tournament_service_url')).length, 0, 'the service address was not even asked for');
  equal(asked(), before, 'nothing went to the tournament service at start');
  await p.click('.rnav[data-tab="overlays"]');
  await service.waitFor((e) => e.event === 'request' && e.path === '/cutoffs', 'the tracker asks once opened');
  await service.waitFor((e) => e.event === 'request' && e.path === '/tournaments', 'the standings ask once opened');
  await d.done();

  // A configured overlay is kept current from the start, on any page.
  const configured = await open({ tab: 'home' });
  await service.waitFor((e) => e.event === 'request' && e.path === '/cutoffs', 'a configured tracker asks at once');
  await configured.done();
});

section('every element id of the page is its own', async () => {
  const d = await open({ answers: kAnswers });
  await d.settle();
  const repeated = await d.page.evaluate(() => {
    const seen = new Map();
    for (const el of document.querySelectorAll('[id]')) if (el.id) seen.set(el.id, (seen.get(el.id) || 0) + 1);
    return [...seen].filter(([, n]) => n > 1).map(([id]) => id);
  });
  equal(repeated, [], 'ids used twice');
  await d.done();
});

section('layout of the cards in their states at 1280x800 and 800x600', async () => {
  await resetService();
  const cards = [['overlays', '#card-tourney'], ['overlays', '#card-standings'], ['overlays', '#card-valorant'],
    ['overlays', '#card-dropmap']];
  await cardShots(open, artefacts, {
    data: { answers: kAnswers, storage: { 'gc.tourney.region': 'EU' },
      after: async (d) => d.until(async () => (await d.text('#ts-status')).includes('ready'), 'windows listed') },
    error: { answers: { ...kAnswers, get_overlay_config: { err: 'read overlays/tourney.json: permission denied' },
      tournament_service_url: { err: 'no address' } } },
  }, cards);
});

await runSections(sections, allCalls, binaryDir, async () => {
  await context.close();
  server.close();
  await service.close();
}, [context]);
