// The chest tracker block of the stream overlays card in Chromium on a scripted bridge: the look (a partial save
// without the counts), the counts and hotkeys, and the automatic watch's set-up: a snapshot of the source, the watch
// area placed automatically, typed or dragged and always kept inside the picture, what a start sends, the status it
// mirrors from the back end's events, and the live frames (one request at a time, never moving back). Screenshots
// with data, watching, and in the error state are kept.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { check, equal } from './lib/check.mjs';
import { sectionBrowser } from './lib/chromium.mjs';
import { cardShots, keyboardCheck, openCards, runSections } from './lib/cards.mjs';
import { serveUi, setHidden } from './lib/dashboard.mjs';
import { makePng } from './lib/png.mjs';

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
const open = (opts) => openCards(context, url, allCalls, { tab: 'overlays', ...opts });

// A small game-like picture: a sky-to-ground gradient in the given tint, with a chest where the watch area sits.
const picture = ([r, g, b]) => `data:image/png;base64,${makePng(160, 90, (x, y) => {
  if (x >= 66 && x < 94 && y >= 36 && y < 58) return [214, 160, 60];
  const k = y / 90;
  return [Math.round(r * (1 - k) + 20 * k), Math.round(g * (1 - k) + 40 * k), Math.round(b * (1 - k) + 30 * k)];
}).toString('base64')}`;
const kSnapshot = picture([30, 60, 90]);
const kOff = { active: false, detections: 0, error: null, lastEventAt: null, message: 'Automatic watch is off.',
  mode: 'assisted', region: { x: 0.34, y: 0.24, w: 0.4, h: 0.48 }, score: 0, source: '' };
const kWatching = { ...kOff, active: true, source: 'Game Capture', sourceLabel: 'Game Capture', score: 0.031,
  message: 'Watching the automatic chest-opening area. Waiting for the next opening cue...' };
const kAnswers = {
  overlay_url: { ok: 'http://127.0.0.1:4747/overlay/chest-counter.html' },
  get_overlay_config: { arg: 'name', per: { 'chest-counter': { ok: { title: 'Gold Rush', subtitle: '', accent: '#aa5500',
    stream: 3, alltime: 40 } }, '*': { ok: {} } } },
  set_overlay_config: { ok: null },
  chest_bump: { ok: { title: 'Gold Rush', stream: 4, alltime: 41 } },
  chest_reset: { ok: { stream: 0, alltime: 41 } },
  set_chest_hotkey: { ok: null },
  set_counter_hotkey: { ok: null },
  chest_auto_status: { ok: kOff },
  chest_auto_preview: { ok: { height: 360, imageData: kSnapshot, source: '<font color="#ff0">Game&nbsp;Capture</font>', width: 640 } },
  chest_auto_start: { ok: kWatching },
  chest_auto_stop: { ok: { ...kWatching, active: false, message: 'Stopping automatic watch...' } },
  chest_auto_frame: { ok: { active: false } },
  open_external: { ok: null },
  get_giveaway: { ok: { open: false, keyword: '!enter', prize: '' } },
};
const chestSaves = async (d) => (await d.calls('set_overlay_config')).filter((c) => c.args.name === 'chest-counter')
  .map((c) => c.args.config);
const fields = (p) => p.evaluate(() => ['x', 'y', 'w', 'h'].map((k) => document.getElementById(`ov-chest-${k}`).value));

