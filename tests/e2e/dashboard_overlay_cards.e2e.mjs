// The stream overlays card (counter, sponsor banner, goal bars, recent-event labels) and the overlays page's sub-list
// in Chromium on a scripted bridge: what each block sends for what the streamer did, partial saves that never carry
// what the back end owns, the counter hotkeys, and the "not loaded" state. Screenshots with data and in the error
// state are kept.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { check, equal, fail, kStuckMs } from './lib/check.mjs';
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
// Waits for the page's own answer handlers (a status line, a toast): they run a moment after the call is seen.
async function settles(read, want, what) {
  for (const end = Date.now() + kStuckMs; Date.now() < end; await new Promise((r) => setTimeout(r, 25))) {
    if (await read()) return;
  }
  fail(`${what}: ${want}`);
}
const allCalls = [];
const sections = [];
const section = (name, fn) => sections.push({ name, fn });
const open = (opts) => openCards(context, url, allCalls, { tab: 'overlays', ...opts });

const kConfigs = {
  counter: { title: 'Deaths', streamLabel: 'Today', allLabel: 'Ever', streamColor: '#112233', totalColor: '#445566',
    logo: '/imported/overlay-assets/skull.png', stream: 4, alltime: 91 },
  banner: { brand: { name: 'Acme', sub: 'fast gear', logo: '' },
    items: [{ name: 'Acme Mice', tag: 'click', accent: '#ff0000', glow: '#ff8888', logo: '' },
      { name: 'Hydra', tag: 'drink', accent: '#00ff00', glow: '#88ff88', logo: '/imported/overlay-assets/h.png' }] },
  goals: { goals: [{ type: 'bits', label: 'Bit Goal', target: 1000, start: 10, accent: '#00d4ff' }] },
  labels: { items: [{ type: 'latest_sub' }, { type: 'latest_tip' }], accent: '#ffb648' },
};
const configAnswers = (configs) => ({ arg: 'name', per: { ...Object.fromEntries(Object.entries(configs)
  .map(([k, v]) => [k, { ok: v }])), '*': { ok: {} } } });
const kAnswers = {
  overlay_url: { ok: 'http://127.0.0.1:4747/overlay/x.html' },
  get_overlay_config: configAnswers(kConfigs),
  set_overlay_config: { ok: null },
  import_overlay_asset: { ok: '/imported/overlay-assets/logo.png' },
  counter_bump: { ok: { stream: 5, alltime: 92 } },
  counter_reset: { ok: { stream: 0, alltime: 92 } },
  set_counter_hotkey: { ok: null },
  open_external: { ok: null },
  get_giveaway: { ok: { open: false, keyword: '!enter', prize: '' } },
};
const saves = async (d, name) => (await d.calls('set_overlay_config')).filter((c) => c.args.name === name)
  .map((c) => c.args.config);

