// The game tool cards of the tools page in Chromium on a scripted bridge: "My settings & gear" (what the graphics
// read shows and keeps, the display choice pushed at once, the whole save) and the stream-sniper tracker (the list
// as drawn, a report load, the plain-text evidence on the clipboard). Screenshots with data and in the error state.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { check, equal } from './lib/check.mjs';
import { sectionBrowser } from './lib/chromium.mjs';
import { cardShots, keyboardCheck, openCards, runSections } from './lib/cards.mjs';
import { serveUi } from './lib/dashboard.mjs';

const sourceDir = process.env.GC_SOURCE_DIR;
const binaryDir = process.env.GC_BINARY_DIR;
if (!sourceDir || !binaryDir) throw new Error('GC_SOURCE_DIR and GC_BINARY_DIR must be set');
const artefacts = join(binaryDir, 'e2e-artifacts');
mkdirSync(artefacts, { recursive: true });

const { server, url } = await serveUi(sourceDir);
const context = await sectionBrowser();
const allCalls = [];
const sections = [];
const section = (name, fn) => sections.push({ name, fn });
const open = (opts) => openCards(context, url, allCalls, { tab: 'tools', ...opts });

const kSettings = { title: 'My Settings', accent: '#00d4ff',
  sens: { dpi: '800', mouse: '6.5', ads: '45', scope: '40', edpi: '5200' },
  gear: { mouse: 'Viper V3', keyboard: 'Wooting 60HE', monitor: 'XL2566K', headset: 'Cloud II' },
  graphics: { fps: '240', res: '1920×1080', display: 'Fullscreen', vsync: 'Off' }, mode: 'command', popSeconds: 12 };
const kReport = { count: 3, totalMatches: 40, threshold: 3, list: [
  { name: 'SniperKing', epicId: 'a1b2c3d4e5f60718293a4b5c6d7e8f90', count: 6, pct: 15, matchIds: ['m1', 'm7'] },
  { name: '', epicId: '0123456789abcdef0123456789abcdef', count: 4, pct: 10, matchIds: [] },
  { count: 3 }] };
const configAnswers = (configs) => ({ arg: 'name', per: { ...Object.fromEntries(Object.entries(configs)
  .map(([k, v]) => [k, { ok: v }])), '*': { ok: {} } } });
const kAnswers = {
  overlay_url: { ok: 'http://127.0.0.1:4747/overlay/x.html' },
  get_overlay_config: configAnswers({ settings: kSettings, snipers: kReport }),
  set_overlay_config: { ok: null },
  open_external: { ok: null },
  read_fortnite_graphics: { ok: { found: true, fpsCap: '144', resX: '2560', resY: '1440', fullscreen: 'Windowed Fullscreen',
    vsync: false, motionBlur: false, showGrass: null } },
  pop_settings_overlay: { ok: null },
  import_sniper_report: { ok: { count: 1, totalMatches: 24, threshold: 1, list: [{ name: 'Zed', epicId: 'z', count: 2,
    pct: 8, matchIds: ['q'] }] } },
};
const saves = async (d, name) => (await d.calls('set_overlay_config')).filter((c) => c.args.name === name)
  .map((c) => c.args.config);
const statusIs = (d, sel, text) => d.until(async () => (await d.text(sel)) === text, `${sel} reads "${text}"`);
const toastShown = (d, text) => d.until(async () => (await d.toasts()).includes(text), `toast "${text}"`);
const loaded = (d, saveId) => d.until(async () => !(await d.page.locator(`#${saveId}`).isDisabled()), `${saveId} enabled`);