section('look, counts and hotkeys of the chest-counter overlay', async () => {
  const d = await open({ answers: kAnswers, storage: { 'gc.ov.chest.hk.minus': 'Control+Minus' } });
  const p = d.page;
  await d.until(async () => (await p.inputValue('#ov-chest-title')) === 'Gold Rush', 'look loaded');
  equal([await p.inputValue('#ov-chest-subtitle'), await p.inputValue('#ov-chest-accent'),
    await p.inputValue('#ov-chest-accent2')], ['Pirate token hunt', '#aa5500', '#49d5c4'], 'defaults fill the gaps');
  equal(await d.text('#ov-chest-counts'), 'this game 3 · total 40', 'stored counts');
  await p.click('#ov-chest-save');
  await d.until(async () => (await chestSaves(d)).length === 1, 'Save look');
  equal((await chestSaves(d))[0], { title: 'Gold Rush', subtitle: 'Pirate token hunt', accent: '#aa5500',
    accent2: '#49d5c4' }, 'the look carries no counts');
  equal(await d.text('#ov-chest-status'), 'saved - live in OBS', 'save status');
  check((await d.toasts()).includes('Chest tracker look saved'), 'save toast');
  await p.click('#ov-chest-copy');
  await d.until(async () => (await d.toasts()).includes('Chest tracker URL copied'), 'copy toast');

  for (const [button, cmd, args] of [['#ov-chest-plus', 'chest_bump', { delta: 1 }],
    ['#ov-chest-minus', 'chest_bump', { delta: -1 }], ['#ov-chest-reset-stream', 'chest_reset', { scope: 'stream' }],
    ['#ov-chest-reset-all', 'chest_reset', { scope: 'all' }]]) {
    const before = (await d.calls(cmd)).length;
    await p.click(button);
    await d.until(async () => (await d.calls(cmd)).length === before + 1, cmd);
    equal((await d.calls(cmd)).at(-1).args, args, `${button} sends`);
  }
  equal(await d.text('#ov-chest-counts'), 'this game 0 · total 41', 'the answer is shown');
  await d.emit('chest-counter', { stream: 7, alltime: 50 });
  equal(await d.text('#ov-chest-counts'), 'this game 7 · total 50', 'the chest-counter event');
  await d.emit('chest-auto-event', { config: { stream: 8, alltime: 51 }, message: 'Chest counted from the automatic chest-opening cue.',
    reason: 'visible-result-change' });
  equal([await d.text('#ov-chest-counts'), await d.text('#ov-chest-status')],
    ['this game 8 · total 51', 'Chest counted from the automatic chest-opening cue.'], 'an automatic count');
  await d.emit('chest-auto-event', { reason: 'visible-result-change' });
  equal([await d.text('#ov-chest-counts'), await d.text('#ov-chest-status')],
    ['this game 8 · total 51', 'automatic chest count updated — live in OBS'], 'an event without config: status only');

  // Typed text pushes once, 300 ms after the last key; the stored minus combo was registered at start.
  await p.fill('#ov-chest-title', 'Loot');
  await d.until(async () => (await chestSaves(d)).length === 2, 'typed push');
  equal((await chestSaves(d))[1].title, 'Loot', 'typed title');
  equal((await d.calls('set_chest_hotkey'))[0].args, { plus: null, minus: 'Control+Minus' }, 'registered at start');
  equal(await d.text('#ov-chest-hk-minus'), '-1: Ctrl+-', 'readable combo');
  await p.click('#ov-chest-hk-plus');
  await p.keyboard.press('Shift+Equal');
  await d.until(async () => (await d.calls('set_chest_hotkey')).length === 2, 'captured combo registered');
  equal((await d.calls('set_chest_hotkey'))[1].args, { plus: 'Shift+Equal', minus: 'Control+Minus' }, 'both combos');
  equal(await p.evaluate(() => localStorage.getItem('gc.ov.chest.hk.plus')), 'Shift+Equal', 'stored under its prefix');
  await d.until(async () => (await d.toasts()).includes('Chest tracker hotkeys active'), 'hotkey toast');
  await d.done();

  const refused = await open({ answers: { ...kAnswers, set_chest_hotkey: { err: 'bad shortcut \'X\': unknown key' },
    get_overlay_config: { err: 'read overlays/chest-counter.json: denied' } }, storage: { 'gc.ov.chest.hk.plus': 'KeyX' } });
  await refused.until(async () => (await refused.toasts()).includes('Chest hotkey error: bad shortcut \'X\': unknown key'), 'error toast');
  await refused.until(async () => (await refused.text('#ov-chest-status')).startsWith('not loaded'), 'not loaded');
  check(await refused.page.locator('#ov-chest-save').isDisabled(), 'no look save after a failed load');
  await refused.page.evaluate(() => { window.__mock.answers.get_overlay_config = { ok: { title: 'Back' } }; });
  await refused.page.click('#ov-chest-retry');
  await refused.until(async () => !(await refused.page.locator('#ov-chest-save').isDisabled()), 'retry loads');
  equal(await refused.page.inputValue('#ov-chest-title'), 'Back', 'retried look');
  await refused.done();
});