section('counter: load, look without counts, typed pushes wait 300 ms, counts, logo', async () => {
  const d = await open({ answers: kAnswers, clock: true });
  const p = d.page;
  await d.until(async () => (await p.inputValue('#ov-c-title')) === 'Deaths', 'counter loaded');
  equal([await p.inputValue('#ov-c-stream-label'), await p.inputValue('#ov-c-all-label'),
    await p.inputValue('#ov-c-stream-color'), await p.inputValue('#ov-c-total-color')],
  ['Today', 'Ever', '#112233', '#445566'], 'counter fields');
  equal([await d.text('#ov-c-stream'), await d.text('#ov-c-alltime'), await d.text('#ov-c-logo')],
    ['4', '91', 'Logo set ✓'], 'counts and logo from the stored record');
  const look = { title: 'Deaths', streamLabel: 'Today', allLabel: 'Ever', streamColor: '#112233',
    totalColor: '#445566', logo: '/imported/overlay-assets/skull.png' };

  await p.click('#ov-c-save');
  await d.until(async () => (await saves(d, 'counter')).length === 1, 'Save look');
  equal(await saves(d, 'counter'), [look], 'the look carries no counts');
  await settles(async () => (await d.text('#ov-c-status')) === 'saved — live in OBS', 'saved — live in OBS', 'save status');
  await settles(async () => (await d.toasts()).includes('Counter look saved'), 'Counter look saved', 'save toast');

  // Three keystrokes, one push, 300 ms after the last.
  await p.clock.pauseAt(Date.now() + 1000);
  await p.focus('#ov-c-title');
  await p.keyboard.press('End');
  await p.locator('#ov-c-title').pressSequentially('abc');
  await p.clock.runFor(299);
  equal((await saves(d, 'counter')).length, 1, 'no push before 300 ms');
  await p.clock.runFor(2);
  await p.clock.resume();
  await d.until(async () => (await saves(d, 'counter')).length === 2, 'the typed push');
  equal((await saves(d, 'counter'))[1], { ...look, title: 'Deathsabc' }, 'typed push');
  await d.until(async () => (await d.text('#ov-c-status')) === 'live in OBS ✓', 'live status');

  for (const [button, cmd, args] of [['#ov-c-plus', 'counter_bump', { delta: 1 }],
    ['#ov-c-minus', 'counter_bump', { delta: -1 }], ['#ov-c-reset-stream', 'counter_reset', { scope: 'stream' }],
    ['#ov-c-reset-all', 'counter_reset', { scope: 'all' }]]) {
    const before = (await d.calls(cmd)).length;
    await p.click(button);
    await d.until(async () => (await d.calls(cmd)).length === before + 1, cmd);
    equal((await d.calls(cmd)).at(-1).args, args, `${button} sends`);
  }
  equal(await d.text('#ov-c-stream'), '0', 'the answer\'s counts are shown');
  await d.emit('counter', { stream: 12, alltime: 99 });
  equal([await d.text('#ov-c-stream'), await d.text('#ov-c-alltime')], ['12', '99'], 'the counter event');

  await p.click('#ov-c-logo');
  await d.until(async () => (await saves(d, 'counter')).length === 3, 'logo push');
  equal((await saves(d, 'counter'))[2].logo, '/imported/overlay-assets/logo.png', 'the picked logo is pushed');
  await d.done();
});

// A pushed look is "live in OBS" only while an overlay is open there: with the hub counting none, it is saved.
section('a look pushed with no overlay open in OBS', async () => {
  const d = await open({ answers: kAnswers, hub: (route) => route.fulfill({ status: 200, contentType: 'application/json',
    body: route.request().url().endsWith('/hub-status') ? JSON.stringify({ ok: true, clients: 0 }) : '{}' }) });
  const p = d.page;
  await d.until(async () => (await p.inputValue('#ov-c-title')) === 'Deaths', 'counter loaded');
  await p.locator('#ov-c-title').pressSequentially('x');
  await d.until(async () => (await d.text('#ov-c-status')) === 'saved — no overlay is open in OBS yet', 'saved, not live');
  await d.done();
});

