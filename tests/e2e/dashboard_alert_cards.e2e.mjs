// The starter packs and the alert list with its editor (alerts page) in Chromium on a scripted bridge: the six
// alerts a pack writes, the exact update object the editor saves for alerts of different shapes, the colour rules,
// per-tier variations, test firing and "Test all". Screenshots are kept.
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

// Three shapes: a video without a sound file, a picture without sound, a sound with odd stored colours and a font
// set by an importer; a disabled raid last.
const kAlerts = [
  { id: 'follow_1', event: 'follow', source_event: 'follow', enabled: true, message: '{name} followed',
    media: { kind: 'video', path: 'media/burst.webm', volume: 40 }, sound: null,
    style: { font: 'Anton', size: 40, color: '#FF00AA', color_secondary: '#22d3ff' },
    layout: { animation: 'shine', transition: 'slide', disposition: 'external-view', duration_ms: 3000 } },
  { id: 'bits_2', event: 'bits', platform: 'twitch', enabled: true, message: '{name} cheered {amount}',
    media: { kind: 'image', path: 'media/gem.png' }, sound: null, style: {}, layout: {},
    variations: [{ min: 1000, message: 'big one', sound: { path: 'sounds/boom.mp3', volume: 60 } }] },
  { id: 'subscription_3', event: 'subscription', source_event: 'sub', enabled: true, message: '',
    media: null, sound: { path: 'sounds/chime.mp3', volume: 70 },
    style: { font: 'Comic Importer', size: 28, color: '#abc', color_secondary: 'red' }, layout: { duration_ms: 4200 } },
  { id: 'follow_4', event: 'follow', enabled: true, message: 'again' },
  { id: 'raid_5', event: 'raid', enabled: false, message: 'raid' },
];
const kAnswers = {
  list_alerts: { ok: { alerts: kAlerts } },
  apply_starter_pack: { ok: null },
  preview_alert: { ok: null },
  fire_alert: { ok: null },
  update_alert: { ok: null },
  pick_alert_media: { arg: 'kind', per: { media: { ok: { kind: 'gif', path: 'media/party.gif' } },
    sound: { ok: { kind: 'sound', path: 'sounds/new horn.mp3' } } } },
  get_master_volume: { ok: 35 },
  set_master_volume: { ok: null },
  get_overlay_config: { ok: {} },
  donations_running: { ok: false },
};
// Every toast the page showed, kept after it fades.
const open = async (opts) => {
  const d = await openCards(context, url, allCalls, { tab: 'alerts', answers: kAnswers, ...opts });
  await d.page.evaluate(() => {
    window.__toasts = [];
    new MutationObserver((list) => {
      for (const m of list) for (const n of m.addedNodes) window.__toasts.push(n.textContent);
    }).observe(document.getElementById('toasts'), { childList: true });
  });
  d.toasts = () => d.page.evaluate(() => window.__toasts);
  return d;
};
const rows = (d) => d.until(async () => (await d.page.locator('.alert-row').count()) === kAlerts.length, 'alert rows');