section('region and sensitivity clamps, names cleaned, the snapshot and what a start sends', async () => {
  const d = await open({ answers: kAnswers });
  const p = d.page;
  await d.settle();
  // The rules, edge by edge, from the block's module.
  equal(await p.evaluate(async () => {
    const { chestRules } = await import('/pages/overlays/overlays/chest/state.js');
    return [chestRules.regionFromFields(99, 99, 40, 48), chestRules.regionFromFields(34, 24, 1, 1),
      chestRules.regionFromFields(34, 24, 90, 90), chestRules.regionFromFields('', 'x', NaN, '48'),
      chestRules.regionFromFields(-5, 0, 200, 100)];
  }), [
    { x: 0.98, y: 0.98, w: 0.02, h: 0.02 }, { x: 0.34, y: 0.24, w: 0.02, h: 0.02 },
    { x: 0.34, y: 0.24, w: 0.66, h: 0.76 }, { x: 0.34, y: 0.24, w: 0.4, h: 0.48 },
    { x: 0, y: 0, w: 1, h: 1 }], 'region from the fields');
  equal(await p.evaluate(async () => {
    const { chestRules } = await import('/pages/overlays/overlays/chest/state.js');
    return ['0', '250', '', 'abc', '37.5', '-4'].map((t) => chestRules.sensitivity(t));
  }), [0, 1, 0.5, 0.5, 0.375, 0], 'sensitivity');
  const rounded = (r) => Object.fromEntries(Object.entries(r).map(([k, v]) => [k, Math.round(v * 1e4) / 1e4]));
  equal((await p.evaluate(async () => {
    const { chestRules } = await import('/pages/overlays/overlays/chest/state.js');
    return [chestRules.clampRegion({ x: 1.5, y: -1, w: 0, h: NaN }), chestRules.clampRegion({ x: 0.9, y: 0.5, w: 0.5, h: 0.6 })];
  })).map(rounded), [{ x: 0.98, y: 0, w: 0.02, h: 0.02 }, { x: 0.9, y: 0.5, w: 0.1, h: 0.5 }], 'clamped regions');
  equal(await p.evaluate(async () => {
    const { chestRules } = await import('/pages/overlays/overlays/chest/state.js');
    return [chestRules.readableName('<font color="#ff0">Game Capture</font>'),
      chestRules.readableName('\u{1F3AE}   <b>Arena</b>&NBSP;&amp;&#39;Cam&quot; &lt;1&gt;'),
      chestRules.readableName('<span></span>   '), chestRules.readableName('  Game\n\t  Capture ')];
  }), ['Game Capture', 'Arena &\'Cam" <1>', 'Game Capture', 'Game Capture'], 'readable source names');
  // Dragging past the edges stops there; a corner keeps at least 2 %.
  equal((await p.evaluate(async () => {
    const { chestRules } = await import('/pages/overlays/overlays/chest/state.js');
    const r0 = { x: 0.34, y: 0.24, w: 0.4, h: 0.48 };
    const at = { x: 0.5, y: 0.5 };
    return [chestRules.dragRegion('move', at, { x: 1.5, y: -2 }, r0), chestRules.dragRegion('se', at, { x: 0.1, y: 0.1 }, r0),
      chestRules.dragRegion('nw', at, { x: 0, y: 0 }, r0), chestRules.dragRegion('nw', at, { x: 0.9, y: 0.9 }, r0),
      chestRules.dragRegion('ne', at, { x: 2, y: 0.1 }, r0)];
  })).map(rounded), [{ x: 0.6, y: 0, w: 0.4, h: 0.48 }, { x: 0.34, y: 0.24, w: 0.02, h: 0.02 }, { x: 0, y: 0, w: 0.74, h: 0.72 },
    { x: 0.72, y: 0.7, w: 0.02, h: 0.02 }, { x: 0.34, y: 0.1, w: 0.66, h: 0.62 }], 'drag steps');

  equal(await fields(p), ['34', '24', '40', '48'], 'the recommended area at start');
  equal(await d.text('#ov-chest-empty'), 'Your OBS frame will appear here.', 'empty picker');
  await p.fill('#ov-chest-source', '  <font color="#ff0">Game Capture</font> ');
  await p.click('#ov-chest-load');
  await d.until(async () => (await p.locator('#ov-chest-frame').isVisible()), 'snapshot shown');
  equal((await d.calls('chest_auto_preview'))[0].args, { source: '<font color="#ff0">Game Capture</font>' }, 'trimmed source');
  equal(await p.inputValue('#ov-chest-source'), 'Game Capture', 'the plain name written back');
  equal(await p.getAttribute('#ov-chest-frame', 'src'), kSnapshot, 'the snapshot');
  equal(await d.text('#ov-chest-badge'), 'SETUP SNAPSHOT', 'badge');
  equal(await d.text('#ov-chest-picker-status'), 'Setup snapshot loaded. The chest-opening area was selected automatically.',
    'snapshot status');
  check((await d.toasts()).includes('OBS frame loaded - chest-opening area selected automatically'), 'load toast');

  // Drag the box by its middle to the far right: it stops at the edge; then the se corner up-left: 2 % at least.
  const box = await p.locator('#ov-chest-box').boundingBox();
  const pick = await p.locator('#ov-chest-picker').boundingBox();
  await p.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await p.mouse.down();
  equal(await d.text('#ov-chest-picker-status'), 'Move the watch area, then release.', 'moving');
  await p.mouse.move(pick.x + pick.width * 2, box.y + box.height / 2, { steps: 4 });
  await p.mouse.up();
  equal(await fields(p), ['60', '24', '40', '48'], 'stopped at the right edge');
  equal(await d.text('#ov-chest-picker-status'), 'Watch area ready. Start automatic watch when OBS is showing the game.', 'released');
  const moved = await p.locator('#ov-chest-box').boundingBox();
  await p.mouse.move(moved.x + moved.width - 2, moved.y + moved.height - 2);
  await p.mouse.down();
  equal(await d.text('#ov-chest-picker-status'), 'Resize the watch area, then release.', 'resizing');
  await p.mouse.move(pick.x - 50, pick.y - 50, { steps: 4 });
  await p.mouse.up();
  equal(await fields(p), ['60', '24', '2', '2'], 'a corner keeps 2 %');

  // A customised area survives a new load; typed fields are clamped when sent.
  await p.click('#ov-chest-load');
  await d.until(async () => (await d.calls('chest_auto_preview')).length === 2, 'second load');
  await d.settle();
  equal(await fields(p), ['60', '24', '2', '2'], 'a load keeps a customised area');
  for (const [id, v] of [['x', '99'], ['y', '99'], ['w', '1'], ['h', '50']]) await p.fill(`#ov-chest-${id}`, v);
  await p.fill('#ov-chest-sensitivity', '250');
  await p.click('#ov-chest-start');
  await d.until(async () => (await d.calls('chest_auto_start')).length === 1, 'start');
  equal((await d.calls('chest_auto_start'))[0].args, { source: 'Game Capture', region: { x: 0.98, y: 0.98, w: 0.02, h: 0.02 },
    sensitivity: 1 }, 'start arguments');
  equal((await d.calls('chest_auto_preview')).length, 2, 'no new snapshot for the loaded source');
  await d.until(async () => (await d.text('#ov-chest-pill')) === 'watching', 'watching');
  check((await d.toasts()).includes('Automatic chest watch started locally'), 'start toast');
  await p.click('#ov-chest-auto-area');
  equal(await fields(p), ['34', '24', '40', '48'], 'automatic area restored');
  equal(await d.text('#ov-chest-picker-status'), 'Automatic chest-opening area restored. Fine-tuning remains available below.',
    'restored status');

  // Another source: the snapshot goes; the next start loads the new source quietly first.
  await p.fill('#ov-chest-source', 'Display Capture');
  equal(await d.text('#ov-chest-picker-status'), 'Source changed - load a new OBS frame before starting the watch.', 'source changed');
  check(!(await p.locator('#ov-chest-frame').isVisible()), 'the snapshot is unloaded');
  await p.evaluate(() => { window.__mock.answers.chest_auto_preview = { ok: { imageData: 'data:image/png;base64,AAAA', source: 'Display Capture' } }; });
  await d.emit('chest-auto-status', { ...kOff, message: 'Automatic watch is off.' });
  await p.fill('#ov-chest-sensitivity', '');
  const toastsBefore = (await d.toasts()).length;
  await p.click('#ov-chest-start');
  await d.until(async () => (await d.calls('chest_auto_start')).length === 2, 'second start');
  equal((await d.calls('chest_auto_preview')).at(-1).args, { source: 'Display Capture' }, 'quiet load of the new source');
  equal((await d.calls('chest_auto_start'))[1].args.sensitivity, 0.5, 'an empty sensitivity sends 0.5');
  check(!(await d.toasts()).slice(toastsBefore).some((t) => t.startsWith('OBS frame loaded')), 'the quiet load toasts nothing');
  await d.done();
});

