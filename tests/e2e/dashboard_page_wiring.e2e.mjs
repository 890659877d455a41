// How the page modules meet in Chromium on a scripted bridge: every cross-module call names a function that exists
// (and a missing one reaches the watchdog), the home page's and the cockpit's clips reach the OBS card's history,
// each page's cards stand in their order whatever order the scripts load in, and a page's showing hooks run however
// the page was switched to.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { check, equal } from './lib/check.mjs';
import { sectionBrowser } from './lib/chromium.mjs';
import { openCards, runSections } from './lib/cards.mjs';
import { serveUi } from './lib/dashboard.mjs';

const sourceDir = process.env.GC_SOURCE_DIR;
const binaryDir = process.env.GC_BINARY_DIR;
if (!sourceDir || !binaryDir) throw new Error('GC_SOURCE_DIR and GC_BINARY_DIR must be set');

const served = await serveUi(sourceDir);
// cards.js carries the helpers every module uses at load; the others load back to front.
const reversed = await serveUi(sourceDir, { moduleOrder: (paths) => [paths[0], ...paths.slice(1).reverse()] });
const context = await sectionBrowser();
const allCalls = [];
const sections = [];
const section = (name, fn) => sections.push({ name, fn });
const open = (opts) => openCards(context, served.url, allCalls, opts);

const kAnswers = {
  obs_status: { ok: true }, obs_ensure_running: { ok: { running: true, launched: false, connected: true } },
  obs_replay_status: { ok: { outputActive: true } },
  obs_stream_status: { ok: { outputActive: false, outputReconnecting: false, outputDuration: 0 } },
  obs_save_replay: { ok: '/clips/first.mkv' }, twitch_running: { ok: false }, list_alerts: { ok: { alerts: [] } },
  get_commands: { ok: { enabled: true, prefix: '!', commands: [] } }, tts_env_status: { ok: { ready: false } },
};

const uiFiles = () => ['app.js', ...readdirSync(join(sourceDir, 'src', 'ui', 'pages')).filter((f) => f.endsWith('.js'))
  .map((f) => `pages/${f}`)];

