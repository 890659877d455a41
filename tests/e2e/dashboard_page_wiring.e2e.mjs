// How the page modules meet in Chromium on a scripted bridge: every name a module imports is an export of the module
// it names (and a missing one stops the page at load and reaches the watchdog), the page puts nothing on window but
// the bridge's names, the home page's and the cockpit's clips reach the OBS card's history, each page's cards stand
// in their order whatever order the modules are evaluated in, and a page's showing hooks run however the page was
// switched to.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';

import { check, equal } from './lib/check.mjs';
import { sectionBrowser } from './lib/chromium.mjs';
import { openCards, runSections } from './lib/cards.mjs';
import { serveUi, showPage, withModules } from './lib/dashboard.mjs';

const sourceDir = process.env.GC_SOURCE_DIR;
const binaryDir = process.env.GC_BINARY_DIR;
if (!sourceDir || !binaryDir) throw new Error('GC_SOURCE_DIR and GC_BINARY_DIR must be set');

const served = await serveUi(sourceDir);
const reversed = await serveUi(sourceDir, { reverseImports: true });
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

// The bridge's own names: the only ones the page may find on window that a browser does not put there.
const kBridgeGlobals = ['__GLOWCAST__', '__GC_EVENT__', '__GC_IPC__'];

const uiRoot = join(sourceDir, 'src', 'ui');
const moduleFiles = (dir = uiRoot) => readdirSync(dir).flatMap((f) => {
  const path = join(dir, f);
  // The folder's build-time tool is no page module.
  if (statSync(path).isDirectory()) return dir === uiRoot && ['tools', 'fonts', 'assets'].includes(f) ? [] : moduleFiles(path);
  return f.endsWith('.js') && f !== 'watchdog.js' ? [path] : [];
});
const exportsOf = (source) => new Set([
  ...[...source.matchAll(/^export (?:async )?(?:function\*?|const|let|class) ([A-Za-z_$][\w$]*)/gm)].map((m) => m[1]),
  ...[...source.matchAll(/^export \{([^}]*)\}/gm)].flatMap((m) => m[1].split(',').map((x) => x.trim().split(/\s+as\s+/).pop()))
    .filter(Boolean)]);

section('every name a module imports is an export of its module; a missing one stops the page and reaches the watchdog', async () => {
  const files = moduleFiles();
  const sources = new Map(files.map((f) => [f, readFileSync(f, 'utf8')]));
  const missing = [];
  const across = new Set();
  for (const [file, source] of sources) {
    for (const m of source.matchAll(/^import \{([^}]*)\} from '([^']+)';$/gm)) {
      const target = resolve(dirname(file), m[2]);
      if (!sources.has(target)) { missing.push(`${relative(uiRoot, file)}: no module ${m[2]}`); continue; }
      const names = exportsOf(sources.get(target));
      for (const name of m[1].split(',').map((x) => x.trim().split(/\s+as\s+/)[0]).filter(Boolean)) {
        if (!names.has(name)) missing.push(`${relative(uiRoot, file)}: ${m[2]} has no export ${name}`);
        if (relative(uiRoot, file).startsWith('pages/') && relative(uiRoot, target).startsWith('pages/')
          && dirname(relative(uiRoot, file)).split('/')[1] !== dirname(relative(uiRoot, target)).split('/')[1]) across.add(name);
      }
    }
  }
  // Pages meet through lib/ (what one tells another goes on the bus, lib/refresh.js), never by importing each other.
  check(sources.size > 100, `modules read: ${sources.size}`);
  equal([...across], [], 'names imported across pages');
  equal(missing, [], 'imports that name no export');

  // A module importing a name its module does not export: the page does not start, and the watchdog says so.
  const d = await open({ answers: kAnswers });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.route('**/pages/home/markers.js', async (route) => {
    const body = (await (await route.fetch()).text()).replace(/^/, "import { noSuchPageFunction } from '../../lib/dom.js';\n");
    await route.fulfill({ status: 200, contentType: 'text/javascript', body });
  });
  await page.goto(served.url);
  await d.until(() => page.locator('.gc-wd').isVisible(), 'the watchdog banner');
  check(errors.some((e) => e.includes('noSuchPageFunction')), `page errors: ${errors}`);
  equal(await page.locator('main.grid > section.card').count(), 0, 'no card built');
  await page.close();
  await d.done();
});

section('the page puts no name on window but the bridge\'s', async () => {
  const d = await open({ answers: kAnswers, init: () => {
    const before = new Set(Object.getOwnPropertyNames(window));
    Object.defineProperty(window, '__namesBefore', { value: before });
  } });
  // Every page shown once, so that nothing a page's first showing defines is missed.
  for (const tab of ['home', 'setup', 'alerts', 'overlays', 'chat', 'tools', 'session', 'guide']) await showPage(d.page, tab);
  await d.settle();
  const added = await d.page.evaluate(() => Object.getOwnPropertyNames(window).filter((n) => !window.__namesBefore.has(n)));
  // Numbered names are the window's frames (the in-app overlay previews), no names of the page's.
  equal(added.filter((n) => n !== '__namesBefore' && !kBridgeGlobals.includes(n) && !/^\d+$/.test(n)), [],
    'names the page put on window');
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
  setup: ['Test my setup', '③ Connect your first platform', 'Stream info · Title & category', 'Add to OBS',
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

section('each page\'s cards stand in their order, whatever order the modules are evaluated in', async () => {
  for (const [name, ui] of [['in page order', served], ['back to front', reversed]]) {
    const d = await openCards(context, ui.url, allCalls, { answers: kAnswers });
    equal(await shownOrder(d.page), kOrder, `card order with the modules imported ${name}`);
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
  await withModules(d.page, ['./lib/pages.js', './pages/session/session.js']);
  await d.page.evaluate(() => __m.controlFocus('tools', 'card-tts'));
  await d.until(async () => (await n('tts_env_status')) === before.tools + 1, 'the engine check on controlFocus');

  // A card's own jump to the home page: the cockpit reads again.
  const obsBefore = await n('obs_status');
  const homeBefore = await d.page.evaluate(() => document.querySelector('#home-session').outerHTML);
  await d.page.evaluate(() => { Object.assign(__m.SESS, { startedAt: Date.now(), counts: { follow: 4 } }); });
  await showPage(d.page, 'home');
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