section('settings: stored values, graphics reads and what they keep, the display choice pushed at once, the save', async () => {
  const d = await open({ answers: kAnswers });
  const p = d.page;
  await loaded(d, 'fs-save');
  equal(await p.evaluate(() => ['fs-sens-dpi', 'fs-sens-mouse', 'fs-sens-edpi', 'fs-gear-keyboard', 'fs-mode', 'fs-pop']
    .map((id) => document.getElementById(id).value)), ['800', '6.5', '5200', 'Wooting 60HE', 'command', '12'], 'stored values');
  equal(await d.text('#fs-gfx'), '240 FPS · 1920×1080 · Fullscreen · V-Sync Off', 'the stored graphics summary');
  check(await p.locator('#fs-pop').isVisible() && await p.locator('#fs-test').isVisible(), 'on command: seconds and test pop');
  await d.until(async () => (await p.inputValue('#fs-accent')) === '#00d4ff', 'the colour editor takes the stored accent');

  const reads = [
    [{ fpsCap: '144', resX: '2560', resY: '1440', fullscreen: 'Windowed Fullscreen', vsync: false },
      '144 FPS · 2560×1440 · Windowed Fullscreen · V-Sync Off', { fps: '144', res: '2560×1440', display: 'Windowed Fullscreen', vsync: 'Off' }],
    [{ fpsCap: '60', resX: '1920', resY: null, fullscreen: 'Windowed', vsync: true },
      '60 FPS · Windowed · V-Sync On', { fps: '60', res: null, display: 'Windowed', vsync: 'On' }],
    [{ fpsCap: '0', resX: '1280', resY: '720', fullscreen: null },
      '0 FPS · 1280×720', { fps: '0', res: '1280×720', display: null, vsync: null }],
    [{ found: true, fpsCap: null, resX: null, resY: null, fullscreen: null, vsync: null }, 'read',
      { fps: null, res: null, display: null, vsync: null }],
  ];
  for (const [answer, summary, kept] of reads) {
    await p.evaluate((a) => { window.__mock.answers.read_fortnite_graphics = { ok: a }; }, answer);
    await p.click('#fs-read');
    await statusIs(d, '#fs-gfx', summary);
    const before = (await saves(d, 'settings')).length;
    await p.click('#fs-save');
    await d.until(async () => (await saves(d, 'settings')).length === before + 1, 'a save');
    equal((await saves(d, 'settings')).at(-1).graphics, kept, `graphics kept from ${JSON.stringify(answer)}`);
  }
  await p.evaluate(() => { window.__mock.answers.read_fortnite_graphics = { ok: { fpsCap: '240', resX: '1920', resY: '1080',
    fullscreen: 'Fullscreen', vsync: true } }; });
  await p.click('#fs-read');
  await statusIs(d, '#fs-gfx', '240 FPS · 1920×1080 · Fullscreen · V-Sync On');
  await p.evaluate(() => {
    window.__mock.answers.read_fortnite_graphics = { err: 'Fortnite config not found — launch Fortnite once so it writes its settings' };
  });
  await p.click('#fs-read');
  await statusIs(d, '#fs-gfx', 'Fortnite config not found — launch Fortnite once so it writes its settings');

  await p.fill('#fs-sens-dpi', ' 1600 ');
  await p.fill('#fs-gear-headset', '');
  await p.fill('#fs-pop', '');
  await p.click('#fs-save');
  await statusIs(d, '#fs-status', 'saved · live on the overlay');
  await toastShown(d, 'Settings updated');
  equal((await saves(d, 'settings')).at(-1), { title: 'My Settings',
    sens: { dpi: '1600', mouse: '6.5', ads: '45', scope: '40', edpi: '5200' },
    gear: { mouse: 'Viper V3', keyboard: 'Wooting 60HE', monitor: 'XL2566K', headset: '' },
    graphics: { fps: '240', res: '1920×1080', display: 'Fullscreen', vsync: 'On' }, mode: 'command', popSeconds: 8 },
  'the whole configuration: a failed read keeps the last values, an empty seconds field saves 8');

  const before = (await saves(d, 'settings')).length;
  await p.selectOption('#fs-mode', 'always');
  await d.until(async () => (await saves(d, 'settings')).length === before + 1, 'the display choice pushed');
  equal((await saves(d, 'settings')).at(-1), { mode: 'always', popSeconds: 8 }, 'only mode and seconds');
  check(!(await p.locator('#fs-pop').isVisible()) && !(await p.locator('#fs-test').isVisible()), 'always: no seconds or test');
  await p.selectOption('#fs-mode', 'command');
  await p.fill('#fs-pop', '20');
  await p.locator('#fs-pop').dispatchEvent('change');
  await d.until(async () => (await saves(d, 'settings')).length === before + 3, 'the seconds pushed');
  equal((await saves(d, 'settings')).at(-1), { mode: 'command', popSeconds: 20 }, 'new seconds');
  await p.evaluate(() => { window.__mock.answers.pop_settings_overlay = { err: 'hub is not running' }; });
  await p.click('#fs-test');
  await toastShown(d, 'Popped the settings overlay');
  equal((await d.calls('pop_settings_overlay')).length, 1, 'test pop asks the overlay');

  await p.evaluate(() => { window.__mock.answers.set_overlay_config = { err: 'write settings.json: disk full' }; });
  await p.click('#fs-save');
  await statusIs(d, '#fs-status', 'write settings.json: disk full');
  await d.done();

  const e = await open({ answers: { ...kAnswers, get_overlay_config: configAnswers({ settings: { mode: 'always' } }) } });
  await loaded(e, 'fs-save');
  equal([await e.text('#fs-gfx'), await e.page.isVisible('#fs-pop')], ['not read yet', false], 'nothing read, always on');
  await e.done();
});