section('status mirrored from the back end; failures; live frames one at a time and never backwards', async () => {
  const d = await open({ answers: { ...kAnswers, chest_auto_status: { ok: kWatching } }, clock: true });
  const p = d.page;
  await d.until(async () => (await d.text('#ov-chest-pill')) === 'watching', 'status at start');
  equal(await d.text('#ov-chest-detail'),
    'Watching the automatic chest-opening area. Waiting for the next opening cue... · cue 3%', 'detail with the cue');
  check(await p.locator('#ov-chest-start').isDisabled() && !(await p.locator('#ov-chest-stop').isDisabled()), 'buttons while watching');
  await d.emit('chest-auto-status', { ...kWatching, score: 0.5, detections: 2, message: '' });
  equal(await d.text('#ov-chest-detail'), 'watching locally · cue 50% · 2 counted', 'fallback text and counts');
  await d.emit('chest-auto-status', { ...kOff, active: false, error: 'connection refused',
    message: 'Waiting for OBS source frames. Check the source name and OBS WebSocket.' });
  equal([await d.text('#ov-chest-pill'), await d.text('#ov-chest-detail')],
    ['needs attention', 'Waiting for OBS source frames. Check the source name and OBS WebSocket.'], 'a watch in trouble');
  await d.emit('chest-auto-status', { ...kOff, message: '', detections: 0 });
  equal([await d.text('#ov-chest-pill'), await d.text('#ov-chest-detail')], ['off', 'manual controls remain available'], 'off');

  // A refused start: needs attention with the fixed sentence, the back end's text in the toast.
  await p.evaluate(() => { window.__mock.answers.chest_auto_start = { err: 'Automatic watch could not use OBS source: OBS source \'x\' was not found. No likely video sources were found in OBS.' }; });
  await p.fill('#ov-chest-source', 'x');
  await p.click('#ov-chest-start');
  await d.until(async () => (await d.text('#ov-chest-pill')) === 'needs attention', 'refused start');
  equal(await d.text('#ov-chest-detail'), 'Automatic watch could not start.', 'refused start detail');
  await d.until(async () => (await d.toasts()).some((t) => t.startsWith('Chest auto-watch error: Automatic watch could not use')), 'toast');

  // A refused preview ends the start before it is sent.
  await p.evaluate(() => { window.__mock.answers.chest_auto_preview = { err: 'Enter the OBS source name to preview (for example, Game Capture).' }; });
  await p.fill('#ov-chest-source', '');
  const starts = (await d.calls('chest_auto_start')).length;
  await p.click('#ov-chest-start');
  await d.until(async () => (await d.text('#ov-chest-picker-status')).startsWith('Could not load an OBS frame: '), 'preview refusal');
  equal(await d.text('#ov-chest-picker-status'),
    'Could not load an OBS frame: Enter the OBS source name to preview (for example, Game Capture).', 'refusal text');
  equal((await d.calls('chest_auto_start')).length, starts, 'no start without a frame');
  await p.click('#ov-chest-load');
  await d.until(async () => (await d.toasts()).includes('Chest picker error: Enter the OBS source name to preview (for example, Game Capture).'),
    'picker error toast');

  // Live frames: loaded and watching. A hung request holds every tick until the bounded call gives up at 5 s.
  await p.evaluate(([shot]) => {
    window.__mock.answers.chest_auto_preview = { ok: { imageData: shot, source: 'Game Capture' } };
    window.__mock.answers.chest_auto_frame = { hang: true };
  }, [kSnapshot]);
  await p.fill('#ov-chest-source', 'Game Capture');
  await p.click('#ov-chest-load');
  await d.until(async () => (await p.locator('#ov-chest-frame').isVisible()), 'loaded');
  await d.emit('chest-auto-status', kWatching);
  equal(await d.text('#ov-chest-badge'), 'LIVE OBS · ~0.6s', 'live badge');
  await p.clock.runFor(3000);
  equal((await d.calls('chest_auto_frame')).length, 1, 'one outstanding request over five ticks');
  const fresh = picture([200, 200, 0]);
  await p.evaluate(([shot]) => { window.__mock.answers.chest_auto_frame = { ok: { active: true, imageData: shot,
    capturedAt: new Date(2026, 0, 2, 9, 5, 7).getTime(), source: 'Game Capture', width: 480, height: 270 } }; }, [fresh]);
  await p.clock.runFor(2700);
  await d.settle();
  check((await d.calls('chest_auto_frame')).length >= 2, 'polling again after the bounded call gave up');
  await d.until(async () => (await p.getAttribute('#ov-chest-frame', 'src')) === fresh, 'the newer frame shown');
  equal(await d.text('#ov-chest-picker-status'), 'Live OBS preview · last sample 9:05:07. Watching the chest-opening area.',
    'live status with the local time');
  await p.evaluate(() => { window.__mock.answers.chest_auto_frame = { ok: { active: true, imageData: 'data:image/png;base64,AAAA',
    capturedAt: new Date(2026, 0, 2, 9, 5, 6).getTime() } }; });
  await p.clock.runFor(1300);
  await d.settle();
  equal(await p.getAttribute('#ov-chest-frame', 'src'), fresh, 'an older frame never replaces a newer one');

  // Stop: the watch's own events overtake the answer, which then puts back nothing older; polling ends.
  const stopping = { ...kWatching, active: false, message: 'Stopping automatic watch...' };
  await p.evaluate(([a, b]) => { window.__mock.answers.chest_auto_stop = { events: [['chest-auto-status', a],
    ['chest-auto-status', b]], ok: a }; }, [stopping, { ...kOff, detections: 1 }]);
  await p.click('#ov-chest-stop');
  await d.until(async () => (await d.toasts()).includes('Automatic chest watch stopped'), 'stop answered');
  equal([await d.text('#ov-chest-pill'), await d.text('#ov-chest-detail')], ['off', 'Automatic watch is off. · 1 counted'],
    'the newest status stays');
  equal(await d.text('#ov-chest-badge'), 'SETUP SNAPSHOT', 'snapshot badge');
  const polled = (await d.calls('chest_auto_frame')).length;
  await p.clock.runFor(3000);
  await d.settle();
  equal((await d.calls('chest_auto_frame')).length, polled, 'no polling once stopped');
  equal(await d.text('#ov-chest-picker-status'),
    'Setup snapshot. The automatic chest-opening area is selected; start the watch to keep this preview live.', 'snapshot note');
  await keyboardCheck(p, '#chest-tracker');
  await d.done();
});