section('starter packs: tiles, the six alerts a pack writes, the preview samples', async () => {
  const d = await open();
  const p = d.page;
  await rows(d);
  equal(await p.locator('#pack-picker .pack-tile b').allTextContents(),
    ['Neon Pop', 'Bold Hype', 'Minimal', 'Arcade', 'Battle Royale'], 'tiles in order');
  check(!(await p.locator('.pack-tile[data-pack="minimal"] .pack-line').evaluate((e) => e.classList.contains('pill'))),
    'no pill for a pack without a panel');
  const before = (await d.calls('list_alerts')).length;
  // The list holds imported alerts, not a pack's own: each pack asks first (yes here).
  const asked = [];
  p.on('dialog', (dlg) => { asked.push(dlg.message()); dlg.accept(); });
  for (const id of ['neon', 'minimal']) {
    await p.click(`#pack-${id}-use`);
    await d.until(async () => asked.length === (id === 'neon' ? 1 : 2), 'the question');
  }
  await d.until(async () => (await d.calls('apply_starter_pack')).length === 2, 'two applies');
  equal(asked, [`Replace your ${kAlerts.length} alerts with Neon Pop?`, `Replace your ${kAlerts.length} alerts with Minimal?`],
    'asked before replacing');
  const [neon, minimal] = (await d.calls('apply_starter_pack')).map((c) => c.args);
  equal(neon.pack, 'neon', 'pack id');
  equal(neon.alerts.map((a) => [a.id, a.event, a.tts.enabled]), [['follow_1', 'follow', false],
    ['subscription_2', 'subscription', false], ['gift_sub_3', 'gift_sub', false], ['bits_4', 'bits', true],
    ['raid_5', 'raid', false], ['tip_6', 'tip', true]], 'ids and read-out');
  equal(neon.alerts[0], { custom: null, enabled: true, event: 'follow', source_event: 'follow', id: 'follow_1',
    platform: 'twitch', media: null, sound: null, message: '{name} just followed!', tiers: [],
    layout: { animation: 'shine', disposition: 'external-view', duration_ms: 3000, horizontal_text_position: 0, text_delay: null,
      text_position: 0, theme: 'Compact', transition: 'fade' },
    style: { color: '#ff3df0', color_secondary: '#22d3ff', container_bg: '#1a0f2e', extra_color: '#ffffff', font: 'Russo One', size: 34 },
    tts: { enabled: false, voice: 'en-us', volume: 80 } }, 'a whole starter alert');
  equal(minimal.alerts.map((a) => [a.style.container_bg, a.layout.animation, a.style.font]).at(-1), ['#2ca865', '', 'Inter'],
    'no panel colour');
  await d.until(async () => (await d.calls('list_alerts')).length === before + 4, 'read before, and reloaded after, each apply');
  check((await d.toasts()).includes('"Neon Pop" alert pack applied'), 'applied toast');
  check((await d.feedLines()).includes('applied "Minimal" alert pack'), 'activity line');

  await p.click('#pack-arcade-preview');
  check((await d.toasts()).includes('Previewing "Arcade"'), 'preview toast');
  await d.until(async () => (await d.calls('preview_alert')).length === 3, 'three samples');
  const previews = (await d.calls('preview_alert')).map((c) => c.args);
  equal(previews.map((c) => [c.alert.event, c.alert.style.font, c.vars.amount ?? null]),
    [['follow', 'Bebas Neue', null], ['bits', 'Bebas Neue', 500], ['tip', 'Bebas Neue', 10]], 'sample order');
  await keyboardCheck(p, '#card-packs');
  await d.done();

  // A list that is one pack's own, unchanged, and an empty one are replaced without a question; an unreadable file asks.
  const neonOwn = neon.alerts;
  for (const [answer, want] of [[{ ok: { alerts: neonOwn } }, []], [{ ok: { alerts: [] } }, []],
    [{ err: 'no alerts imported yet — import a Botrix bid first', kind: 'not_found' }, []],
    [{ ok: { alerts: neonOwn.map((a, i) => (i === 5 ? { ...a, message: '{name} sent ${amount}' } : a)) } },
      ['Replace your 6 alerts with Arcade?']],
    [{ err: 'alerts.json is not an alert file — the file could not be read and is kept as it is' }, ['Replace your alerts with Arcade?']]]) {
    const e = await open({ answers: { ...kAnswers, list_alerts: answer } });
    const seen = [];
    e.page.on('dialog', (dlg) => { seen.push(dlg.message()); dlg.dismiss(); });
    const applies = (await e.calls('apply_starter_pack')).length;
    await e.page.click('#pack-arcade-use');
    await e.until(async () => seen.length > 0 || (await e.calls('apply_starter_pack')).length > applies, 'asked or applied');
    await e.settle();
    equal([seen, (await e.calls('apply_starter_pack')).length - applies], [want, want.length ? 0 : 1],
      `${JSON.stringify(answer).slice(0, 60)}: asked, and applied only without a question`);
    await e.done();
  }
});