section('every function one module calls in another exists; a missing one reaches the watchdog', async () => {
  const names = new Set();
  for (const f of uiFiles()) {
    for (const m of readFileSync(join(sourceDir, 'src', 'ui', f), 'utf8').matchAll(/callPage\('([A-Za-z_$][\w$]*)'/g)) names.add(m[1]);
  }
  check(names.has('rememberReplayPath') && names.size >= 8, `call sites found: ${[...names].join(', ')}`);
  const d = await open({ answers: kAnswers });
  const missing = await d.page.evaluate((list) => list.filter((n) => typeof window[n] !== 'function'), [...names]);
  equal(missing, [], 'functions called across modules that no module defines');
  // Two broken calls from event handlers: the watchdog's burst rule brings up its banner.
  await d.page.evaluate(() => {
    for (let i = 0; i < 2; i++) setTimeout(() => callPage('noSuchPageFunction'));
  });
  await d.until(() => d.page.locator('.gc-wd').isVisible(), 'the watchdog banner');
  check(d.errors.some((e) => e.includes('page function noSuchPageFunction is missing')), `page errors: ${d.errors}`);
  d.errors.length = 0;
  await d.done();
});

section('"Clip that" and the cockpit\'s "Save replay clip" join the OBS control card\'s history', async () => {
  const d = await open({ answers: kAnswers, storage: { 'gc.replayHistory': JSON.stringify(['/clips/old.mkv']) } });
  const history = () => d.texts('#obs-history li code');
  await d.until(async () => (await history()).join() === '/clips/old.mkv', 'the stored history drawn');
  await d.page.click('#home-clip');
  await d.until(async () => (await history()).length === 2, 'the tile\'s clip in the history');
  equal(await history(), ['/clips/first.mkv', '/clips/old.mkv'], 'history after "Clip that"');

  await d.page.evaluate(() => { window.__mock.answers.obs_save_replay = { ok: '/clips/second.mkv' }; });
  await d.until(() => d.page.locator('#cc-replay-save').isEnabled(), 'the cockpit\'s save enabled');
  await d.page.click('#cc-replay-save');
  await d.until(async () => (await history()).length === 3, 'the cockpit\'s clip in the history');
  equal(await history(), ['/clips/second.mkv', '/clips/first.mkv', '/clips/old.mkv'], 'history after the cockpit');
  equal(JSON.parse(await d.page.evaluate(() => localStorage.getItem('gc.replayHistory'))),
    ['/clips/second.mkv', '/clips/first.mkv', '/clips/old.mkv'], 'stored history');
  await d.done();
});

// The headings in the order the page descriptions give them.
const kOrder = {
  home: ['Quick actions', 'Your live setup', '⚡ Welcome to glowcast', 'Activity', 'Stream markers'],
  setup: ['Test my setup', '① Connect your first platform', 'Stream info · Title & category', 'Add to OBS',
    'Import your alerts', 'Share your setup', 'Startup & hotkeys', 'Go-live announcement'],
  alerts: ['Starter alert packs', 'Alerts', 'Alert tests', 'Soundboard', 'Normalize loudness', 'Stream delay',
    'Tips & donations'],
  overlays: ['Stream overlays', 'Scene screens', 'Loading / BRB screen', 'Arcade Showcase', 'Subathon timer',
    'Tournament tracker', 'Tournament standings', 'Valorant RR overlay', 'Drop plan', 'Points leaderboard', 'Social bar',
    'Webcam frame', 'Source labels', 'Now playing', 'Uptime & clock', 'Giveaways'],
  chat: ['Unified chat overlay', 'Chat moderation', 'Chat commands & bot', 'Clips', 'Raid shoutout', 'Song requests',
    'Highlight a message', 'Quick poll', 'Channel points & loyalty', 'Loyalty store', 'Minigames', 'Timed point drops',
    'Predictions'],
  tools: ['Input overlays — keyboard, mouse & controller cams', 'Message filter', 'Message read-outs',
    'Bits Power-up → voice TTS', 'OBS control', 'Color-code your OBS source list', 'Stream Deck', 'Automations',
    'Trim a clip', 'Vertical clip (9:16)', 'My settings & gear', 'Stream-sniper tracker'],
  session: ['Last stream report', 'Cross-platform audience', 'This session'],
  guide: ['How-tos', 'Guide & cheat sheet'],
};

// Each page's headings in the order shown (the layout manager's order), the step number of a heading left out.
const shownOrder = (page) => page.evaluate(() => {
  const out = {};
  for (const card of document.querySelectorAll('main.grid > section.card')) {
    const h = card.querySelector('h2, h3');
    const step = h.querySelector('.step');
    const text = [...h.childNodes].filter((n) => n !== step).map((n) => n.textContent).join('').replace(/\s+/g, ' ').trim();
    (out[card.dataset.tab] ||= []).push([Number(card.style.order), text]);
  }
  for (const k of Object.keys(out)) out[k] = out[k].sort((a, b) => a[0] - b[0]).map(([, t]) => t);
  return out;
});

section('each page\'s cards stand in their order, whatever order the scripts load in', async () => {
  for (const [name, ui] of [['in page order', served], ['back to front', reversed]]) {
    const d = await openCards(context, ui.url, allCalls, { answers: kAnswers });
    equal(await shownOrder(d.page), kOrder, `card order with the scripts loaded ${name}`);
    await d.done();
  }
});

section('a page\'s showing hooks run whichever way the page is switched to', async () => {
  const d = await open({ answers: kAnswers, tab: 'setup' });
  const n = async (cmd) => (await d.calls(cmd)).length;
  await d.until(async () => (await n('get_commands')) >= 1, 'the start-up reads');
  await d.settle();
  const before = { guide: await n('get_commands'), tools: await n('tts_env_status') };

  // The palette to the guide page: the cheat sheet reads the command set again.
  await d.page.click('#search-open');
  await d.page.fill('#palette-input', 'Guide & cheat');
  await d.page.keyboard.press('Enter');
  await d.until(async () => (await n('get_commands')) === before.guide + 1, 'the cheat sheet read on the palette\'s switch');

  // controlFocus to the tools page: the read-out card checks the voice engine for its automatic start.
  await d.page.evaluate(() => controlFocus('tools', 'card-tts'));
  await d.until(async () => (await n('tts_env_status')) === before.tools + 1, 'the engine check on controlFocus');

  // A card's own jump to the home page: the cockpit reads again.
  const obsBefore = await n('obs_status');
  const homeBefore = await d.page.evaluate(() => document.querySelector('#home-session').outerHTML);
  await d.page.evaluate(() => { SESS = { ...SESS, startedAt: Date.now(), counts: { follow: 4 } }; });
  await d.page.evaluate(() => showTab('home'));
  await d.until(async () => (await n('obs_status')) > obsBefore, 'the cockpit refresh on the home page\'s showing');
  check(await d.page.evaluate((h) => document.querySelector('#home-session').outerHTML !== h, homeBefore),
    'the home widgets were not refreshed');
  equal(await d.text('#home-session .fig b'), '4', 'follows on the refreshed widget');
  await d.done();
});

await runSections(sections, allCalls, binaryDir, async () => {
  await context.close();
  served.server.close();
  reversed.server.close();
}, [context]);