section('hidden: the live preview fetches no frame while the dashboard is hidden and the newest at once when shown', async () => {
  const frame = (shot, minute) => ({ ok: { active: true, imageData: shot, capturedAt: new Date(2026, 0, 2, 9, minute, 0).getTime(),
    source: 'Game Capture', width: 480, height: 270 } });
  const [older, newer] = [picture([200, 200, 0]), picture([0, 120, 200])];
  const d = await open({ answers: { ...kAnswers, chest_auto_status: { ok: kWatching }, chest_auto_frame: frame(older, 1) }, clock: true });
  const p = d.page;
  await d.until(async () => (await d.text('#ov-chest-pill')) === 'watching', 'watching at start');
  await p.fill('#ov-chest-source', 'Game Capture');
  await p.click('#ov-chest-load');
  await d.until(async () => (await p.getAttribute('#ov-chest-frame', 'src')) === older, 'the live frame shown');
  // From here the page's timers run only as far as the test moves its clock.
  await p.clock.pauseAt(await p.evaluate(() => Date.now() + 1000));
  const fetched = async () => (await d.calls('chest_auto_frame')).length;
  let seen = await fetched();
  await p.clock.runFor(1200);
  await d.until(async () => (await fetched()) >= seen + 2, 'a frame every 0.6 s while shown');
  await setHidden(p, true);
  seen = await fetched();
  await p.evaluate((a) => { window.__mock.answers.chest_auto_frame = a; }, frame(newer, 2));
  await p.clock.runFor(6000);
  // The watch's status goes on being mirrored; it starts no preview while hidden.
  await p.evaluate((status) => window.__mock.emit('chest-auto-status', status), { ...kWatching, score: 0.2 });
  await p.clock.runFor(3000);
  equal(await d.text('#ov-chest-detail'), 'Watching the automatic chest-opening area. Waiting for the next opening cue... · cue 20%',
    'the status mirrored');
  equal(await fetched(), seen, 'no frame fetched while hidden');
  equal(await p.getAttribute('#ov-chest-frame', 'src'), older, 'the picture left as it was');
  await setHidden(p, false);
  await d.until(async () => (await p.getAttribute('#ov-chest-frame', 'src')) === newer, 'the newest frame at once when shown');
  equal(await fetched(), seen + 1, 'one request for it');
  await p.clock.runFor(600);
  await d.until(async () => (await fetched()) === seen + 2, 'and a frame every 0.6 s again');
  await p.clock.resume();  // a page closed with its clock paused takes the browser with it
  await d.done();
});