section('editor: initial values, the exact update objects of three alerts, clearing media sends null', async () => {
  const d = await open();
  const p = d.page;
  await rows(d);
  equal(await p.locator('.alert-row .ae-name b').allTextContents(), ['follow', 'bits', 'subscription', 'follow', 'raid'], 'names');
  equal(await p.locator('.alert-row .ae-name small').allTextContents(), ['follow', 'twitch', 'sub', '', ''], 'second lines');
  check(await p.locator('.alert-row').nth(4).evaluate((e) => e.classList.contains('off')), 'disabled row dimmed');
  equal(await p.locator('.alert-row').nth(1).locator('img').getAttribute('src'), 'http://localhost:4747/imported/media/gem.png', 'thumb');
  equal(await p.locator('.alert-row').nth(0).locator('.ae-thumb').textContent(), '▶', 'video glyph');
  // An alert without media shows its event's icon of the page's sprite, not a dash.
  equal(await p.evaluate(() => [...document.querySelectorAll('.alert-row')].slice(2).map((r) => {
    const thumb = r.querySelector('.ae-thumb');
    return [thumb.textContent, thumb.querySelector('svg use')?.getAttribute('href'),
      document.querySelector(thumb.querySelector('svg use')?.getAttribute('href'))?.tagName];
  })), [['', '#i-ev-sub', 'symbol'], ['', '#i-ev-follow', 'symbol'], ['', '#i-ev-raid', 'symbol']], 'event icons');

  // A video without a sound file: the volume shows and lands on the video.
  await p.click('#ae-0-edit');
  equal([await p.inputValue('#ae-0-color'), await p.inputValue('#ae-0-vol'), await p.inputValue('#ae-0-font')],
    ['#ff00aa', '40', 'Anton'], 'video alert opens');
  await p.locator('#ae-0-vol').fill('55');
  await p.fill('#ae-0-msg', '{name} is here');
  await p.click('#ae-0-save');
  await d.until(async () => (await d.calls('update_alert')).length === 1, 'save 1');
  equal((await d.calls('update_alert'))[0].args, { id: 'follow_1', message: '{name} is here', volume: 55, enabled: true,
    style: { font: 'Anton', size: 40, color: '#ff00aa', color_secondary: '#22d3ff' },
    layout: { animation: 'shine', transition: 'slide', disposition: 'external-view', duration_ms: 3000 },
    variations: [], assets: { media: { kind: 'video', path: 'media/burst.webm', volume: 55 }, sound: null } }, 'video save');
  await d.until(async () => (await d.toasts()).includes('Saved “follow” alert'), 'saved toast');
  await rows(d);

  // A picture and no sound: no volume, null volume; clearing the media sends null; defaults fill the rest.
  await p.click('#ae-1-edit');
  check(!(await p.locator('#ae-1-vol').count()), 'no volume control');
  await p.click('#ae-1-media-clear');
  equal(await d.text('#ae-1-media-name'), 'none', 'cleared');
  await p.locator('#ae-1-on').uncheck();
  await p.click('#ae-1-save');
  await d.until(async () => (await d.calls('update_alert')).length === 2, 'save 2');
  equal((await d.calls('update_alert'))[1].args, { id: 'bits_2', message: '{name} cheered {amount}', volume: null, enabled: false,
    style: { font: 'Impact', size: 32, color: '#ffffff', color_secondary: '#ffd54a' },
    layout: { animation: '', transition: 'fade', disposition: 'center-view', duration_ms: 2500 },
    variations: [{ min: 1000, message: 'big one', sound: { path: 'sounds/boom.mp3', volume: 60 } }],
    assets: { media: null, sound: null } }, 'picture save');
  await rows(d);

  // A sound: colour rules, a foreign font kept, a new sound keeps the old volume then takes the slider, a tier
  // variation with its own media.
  await p.click('#ae-2-edit');
  equal([await p.inputValue('#ae-2-color'), await p.inputValue('#ae-2-color2'), await p.inputValue('#ae-2-font'),
    await p.locator('#ae-2-font option').first().textContent(), await d.text('#ae-2-vars')],
  ['#aabbcc', '#ffd54a', 'Comic Importer', 'Comic Importer', 'no variations — the base alert plays for every subscription'], 'sub alert opens');
  await p.click('#ae-2-sound-pick');
  await d.until(async () => (await d.text('#ae-2-sound-name')) === 'new horn.mp3', 'picked sound');
  await p.click('#ae-2-var-add');
  const v = p.locator('#ae-2-vars .ae-var').first();
  await v.locator('select').selectOption('2');
  await v.locator('input[type=text]').fill('tier two!');
  await v.locator('input[type=text]').dispatchEvent('change');
  await v.getByRole('button', { name: 'Media of variation 1', exact: true }).click();
  await d.until(async () => (await v.locator('.ae-file').first().textContent()) === 'party.gif', 'variation media');
  await p.locator('#ae-2-dur').fill('6100');
  equal(await p.locator('#ae-2-dur').locator('xpath=..').locator('output').textContent(), '6.1s', 'duration label');
  await p.click('#ae-2-save');
  await d.until(async () => (await d.calls('update_alert')).length === 3, 'save 3');
  equal((await d.calls('update_alert'))[2].args, { id: 'subscription_3', message: '', volume: 70, enabled: true,
    style: { font: 'Comic Importer', size: 28, color: '#aabbcc', color_secondary: '#ffd54a' },
    layout: { animation: '', transition: 'fade', disposition: 'center-view', duration_ms: 6100 },
    variations: [{ tier: 2, message: 'tier two!', media: { kind: 'gif', path: 'media/party.gif' } }],
    assets: { media: null, sound: { path: 'sounds/new horn.mp3', volume: 70 } } }, 'sound save');
  equal((await d.calls('pick_alert_media')).map((c) => c.args.kind), ['sound', 'media'], 'pick kinds');
  await rows(d);
  await p.click('#ae-1-edit');
  await keyboardCheck(p, '#card-alerts');
  await d.done();
});