section('counter hotkeys: capture, storage, registration, errors, start', async () => {
  const d = await open({ answers: kAnswers });
  const p = d.page;
  await d.settle();
  equal((await d.calls('set_counter_hotkey')).length, 0, 'nothing registered without stored combos');
  await p.click('#ov-c-hk-plus');
  await settles(async () => (await d.text('#ov-c-hk-plus')) === '+1: press keys…', '+1: press keys…', 'capturing');
  await p.keyboard.down('Control');
  await p.keyboard.up('Control');
  await settles(async () => (await d.text('#ov-c-hk-plus')) === '+1: press keys…', '+1: press keys…', 'a modifier alone keeps waiting');
  await p.keyboard.press('Escape');
  await settles(async () => (await d.text('#ov-c-hk-plus')) === '+1: not set', '+1: not set', 'Escape restores the button');
  equal((await d.calls('set_counter_hotkey')).length, 0, 'Escape registers nothing');

  await p.click('#ov-c-hk-plus');
  await p.keyboard.press('Shift+Digit9');
  await d.until(async () => (await d.calls('set_counter_hotkey')).length === 1, 'registration');
  await settles(async () => (await d.text('#ov-c-hk-plus')) === '+1: Shift+(', '+1: Shift+(', 'the readable combo');
  equal((await d.calls('set_counter_hotkey'))[0].args, { plus: 'Shift+Digit9', minus: null }, 'registered combos');
  equal(await p.evaluate(() => localStorage.getItem('gc.ov.hk.plus')), 'Shift+Digit9', 'stored combo');
  await d.until(async () => (await d.toasts()).includes('Counter hotkeys active'), 'toast');
  await d.done();

  const again = await open({ answers: { ...kAnswers, set_counter_hotkey: { err: 'Ctrl+Shift+F9 is taken' } },
    storage: { 'gc.ov.hk.minus': 'Control+Minus' } });
  await again.until(async () => (await again.calls('set_counter_hotkey')).length === 1, 'registered at start');
  equal((await again.calls('set_counter_hotkey'))[0].args, { plus: null, minus: 'Control+Minus' }, 'stored combos');
  await settles(async () => (await again.text('#ov-c-hk-minus')) === '−1: Ctrl+-', '−1: Ctrl+-', 'stored combo shown');
  await again.until(async () => (await again.toasts()).includes('Hotkey error: Ctrl+Shift+F9 is taken'), 'error toast');
  await again.done();
});

section('sponsor banner: items, blank names, the last item, accents and logos', async () => {
  const d = await open({ answers: kAnswers });
  const p = d.page;
  await d.until(async () => (await p.locator('#ov-b-items .banner-row').count()) === 2, 'banner items');
  equal(await p.inputValue('#ov-b-name'), 'Acme', 'brand');
  equal(await d.texts('#ov-b-items .banner-row button:first-of-type'), ['logo…', 'logo ✓'], 'item logos');
  const row = (i) => p.locator('#ov-b-items .banner-row').nth(i);
  await row(0).locator('input[type="color"]').fill('#123456');
  await p.click('#ov-b-add');
  await row(2).locator('input').first().fill('  ');
  await p.click('#ov-b-save');
  await d.until(async () => (await saves(d, 'banner')).length === 1, 'Save banner');
  const [sent] = await saves(d, 'banner');
  equal(sent.brand, { name: 'Acme', sub: 'fast gear', logo: '' }, 'brand sent');
  equal(sent.items.map((it) => [it.name, it.accent, it.glow]), [['Acme Mice', '#123456', '#123456'],
    ['Hydra', '#00ff00', '#88ff88']], 'a blank name is left out; an accent sets the glow too');
  await settles(async () => (await d.text('#ov-b-status')) === 'saved — 2 items, live in OBS', 'saved — 2 items, live in OBS', 'status');

  for (let i = 2; i >= 0; i--) await row(i).locator('button[aria-label^="Remove"]').click();
  equal(await p.locator('#ov-b-items .banner-row').count(), 1, 'removing the last item leaves a blank one');
  equal(await row(0).locator('input').first().inputValue(), '', 'the blank item');
  await p.click('#ov-b-save');
  await d.until(async () => (await saves(d, 'banner')).length === 2, 'second save');
  equal((await saves(d, 'banner'))[1].items, [], 'only blank names: no items');
  await settles(async () => (await d.text('#ov-b-status')) === 'saved — 0 items, live in OBS', 'saved — 0 items, live in OBS', 'zero items');

  await p.click('#ov-b-add');
  await row(1).locator('button', { hasText: 'logo…' }).click();
  await d.until(async () => (await row(1).locator('button').first().textContent()) === 'logo ✓', 'item logo set');
  await p.click('#ov-b-logo');
  await d.until(async () => (await d.text('#ov-b-logo')) === 'Logo set ✓', 'brand logo set');
  equal((await saves(d, 'banner')).length, 2, 'a brand logo is not pushed before Save');
  await row(1).locator('input').first().fill('New');
  await p.click('#ov-b-save');
  await d.until(async () => (await saves(d, 'banner')).length === 3, 'third save');
  const third = (await saves(d, 'banner'))[2];
  equal([third.brand.logo, third.items], ['/imported/overlay-assets/logo.png', [{ name: 'New', tag: '',
    accent: '#5b9dff', glow: '#8fc0ff', logo: '/imported/overlay-assets/logo.png' }]], 'added item with its logo');
  await d.done();
});