section('sniper tracker: the list as drawn, empty states, a report load, a refused report leaves the list', async () => {
  const d = await open({ answers: kAnswers });
  const p = d.page;
  await d.until(async () => (await p.locator('#sn-list .sniper-row').count()) === 3, 'the stored report');
  equal(await d.text('#sn-list .sniper-head'), '3 account(s) seen in 3+ of your last 40 lobbies', 'head');
  equal(await p.evaluate(() => [...document.querySelectorAll('#sn-list .sniper-row')].map((r) => [...r.children].map((c) => c.textContent))),
    [['1', 'SniperKing', '6× · 15%'], ['2', '0123456789…', '4× · 10%'], ['3', 'unknown', '3× · 0%']], 'rows');

  await p.click('#sn-load');
  await statusIs(d, '#sn-status', 'loaded · 1 flagged across 24 matches');
  await toastShown(d, 'Sniper report loaded → overlay updated');
  equal(await d.text('#sn-list .sniper-head'), '1 account(s) seen in 1+ of your last 24 lobbies', 'the loaded report');
  await p.evaluate(() => { window.__mock.answers.import_sniper_report = { err: 'no `encounters` array — is this a detect.mjs sniper report?' }; });
  await p.click('#sn-load');
  await statusIs(d, '#sn-status', 'no `encounters` array — is this a detect.mjs sniper report?');
  equal(await p.locator('#sn-list .sniper-row').count(), 1, 'the list stays');
  await d.done();

  for (const [stored, text] of [[{ list: [], totalMatches: 31 }, 'No repeat encounters across your last 31 lobbies.'],
    [{}, 'No repeat encounters yet.']]) {
    const e = await open({ answers: { ...kAnswers, get_overlay_config: configAnswers({ snipers: stored }) } });
    await e.until(async () => (await e.texts('#sn-list .empty')).includes(text), text);
    await e.done();
  }
  const f = await open({ answers: { ...kAnswers, get_overlay_config: configAnswers({ snipers: { list: [{ name: 'A' }] } }) } });
  await f.until(async () => (await f.texts('#sn-list .sniper-head')).length === 1, 'drawn');
  equal(await f.text('#sn-list .sniper-head'), '1 account(s) seen in 2+ of your last ? lobbies', 'fallbacks');
  await f.done();
});

section('sniper evidence: the copied text, and nothing copied without a report', async () => {
  const d = await open({ answers: kAnswers });
  const p = d.page;
  await d.until(async () => (await p.locator('#sn-list .sniper-row').count()) === 3, 'loaded');
  await p.click('#sn-copy');
  await toastShown(d, 'Evidence copied — paste into your Epic report');
  equal((await p.evaluate(() => window.__mock.clipboard.at(-1))).split('\n'), [
    'Possible stream snipers — repeat-encounter analysis (glowcast)',
    'Across my last 40 matches, these accounts showed up in 3+ of my lobbies — well above random chance:',
    '',
    '1. SniperKing  [a1b2c3d4e5f60718293a4b5c6d7e8f90]  — seen in 6/40 (15%)',
    '   matches: m1, m7',
    '2. (unknown)  [0123456789abcdef0123456789abcdef]  — seen in 4/40 (10%)',
    '3. (unknown)  [?]  — seen in 3/40 (0%)',
    '',
    'Recurrence is a tell, not proof — flagged for review.'], 'the evidence');
  equal((await d.calls('get_overlay_config')).filter((c) => c.args.name === 'snipers').length >= 2, true,
    'the report is read again for the copy');
  await d.done();

  const e = await open({ answers: { ...kAnswers, get_overlay_config: configAnswers({ snipers: { list: [] } }) } });
  await e.settle();
  await e.page.click('#sn-copy');
  await toastShown(e, 'Load a report first');
  equal(await e.page.evaluate(() => window.__mock.clipboard.length), 0, 'the clipboard is left alone');
  await e.done();
});

section('colour editors, failed loads and keyboard use', async () => {
  const d = await open({ answers: kAnswers });
  const p = d.page;
  await loaded(d, 'fs-save');
  await p.locator('#sn-swatches .swatch').nth(2).click();
  await d.until(async () => (await saves(d, 'snipers')).length === 1, 'swatch');
  equal((await saves(d, 'snipers'))[0], { accent: '#00d4ff' }, 'a swatch sends the accent alone');
  equal(await p.inputValue('#sn-accent'), '#00d4ff', 'the picker follows');
  await p.click('#ov-settings-copy');
  await toastShown(d, 'Settings overlay URL copied');
  await p.click('#ov-snipers-copy');
  await toastShown(d, 'Sniper watch overlay URL copied');
  await keyboardCheck(p, '#card-fn-settings');
  await keyboardCheck(p, '#card-sniper');
  await d.done();

  const e = await open({ answers: { ...kAnswers, get_overlay_config: { err: 'read overlays/settings.json: denied' } } });
  await e.until(async () => e.page.locator('#card-fn-settings .load-failed').isVisible(), 'settings not loaded');
  await e.until(async () => e.page.locator('#card-sniper .load-failed').isVisible(), 'snipers not loaded');
  check(await e.page.locator('#fs-save').isDisabled(), 'no save before a load');
  await e.done();
});

section('layout of the cards in their states at 1280x800 and 800x600', async () => {
  await cardShots(open, artefacts, {
    data: { answers: kAnswers },
    error: { answers: { ...kAnswers, get_overlay_config: { err: 'read overlays/settings.json: permission denied' },
      read_fortnite_graphics: { err: 'Fortnite config not found — launch Fortnite once so it writes its settings' } },
    after: async (d) => { await d.page.click('#fs-read'); await d.settle(); } },
  }, [['tools', '#card-fn-settings'], ['tools', '#card-sniper']]);
});

await runSections(sections, allCalls, binaryDir, async () => {
  await context.close();
  server.close();
}, [context]);