section('variations: metric labels, removing rows, cleared files leave the record', async () => {
  const d = await open();
  const p = d.page;
  await rows(d);
  await p.click('#ae-1-edit');
  const first = p.locator('#ae-1-vars .ae-var').first();
  equal(await first.locator('.inline span').textContent(), 'min bits ≥', 'bits label');
  await first.getByRole('button', { name: 'Remove the sound of variation 1', exact: true }).click();
  await p.click('#ae-1-var-add');
  const second = p.locator('#ae-1-vars .ae-var').nth(1);
  await second.locator('input[type=number]').fill('');
  await second.locator('input[type=number]').dispatchEvent('change');
  await p.locator('#ae-1-vars .ae-var').first().locator('input[type=number]').fill('2500');
  await p.locator('#ae-1-vars .ae-var').first().locator('input[type=number]').dispatchEvent('change');
  await p.click('#ae-1-var-add');
  await p.locator('#ae-1-vars .ae-var').nth(1).getByRole('button', { name: 'Remove variation 2', exact: true }).click();
  equal(await p.locator('#ae-1-vars .ae-var').count(), 2, 'one row removed');
  await p.click('#ae-1-save');
  await d.until(async () => (await d.calls('update_alert')).length === 1, 'save');
  equal((await d.calls('update_alert'))[0].args.variations, [{ min: 2500, message: 'big one' }, { min: 0, message: '' }],
    'edited variations');
  await d.done();
});