section('goal bars and labels: number rules, defaults, ticks, resets send only resetAt', async () => {
  const d = await open({ answers: kAnswers });
  const p = d.page;
  await d.until(async () => (await p.locator('#ov-g-rows .goal-row').count()) === 1, 'goals loaded');
  await p.click('#ov-g-add');
  const goal = (i) => p.locator('#ov-g-rows .goal-row').nth(i);
  await goal(0).locator('input[type="number"]').first().fill('0');
  await goal(1).locator('input[type="number"]').nth(1).fill('');
  await p.click('#ov-g-save');
  await d.until(async () => (await saves(d, 'goals')).length === 1, 'Save goals');
  equal((await saves(d, 'goals'))[0], { goals: [
    { type: 'bits', label: 'Bit Goal', target: 1, start: 10, accent: '#00d4ff' },
    { type: 'subscription', label: 'Sub Goal', target: 50, start: 0, accent: '#8b5cf6' }] }, 'goals sent');
  await settles(async () => (await d.text('#ov-g-status')) === 'saved — 2 goals, live in OBS', 'saved — 2 goals, live in OBS', 'goal status');
  await p.click('#ov-g-reset');
  await d.until(async () => (await saves(d, 'goals')).length === 2, 'reset');
  const reset = (await saves(d, 'goals'))[1];
  equal(Object.keys(reset), ['resetAt'], 'a reset sends resetAt alone');
  // The page's clock (an earlier section paused and moved it) stands within seconds of this one.
  check(Math.abs(reset.resetAt - Date.now()) < 60000, `resetAt is now in ms: ${reset.resetAt}`);
  await settles(async () => (await d.text('#ov-g-status')) === 'session counts reset to start values', 'session counts reset to start values', 'reset status');

  const ticks = async () => p.evaluate(() => ['latest_follow', 'latest_sub', 'top_gifter', 'latest_tip']
    .map((t) => document.getElementById(`ov-l-${t}`).checked));
  equal(await ticks(), [false, true, false, true], 'stored items tick their boxes');
  await p.check('#ov-l-latest_follow');
  await p.click('#ov-l-save');
  await d.until(async () => (await saves(d, 'labels')).length === 1, 'Save labels');
  equal((await saves(d, 'labels'))[0], { items: [{ type: 'latest_follow' }, { type: 'latest_sub' },
    { type: 'latest_tip' }], accent: '#ffb648' }, 'labels in page order');
  await settles(async () => (await d.text('#ov-l-status')) === 'saved — 3 labels, live in OBS', 'saved — 3 labels, live in OBS', 'labels status');
  await p.click('#ov-l-reset');
  await d.until(async () => (await saves(d, 'labels')).length === 2, 'labels reset');
  equal(Object.keys((await saves(d, 'labels'))[1]), ['resetAt'], 'labels reset sends resetAt alone');
  await d.done();

  for (const [stored, expected, what] of [[{ items: [] }, [false, false, false, false], 'an empty list ticks none'],
    [{}, [true, true, true, true], 'no items key keeps every box ticked']]) {
    const e = await open({ answers: { ...kAnswers, get_overlay_config: configAnswers({ labels: stored }) } });
    await e.until(async () => !(await e.page.locator('#ov-l-save').isDisabled()), 'loaded');
    equal(await e.page.evaluate(() => ['latest_follow', 'latest_sub', 'top_gifter', 'latest_tip']
      .map((t) => document.getElementById(`ov-l-${t}`).checked)), expected, what);
    equal(await e.page.locator('#ov-g-rows .goal-row input').first().inputValue(), 'Follower Goal',
      'no stored goals: the first follower goal');
    await e.done();
  }
});