section('layout of the cards in their states at 1280x800 and 800x600', async () => {
  const loaded = async (d) => {
    await d.page.fill('#ov-chest-source', 'Game Capture');
    await d.page.click('#ov-chest-load');
    await d.until(async () => (await d.page.locator('#ov-chest-frame').isVisible()), 'snapshot');
    await d.page.evaluate(() => document.getElementById('chest-tracker').scrollIntoView());
  };
  await cardShots(open, artefacts, {
    data: { answers: kAnswers, after: loaded },
    watching: { answers: { ...kAnswers, chest_auto_status: { ok: { ...kWatching, detections: 3, score: 0.42 } },
      chest_auto_frame: { ok: { active: true, imageData: picture([180, 140, 40]), capturedAt: Date.now(), source: 'Game Capture' } } },
    after: loaded },
    error: { answers: { ...kAnswers, get_overlay_config: { err: 'read overlays/chest-counter.json: permission denied' },
      chest_auto_status: { ok: { ...kOff, error: 'connection refused',
        message: 'Waiting for OBS source frames. Check the source name and OBS WebSocket.' } },
      chest_auto_preview: { err: 'OBS source \'Game Capture\' was not found. No likely video sources were found in OBS.' } },
    after: async (d) => { await d.page.click('#ov-chest-load'); await d.settle(); } },
  }, [['overlays', '#chest-tracker']]);
});

await runSections(sections, allCalls, binaryDir, async () => {
  await context.close();
  server.close();
}, [context]);