section('test firing: row Test, editor Test saves first, Test all fires each enabled event once, a second click is ignored', async () => {
  const d = await open();
  const p = d.page;
  await rows(d);
  await p.click('#ae-2-fire');
  await d.until(async () => (await d.calls('fire_alert')).length === 1, 'row test');
  equal((await d.calls('fire_alert'))[0].args, { event: 'subscription', vars: { name: 'TestSub', amount: 1, __test: 1 } }, 'fire args');
  check((await d.feedLines()).includes('test subscription'), 'activity line');
  await p.click('#ae-3-edit');
  await p.click('#ae-3-test');
  await d.until(async () => (await d.calls('fire_alert')).length === 2, 'editor test');
  const log = (await d.calls()).filter((c) => c.cmd === 'update_alert' || c.cmd === 'fire_alert').map((c) => c.cmd);
  equal(log, ['fire_alert', 'update_alert', 'fire_alert'], 'saved before firing');

  await p.evaluate(async () => {
    const { testAllAlerts } = await import('./pages/alerts/alerts.js');
    testAllAlerts();
    testAllAlerts();
  });
  equal(await d.text('#test-all'), 'Testing…', 'running label');
  await d.until(async () => !(await p.locator('#test-all').isDisabled()), 'run done');
  const fired = (await d.calls('fire_alert')).slice(2).map((c) => c.args.event);
  equal(fired, ['follow', 'bits', 'subscription'], 'distinct enabled events, once each');
  equal(await d.text('#test-all'), '▶ Test all', 'label back');
  check((await d.feedLines()).includes('previewing 3 distinct alert types…'), 'run line');
  await d.done();
});

section('failures: list rejection, save and apply rejections, Test all without alerts, master volume', async () => {
  const d = await open({ answers: { ...kAnswers, list_alerts: { err: 'no alerts imported yet — import a Botrix bid first', kind: 'not_found' },
    apply_starter_pack: { err: 'pack has no alerts' }, get_master_volume: { err: 'no audio file' } } });
  const p = d.page;
  await d.until(async () => (await d.text('#alert-list')) === 'no alerts imported yet — import a Botrix bid first', 'empty line');
  equal([await p.inputValue('#master-vol'), await d.text('#master-vol-out')], ['80', '80%'], 'default volume');
  await p.click('#pack-hype-use');
  await d.until(async () => (await d.toasts()).includes('pack has no alerts'), 'apply error');
  await p.click('#test-all');
  await d.until(async () => (await d.feedLines()).includes('import alerts first'), 'no list');
  check(!(await p.locator('#test-all').isDisabled()), 'button back');
  await p.locator('#master-vol').fill('0');
  equal(await d.text('#master-vol-icon'), '🔇', 'muted icon');
  await p.locator('#master-vol').fill('30');
  equal([await d.text('#master-vol-out'), await d.text('#master-vol-icon')], ['30%', '🔉'], 'low');
  await d.until(async () => (await d.calls('set_master_volume')).at(-1)?.args.volume === 30, 'the last value sent');
  await d.done();

  const e = await open({ answers: { ...kAnswers, update_alert: { err: 'alert not found: bits_2' }, get_master_volume: { ok: 65 } } });
  await rows(e);
  equal(await e.text('#master-vol-out'), '65%', 'stored volume');
  await e.page.click('#ae-1-edit');
  await e.page.click('#ae-1-save');
  await e.until(async () => (await e.toasts()).includes('Save failed: alert not found: bits_2'), 'save error');
  check(await e.page.locator('#ae-1-editor').isVisible(), 'editor stays open');
  await e.done();

  const f = await open({ answers: { ...kAnswers, list_alerts: { ok: { alerts: [] } } } });
  await f.until(async () => (await f.text('#alert-list')) === 'no alerts found', 'none');
  await f.page.click('#test-all');
  await f.until(async () => (await f.feedLines()).includes('no alerts to preview'), 'nothing to preview');
  await f.done();
});

section('layout of the cards in their states at 1280x800 and 800x600', async () => {
  await cardShots(open, artefacts, {
    data: { answers: kAnswers, after: async (x) => { await x.page.click('#ae-1-edit'); } },
    error: { answers: { ...kAnswers, list_alerts: { err: 'no alerts imported yet — import a Botrix bid first', kind: 'not_found' } } },
  }, [['alerts', '#card-packs'], ['alerts', '#card-alerts']]);
});

await runSections(sections, allCalls, binaryDir, async () => {
  await context.close();
  server.close();
}, [context]);