section('a failed load: not loaded, saves off until a retry succeeds; a refused save shows its text', async () => {
  const d = await open({ answers: { ...kAnswers, get_overlay_config: { err: 'read overlays/goals.json: denied' } }, clock: true });
  const p = d.page;
  await d.until(async () => (await p.locator('#card-overlays .load-failed').isVisible()), 'not loaded');
  for (const id of ['ov-c-save', 'ov-b-save', 'ov-g-save', 'ov-l-save']) check(await p.locator(`#${id}`).isDisabled(), `${id} disabled`);
  // The typing's 300 ms wait runs out on the page's clock: a push it would make is in the call log by then.
  await p.clock.pauseAt(Date.now() + 1000);
  await p.fill('#ov-c-title', 'x');
  await p.clock.runFor(1000);
  equal(await saves(d, 'counter'), [], 'typing pushes nothing before a load');
  await p.clock.resume();
  await p.evaluate(() => { window.__mock.answers.get_overlay_config = { ok: {} }; });
  await p.click('#card-overlays .load-failed button');
  await d.until(async () => !(await p.locator('#ov-g-save').isDisabled()), 'saves on after the retry');
  await p.evaluate(() => { window.__mock.answers.set_overlay_config = { err: 'write overlays/goals.json: disk full' }; });
  await p.click('#ov-g-save');
  await d.until(async () => (await d.text('#ov-g-status')) === 'write overlays/goals.json: disk full', 'refusal shown');
  await d.done();
});

section('sub-list: a chip per card shows it alone; All and every visit show all', async () => {
  const d = await open({ answers: kAnswers });
  const p = d.page;
  await d.settle();
  equal(await d.texts('#ov-sublist .chip'), ['All', 'Stream overlays', 'Scene screens', 'Loading / BRB screen',
    'Arcade Showcase', 'Subathon timer', 'Tournament tracker', 'Tournament standings', 'Valorant RR overlay', 'Drop plan',
    'Points leaderboard', 'Social bar', 'Webcam frame', 'Source labels', 'Now playing', 'Uptime & clock', 'Giveaways'], 'chips');
  await p.click('#ov-sublist .chip:has-text("Giveaways")');
  check(!(await p.locator('#card-overlays').isVisible()) && await p.locator('#card-giveaway').isVisible(),
    'only the chosen card shows');
  equal(await p.locator('#ov-sublist .chip[aria-pressed="true"]').textContent(), 'Giveaways', 'the pressed chip');
  await p.click('.rnav[data-tab="home"]');
  check(!(await p.locator('#ov-sublist').isVisible()), 'the sub-list belongs to the overlays page');
  await p.click('.rnav[data-tab="overlays"]');
  check(await p.locator('#card-overlays').isVisible() && await p.locator('#card-giveaway').isVisible(),
    'a visit shows every card again');
  equal(await p.locator('#ov-sublist .chip[aria-pressed="true"]').textContent(), 'All', 'All pressed');
  equal(await p.locator('#ov-sublist').count(), 1, 'built once');
  await keyboardCheck(p, '#card-overlays');
  await d.done();
});

section('layout of the cards in their states at 1280x800 and 800x600', async () => {
  await cardShots(open, artefacts, {
    data: { answers: kAnswers },
    error: { answers: { ...kAnswers, get_overlay_config: { err: 'read overlays/counter.json: permission denied' } } },
  }, [['overlays', '#card-overlays']]);
});

await runSections(sections, allCalls, binaryDir, async () => {
  await context.close();
  server.close();
}, [context]);
