// The game, input and break-screen overlay pages, served by the real program's hub in Chromium at 1920x1080: their
// settings through set_overlay_config, rank frames through POST /valorant, input and minigame frames through POST
// /chat (as a local producer posts them), the loading pictures listed by the program's own manifest, the points
// leaderboard from the bot's points file, tournament standings from a loopback tournament service, and a game
// controller through a stand-in for the browser's gamepad interface. Screenshots over a checkerboard in
// <build>/e2e-artefacts/overlay-page-<name>.png.
import { mkdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';

import { check, equal } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { checkDemos, postChat, postFrame, runPageCases, until } from './lib/overlay_pages.mjs';
import { makePng } from './lib/png.mjs';
import { kHub, openProgram } from './lib/program_session.mjs';

inOwnNetwork();

const artefacts = join(process.env.GC_BINARY_DIR, 'e2e-artefacts');
mkdirSync(artefacts, { recursive: true });
const hostile = '<img src=x onerror="window.__pwned=1">';
const noMarkup = (selector) => async (page) => equal(await page.evaluate((s) =>
  [document.querySelectorAll(`${s} img, ${s} b, ${s} i:not(:empty)`).length, window.__pwned ?? null], selector), [0, null],
`markup in ${selector} stays text`);

// Pictures as a streamer would drop them: soft colour fields.
const field = (a, b) => makePng(160, 90, (x, y) => a.map((c, i) => Math.round(c + (b[i] - c) * ((x / 160 + y / 90) / 2))));
const points = (users) => JSON.stringify({ users: Object.fromEntries(users.map(([name, p]) => [name.toLowerCase(),
  { name, points: p }])) });

// The tournament service the standings page reads (its address is the page's setting).
const asked = [];
const entries = ['Vex', 'NightOwl', 'Kestrel', hostile, 'Quill', 'mossy', 'Drift', 'Pax', 'Orbit', 'Lumen']
  .map((name, i) => ({ rank: i + 1, name, points: 212 - i * 9 }));
const service = createServer((req, res) => {
  const url = new URL(req.url, 'http://x');
  asked.push({ path: url.pathname, query: Object.fromEntries(url.searchParams) });
  res.writeHead(url.pathname === '/standings' ? 200 : 404, { 'Content-Type': 'application/json',
    'Access-Control-Allow-Origin': '*' });
  res.end(JSON.stringify(url.pathname === '/standings'
    ? { entries: entries.slice(0, Number(url.searchParams.get('limit')) || 5) } : { error: 'no such route' }));
});
await new Promise((r) => service.listen(0, '127.0.0.1', r));
const serviceAddress = `http://127.0.0.1:${service.address().port}`;

let root = '';
const session = await openProgram('overlay-pages-games', {
  prepare: ({ root: r }) => {
    root = r;
    const imported = join(root, 'imported');
    for (const d of ['overlay-assets', 'loading', 'sounds', 'pixelcatapult/skins', 'pixelcatapult/backgrounds']) {
      mkdirSync(join(imported, d), { recursive: true });
    }
    writeFileSync(join(imported, 'overlay-assets', 'logo.png'), field([34, 211, 160], [124, 92, 255]));
    // The program lists these in its loading manifest at start.
    writeFileSync(join(imported, 'loading', 'a-dusk.png'), field([40, 30, 90], [240, 140, 90]));
    writeFileSync(join(imported, 'loading', 'b-sea.png'), field([10, 60, 90], [120, 220, 210]));
    writeFileSync(join(imported, 'loading', 'notes.txt'), 'not a picture');
    writeFileSync(join(imported, 'pixelcatapult', 'skins', 'hero.png'), makePng(16, 16, (x, y) =>
      (x === 0 || y === 0 || x === 15 || y === 15) ? [20, 20, 30] : (y > 4 && y < 8 && (x === 5 || x === 10)) ? [250, 250, 250] : [255, 120, 60]));
    writeFileSync(join(imported, 'pixelcatapult', 'skins', 'manifest.json'),
      JSON.stringify({ images: ['pixelcatapult/skins/hero.png'] }, null, 2));
    writeFileSync(join(imported, 'points.json'), points([['Ann', 5200], ['Bo', 4100], [hostile, 3900], ['Di', 120],
      ['Zero', 0]]));
    const samples = 8000 * 4;
    const wav = Buffer.alloc(44 + samples, 128);
    wav.write('RIFF', 0); wav.writeUInt32LE(36 + samples, 4); wav.write('WAVEfmt ', 8); wav.writeUInt32LE(16, 16);
    wav.writeUInt16LE(1, 20); wav.writeUInt16LE(1, 22); wav.writeUInt32LE(8000, 24); wav.writeUInt32LE(8000, 28);
    wav.writeUInt16LE(1, 32); wav.writeUInt16LE(8, 34); wav.write('data', 36); wav.writeUInt32LE(samples, 40);
    writeFileSync(join(imported, 'sounds', 'loop.wav'), wav);
  },
});
const { invoke, context } = session;
const ok = async (name, args) => equal(await invoke(name, args), { ok: null }, name);
const config = (name, value) => ok('set_overlay_config', { name, config: value });
const input = (frame) => postChat(kHub, { t: 'input', ...frame });
const downKeys = (page) => page.evaluate(() => [...document.querySelectorAll('.key.down')].map((k) => k.dataset.code));
// Records the changes a page makes to an element, for what only shows for a moment.
const watch = (page, selector) => page.evaluate((s) => {
  window.__seen = window.__seen || {};
  const seen = window.__seen[s] = [];
  new MutationObserver(() => seen.push(document.querySelector(s).getAttribute('class') + '|' +
    (document.querySelector(s).getAttribute('style') || ''))).observe(document.querySelector(s), { attributes: true });
}, selector);
const seen = (page, selector) => page.evaluate((s) => window.__seen[s], selector);

// A controller as the browser reports it: A held, right trigger half in, left stick pushed right.
const gamepad = () => {
  const b = (pressed, value = pressed ? 1 : 0) => ({ pressed, touched: pressed, value });
  const pad = { id: 'Test pad (STANDARD GAMEPAD)', index: 0, connected: true, mapping: 'standard', timestamp: 1,
    axes: [1, 0, 0, -0.5], buttons: Array.from({ length: 17 }, (_, i) => (i === 0 ? b(true) : i === 7 ? b(false, 0.5) : b(false))) };
  Object.defineProperty(navigator, 'getGamepads', { value: () => [pad, null, null, null] });
};

const cases = [
  {
    page: 'keyboard', name: 'keyboard-wasd', query: '?full=0&frame=minimal&accent=38bdf8',
    act: async () => {
      await input({ dev: 'key', code: 'KeyW', down: true });
      await input({ dev: 'key', code: 'ShiftLeft', down: true });
    },
    shows: [['.key.down[data-code="KeyW"]', 'W'], ['.key.down[data-code="ShiftLeft"]', 'Shift']],
    check: async (page) => {
      equal(await page.evaluate(() => [document.getElementById('board').className, document.querySelectorAll('.key').length,
        getComputedStyle(document.documentElement).getPropertyValue('--accent').trim()]), ['minimal', 26, 'rgb(56, 189, 248)'],
      'the WASD corner, bare keys, the accent of the URL');
    },
  },
  {
    page: 'keyboard',
    act: async () => {
      for (const [code, down] of [['KeyW', true], ['KeyA', true], ['KeyA', false], ['Space', true], ['VK_2C', true],
        ['NumpadEnter', true], ['ControlRight', true]]) await input({ dev: 'key', code, down });
      // A mouse frame is not a key.
      await input({ dev: 'mouse', btn: 'left', down: true });
    },
    shows: [['.key.down[data-code="Space"]', ''], ['.key.down[data-code="Enter"]', 'Enter']],
    check: async (page) => {
      equal(await downKeys(page), ['KeyW', 'Enter', 'Space', 'ControlRight'], 'the held keys (number-pad Enter lights Enter)');
      equal(await page.evaluate(() => [document.getElementById('board').className, document.querySelectorAll('.key').length]),
        ['ornate', 67], 'the 65 % board in its case');
    },
    after: async (page) => {
      // The dashboard's frame switch reaches an open overlay; a skin from the hub dresses the board.
      await config('keyboard', { frame: 'minimal', skin: '/imported/overlay-assets/logo.png' });
      await until(page, () => document.getElementById('board').className === 'minimal skinned', 'the frame and skin following');
      await config('keyboard', { skin: 'https://elsewhere.example/skin.png' });
      await until(page, () => document.getElementById('board').style.backgroundImage === '', 'a skin from elsewhere refused');
      for (const code of ['KeyW', 'Space', 'NumpadEnter', 'ControlRight']) await input({ dev: 'key', code, down: false });
      await until(page, () => document.querySelectorAll('.key.down').length === 0, 'every key released');
      await config('keyboard', { frame: '', skin: '' });
    },
  },
  {
    page: 'mouse', query: '?accent=f472b6',
    act: async (page) => {
      for (const s of ['#up', '#dn', '#dot']) await watch(page, s);
      await input({ dev: 'mouse', btn: 'left', down: true });
      await input({ dev: 'mouse', btn: 'right', down: true });
      await input({ dev: 'mouse', btn: 'right', down: false });
      await input({ dev: 'mouse', btn: 'x1', down: true });
      await input({ dev: 'mouse', scroll: 1 });
      await input({ dev: 'mouse', dx: 40, dy: -12 });
      await input({ dev: 'key', code: 'KeyW', down: true });
    },
    shows: [['#left.down', ''], ['#x1.down', '']],
    check: async (page) => {
      equal(await page.evaluate(() => [...document.querySelectorAll('.btn.down')].map((b) => b.id)), ['left', 'x1'],
        'the held buttons');
      await until(page, () => window.__seen['#up'].some((c) => c.includes('on')), 'the wheel flashing up');
      await until(page, () => window.__seen['#dot'].some((c) => /translate\([1-9]/.test(c)), 'the pad leaning right');
      check(!(await seen(page, '#dn')).some((c) => c.includes('on')), 'only the up arrow flashed');
    },
  },
  {
    page: 'controller', query: '?accent=a855f7', init: gamepad,
    shows: [['#b0.down', 'A']],
    check: async (page) => {
      equal(await page.evaluate(() => [document.getElementById('card').classList.contains('live'),
        document.querySelector('#rt i').style.width, document.querySelector('#s0 .cap').style.transform,
        [...document.querySelectorAll('.b.down')].map((b) => b.id)]),
      [true, '50%', 'translate(12px, 0px)', ['b0']], 'the pad as the browser reports it');
    },
  },
  {
    page: 'valorant-rr',
    before: () => config('valorant-rr', { accent: '#ff4655', hidden: false, player: 'Nova', tag: 'EUW', rank: 'Gold 2',
      rr: 40, rrDelta: -18, result: 'LOSS', status: 'live', updatedAt: 1 }),
    // An older companion tool posts to the hub's bridge.
    act: () => postFrame(kHub, '/valorant', { t: 'valorant_rr', player: '<i>Nova</i>', tag: 'EUW', rank: 'Diamond 2',
      rr: 67, rrDelta: 21, result: 'WIN', status: 'live' }),
    shows: [['#rank', 'Diamond 2'], ['#rr', '67 RR'], ['#delta', '+21'], ['#player', '<i>Nova</i>'], ['#division', '2'],
      ['#state', 'Won last game']],
    check: noMarkup('#card'),
    after: async (page) => {
      // The native provider's check: the record in the settings, now offline with the last known rank.
      await config('valorant-rr', { player: 'Nova', rank: 'Diamond 2', rr: 67, rrDelta: 21, result: 'WIN', status: 'offline',
        providerStatus: 'offline', note: 'Riot Client lockfile not found - open Riot Client or VALORANT', updatedAt: 2 });
      await until(page, () => document.getElementById('state').textContent === 'Offline · last known rank' &&
        document.getElementById('player').textContent === 'Nova', 'the provider offline');
      // Immortal and Radiant ratings run past 100: shown whole, the bar full; below Immortal 100 is the most.
      await config('valorant-rr', { player: 'Nova', rank: 'Immortal 2', rr: 350, rrDelta: 19, result: 'WIN', status: 'live',
        updatedAt: 3 });
      await until(page, () => document.getElementById('rr').textContent === '350 RR', 'an Immortal rating of 350');
      equal(await page.evaluate(() => document.getElementById('fill').style.width), '100%', 'the bar full');
      await config('valorant-rr', { player: 'Nova', rank: 'Diamond 3', rr: 140, updatedAt: 4 });
      await until(page, () => document.getElementById('rr').textContent === '100 RR', 'a Diamond rating capped');
      await config('valorant-rr', { hidden: true });
      await until(page, () => document.getElementById('card').classList.contains('gc-off'), 'the card hidden');
    },
  },
  {
    page: 'snipers',
    before: () => config('snipers', { count: 11, threshold: 3, totalMatches: 24, list: [
      { count: 9, epicId: 'a1', matchIds: ['m1'], name: 'NightOwl', pct: 37 },
      { count: 7, epicId: 'f3a9c0e1b2d44c5f9', matchIds: null, name: null, pct: 29 },
      { count: 5, epicId: null, matchIds: null, name: null, pct: 20 },
      { count: 4, epicId: 'x', matchIds: [], name: hostile, pct: 16 }] }),
    shows: [['.row:nth-child(1) .name', 'NightOwl'], ['.row:nth-child(1) .figs', '9×37%'],
      ['.row:nth-child(2) .name', 'f3a9c0e1b2…'], ['.row:nth-child(3) .name', 'unknown'], ['.row:nth-child(4) .name', hostile],
      ['#foot', '11 accounts met again across 24 matches'], ['#threshold', '3+ games']],
    check: noMarkup('#rows'),
  },
  {
    page: 'dropmap',
    before: () => config('dropmap', { poi: 'Lonely Labs', note: 'Loot the lab, rotate early along the river',
      gliderCut: 'Fastest', accent: '#38bdf8' }),
    shows: [['#poi', 'Lonely Labs'], ['#cut', 'Fastest glider cut'], ['#note', 'Loot the lab, rotate early along the river']],
    after: async (page) => {
      await config('dropmap', { gliderCut: '' });
      await until(page, () => getComputedStyle(document.getElementById('cut')).display === 'none', 'no glider cut');
      await config('dropmap', { poi: '' });
      await until(page, () => document.getElementById('card').classList.contains('gc-off'), 'no drop, no card');
    },
  },
  {
    page: 'tourney',
    before: () => config('tourney', { tournament: 'FNCS Divisional Cup', round: 'Round 2', cutoffLabel: 'Top 500', cutoff: 180,
      gamesTotal: 10, day1: 96, day2: 41, currentDay: 2, gamesPlayed: 4, accent: '#22d3a0', hidden: false }),
    shows: [['#total', '137'], ['#verdict', '43 to goTop 500 · 180 pts'], ['#games .v', '4/10'], ['#name', 'FNCS Divisional Cup']],
    check: async (page) => equal(await page.evaluate(() => [Math.round(parseFloat(document.getElementById('fill').style.width)),
      document.querySelector('.day.now').id]), [76, 'd2'], 'progress to the cutoff (137 of 180), day 2 playing'),
    after: async (page) => {
      // A background refresh without `hidden` keeps a hidden card hidden.
      await config('tourney', { hidden: true });
      await until(page, () => document.getElementById('card').classList.contains('gc-off'), 'the tracker hidden');
      await config('tourney', { day2: 90 });
      await until(page, () => document.getElementById('total').textContent === '186', 'the points updated while hidden');
      check(await page.evaluate(() => document.getElementById('card').classList.contains('gc-off')), 'still hidden');
      await config('tourney', { hidden: false });
      await until(page, () => document.getElementById('card').classList.contains('safe') &&
        document.getElementById('verdict').firstChild.textContent === 'Above cutoff', 'above the cutoff');
    },
  },
  {
    page: 'standings',
    before: () => config('standings', { service: serviceAddress, eventId: 'epicgames_S1_Cup', windowId: 'S1_Cup_Round2_EU',
      tournament: 'FNCS Divisional Cup', round: 'Round 2', region: 'EU', limit: 5, pollSeconds: 90, accent: '#28e6b0',
      hidden: false }),
    shows: [['.row:nth-child(1) .name', 'Vex'], ['.row:nth-child(4) .name', hostile], ['.row:nth-child(5) .pts', '176pts'],
      ['#kicker', 'Top 5 · EU'], ['#state', /^Updated \d\d:\d\d$/]],
    check: async (page) => {
      await noMarkup('#board')(page);
      equal(asked.find((a) => a.path === '/standings').query, { eventId: 'epicgames_S1_Cup', windowId: 'S1_Cup_Round2_EU',
        region: 'EU', limit: '5' }, 'the standings asked of the service');
    },
    then: async (page) => {
      await config('standings', { limit: 10 });
      await until(page, () => document.querySelectorAll('.row').length === 10, 'the top 10');
    },
    after: async (page) => {
      // The fold is the viewer-facing minimise; it survives a reload of the source.
      await page.click('#head');
      await page.reload();
      await until(page, () => document.getElementById('card').classList.contains('folded'), 'the board still folded');
      await page.click('#head');
      await config('standings', { service: 'http://elsewhere.example' });
      await until(page, () => document.getElementById('state').textContent === 'Waiting for the tournament service',
        'a plain-http service elsewhere refused');
    },
  },
  {
    page: 'leaderboard',
    before: () => config('leaderboard', { title: 'TOP GEMS', count: 3, unit: 'gems', accent: '#ffb648' }),
    shows: [['#title', 'TOP GEMS'], ['.row:nth-child(1) .name', 'Ann'], ['.row:nth-child(1) .pts', '5,200gems'],
      ['.row:nth-child(3) .name', hostile]],
    check: async (page) => {
      await noMarkup('#rows')(page);
      equal(await page.evaluate(() => document.querySelectorAll('.row').length), 3, 'three rows');
    },
    after: async (page) => {
      writeFileSync(join(root, 'imported', 'points.json'), points([['Ann', 5200], ['Bo', 4100], ['Cy', 9000], ['Di', 120]]));
      await config('leaderboard', { count: 10 });
      await until(page, () => document.querySelector('.row:nth-child(1) .name').textContent === 'Cy' &&
        document.querySelectorAll('.row').length === 4, 'the board following the points file');
    },
  },
  {
    page: 'loading',
    before: () => config('loading', { brb: 'BE RIGHT BACK', load: 'REFUELLING', accent: '#ffffff', seconds: 2, grain: true,
      grade: 85, music: '/imported/sounds/loop.wav', musicVolume: 40 }),
    shows: [['#brb', 'BE RIGHT BACK'], ['#load', 'REFUELLING']],
    check: async (page) => {
      await until(page, () => document.querySelector('.slide.on') !== null, 'a picture of the folder');
      const shown = await page.evaluate(() => document.querySelector('.slide.on').style.backgroundImage);
      check(/\/imported\/loading\/(a-dusk|b-sea)\.png/.test(shown), `a picture of the manifest: ${shown}`);
      await until(page, () => performance.getEntriesByType('resource').some((e) => e.name.endsWith('/imported/sounds/loop.wav')),
        'the music loaded');
    },
    after: async (page) => {
      // A picture added and the folder rescanned from the dashboard: the slideshow takes it in.
      writeFileSync(join(root, 'imported', 'loading', 'c-forest.png'), field([20, 70, 40], [200, 230, 120]));
      equal((await invoke('loading_scan', {})).ok, { count: 3, images: ['loading/a-dusk.png', 'loading/b-sea.png',
        'loading/c-forest.png'] }, 'loading_scan');
      await config('loading', { grain: false });
      await until(page, () => [...document.querySelectorAll('.slide')].some((s) => s.style.backgroundImage.includes('c-forest')),
        'the new picture in the slideshow');
      equal(await page.evaluate(() => getComputedStyle(document.getElementById('grain')).display), 'none', 'grain off');
    },
  },
  {
    page: 'scene',
    before: () => config('scene', { heading: 'Starting Soon', subheading: "Get comfy — we're live shortly.",
      countdownLabel: 'Starting in', accent: '#22d3a0', bg: '#0d0820', logo: '/imported/overlay-assets/logo.png',
      socials: [{ icon: 'twitch', handle: 'glowcast' }, { icon: 'x', handle: '@glowcast' }, { icon: 'discord', handle: ' ' },
        { icon: 'youtube', handle: hostile }], music: '/imported/sounds/loop.wav', musicVolume: 60, video: '',
      videoLoop: true, videoVolume: 100, videoMuted: false, countdownTo: Date.now() + 5 * 60000 }),
    shows: [['#heading', 'Starting Soon'], ['#count .l', 'Starting in'], ['#count .v', /^[45]:\d\d$/],
      ['.soc:nth-child(1) .h', 'glowcast'], ['.soc:nth-child(3) .h', hostile]],
    check: async (page) => {
      await noMarkup('#socials')(page);
      equal(await page.evaluate(() => [document.querySelectorAll('.soc').length, document.getElementById('logo').naturalWidth]),
        [3, 160], 'blank handles left out, the logo from the hub');
      await until(page, () => performance.getEntriesByType('resource').some((e) => e.name.endsWith('/imported/sounds/loop.wav')),
        'the music loaded');
    },
    after: async (page) => {
      await config('scene', { heading: 'Stream Ending', subheading: 'Thanks for hanging out. See you next time!',
        countdownLabel: '', countdownTo: 0 });
      await until(page, () => document.getElementById('heading').textContent === 'Stream Ending' &&
        getComputedStyle(document.getElementById('count')).display === 'none', 'the ending screen, no countdown');
      await config('scene', { heading: '' });
      await until(page, () => document.getElementById('heading').textContent === '', 'an empty heading stays empty');
    },
  },
  {
    page: 'pixelcatapult', name: 'pixelcatapult-showcase', query: '?mode=showcase',
    before: () => config('pixelcatapult', { accent: '#22d3a0', power: 30, gravity: 0.3, flaps: 4, flapPower: 8 }),
    // The leaderboard poller's new-record frame.
    act: () => postChat(kHub, { alert: { event: 'highscore', layout: { animation: 'pop', disposition: 'center-view',
      duration_ms: 600000 }, message: '🏆 NEW HIGH SCORE  {name}  {amount}', style: { color: '#ffd34d',
      color_secondary: '#7fe7ff', container_bg: '#2a2440', font: 'Orbitron', size: 34 } }, t: 'alertPreview',
    vars: { amount: '950m', name: '<b>Ada</b>' } }),
    shows: [['#himsg', '🏆 NEW HIGH SCORE  <b>Ada</b>  950m']],
    check: async (page) => {
      await noMarkup('#hi')(page);
      equal(await page.evaluate(() => [document.body.className, document.querySelectorAll('#flaps i').length,
        getComputedStyle(document.getElementById('tip')).display]), ['showcase', 4, 'none'], 'the showcase, four flaps');
      // It plays by itself.
      await until(page, () => parseInt(document.getElementById('dist').textContent, 10) > 0, 'the hero flying by itself');
    },
  },
  {
    page: 'pixelcatapult',
    check: async (page) => {
      equal(await page.evaluate(() => document.getElementById('dist').textContent), '0m', 'waiting for a launch');
      await page.keyboard.press('Space');
      await until(page, () => parseInt(document.getElementById('dist').textContent, 10) > 0, 'the hero launched');
      await page.keyboard.press('Space');
      await until(page, () => document.querySelectorAll('#flaps i.used').length === 1, 'one flap used');
    },
    shows: [['#best', /^\d+m$/]],
  },
];

let passed = false;
try {
  await runPageCases(context, kHub, artefacts, cases);
  await checkDemos(context, kHub, ['keyboard', 'mouse', 'controller', 'valorant-rr', 'snipers', 'dropmap', 'tourney',
    'standings', 'leaderboard', 'loading', 'scene', 'pixelcatapult']);
  passed = true;
} finally {
  await session.close(passed);
  service.close();
}
console.log('overlay_pages_games: ok');
