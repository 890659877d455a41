// The Automations card in Chromium on a scripted bridge: the list with its summaries and problems, templates, the
// editor (trigger switches drop stale filters, tier "Any", cooldown seconds to milliseconds, timed source changes),
// save, test and delete, the "not loaded" state, keyboard use and screenshots at 1280x800 and 800x600.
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

const kRules = [
  { id: 'r_1', name: 'Big raid', enabled: true, cooldownMs: 60000, trigger: { type: 'raid', minViewers: 20 },
    actions: [{ type: 'tts', text: '{name} raided!' }, { type: 'obs_scene', scene: 'Hype' }, { type: 'discord', text: '{name} is here' }] },
  { id: 'r_2', name: 'Horn on follow', enabled: false, cooldownMs: 0, trigger: { type: 'follow' },
    actions: [{ type: 'sound', id: 's_gone' }] },
  { id: 'r_3', name: '', enabled: true, cooldownMs: 0, trigger: { type: 'subscribe', tier: '2000' }, actions: [] },
];
const kAnswers = {
  get_rules: { ok: { rules: kRules } },
  set_rules: { ok: null },
  test_rule: { ok: null },
  get_sounds: { ok: [{ id: 's_horn', name: 'Air horn', file: '/imported/sounds/horn.mp3', volume: 80 }] },
  list_alerts: { ok: { alerts: [{ event: 'follow' }, { event: 'raid' }, { event: 'raid' }] } },
  obs_scenes: { ok: { scenes: ['Gameplay', 'Hype'], current: 'Gameplay' } },
  obs_scene_sources: { ok: ['Cam', 'Banner'] },
  get_moderation: { ok: { enabled: true, mode: 'redact', words: [] } },
};
const lastSaved = async (d) => (await d.calls('set_rules')).at(-1).args.rules;

section('list: summaries, problems, enable box saves, delete, test refused for a deleted sound', async () => {
  const d = await open({ answers: kAnswers });
  const p = d.page;
  await d.until(async () => (await p.locator('#card-automations .au-row').count()) === 3, 'three rows');
  equal(await d.texts('#card-automations .au-name'), ['Big raid', 'Horn on follow', 'Untitled rule'], 'names');
  equal(await d.texts('#card-automations .au-line'), [
    'Raid ≥ 20 viewers → TTS + scene + Discord',
    'New follower → sound · ⚠ pick a sound',
    'Subscribe (T2) → (no actions) · ⚠ no actions',
  ], 'summaries and problems');
  await p.click('#au-test-1');
  await d.settle();
  check((await d.toasts()).includes('Fix first: pick a sound'), 'a deleted sound refuses the test');
  equal((await d.calls('test_rule')).length, 0, 'nothing tested');

  p.once('dialog', (dialog) => dialog.accept());
  await p.click('#au-test-0');
  await d.until(() => d.calls('test_rule').then((c) => c.length === 1), 'test_rule');
  equal((await d.calls('test_rule'))[0].args.rule.id, 'r_1', 'tested rule');
  await d.until(async () => (await d.toasts()).includes('Tested "Big raid"'), 'tested toast');
  p.once('dialog', (dialog) => dialog.dismiss());
  await p.click('#au-test-0');
  await d.settle();
  equal((await d.calls('test_rule')).length, 1, 'a dismissed question runs nothing');

  await p.check('#au-on-1');
  await d.until(() => d.calls('set_rules').then((c) => c.length === 1), 'save on toggle');
  equal((await lastSaved(d))[1].enabled, true, 'enabled saved');
  equal(await d.text('#au-status'), 'saved.', 'status after a save');
  await p.click('#au-del-2');
  await d.until(() => d.calls('set_rules').then((c) => c.length === 2), 'save on delete');
  equal((await lastSaved(d)).map((r) => r.id), ['r_1', 'r_2'], 'deleted');
  equal(await p.locator('#card-automations .au-row').count(), 2, 'row gone');

  await p.evaluate(() => { window.__mock.answers.set_rules = { err: 'write rules.json: disk full' }; });
  await p.uncheck('#au-on-0');
  await d.until(async () => (await d.text('#au-status')) === 'write rules.json: disk full', 'refusal status');
  check((await d.toasts()).includes('write rules.json: disk full'), 'refusal toast');
  await d.done();
});

section('editor: trigger switches drop filters, tier Any, cooldown and revert seconds, naming, problems', async () => {
  const d = await open({ answers: { ...kAnswers, get_rules: { ok: { rules: [] } } } });
  const p = d.page;
  await d.until(() => p.locator('#au-tpl-raid').isVisible(), 'templates of an empty list');
  await p.click('#au-new');
  await p.selectOption('#au-trig-type', 'bits');
  await p.fill('#au-trig-min', '500');
  await p.selectOption('#au-trig-type', 'raid');
  await p.selectOption('#au-trig-type', 'bits');
  equal(await p.inputValue('#au-trig-min'), '1', 'the old minimum is gone');
  await p.selectOption('#au-trig-type', 'subscribe');
  await p.selectOption('#au-trig-tier', '3000');
  await p.selectOption('#au-trig-tier', '');
  await p.click('#au-save');
  await d.settle();
  check((await d.toasts()).includes('Finish this rule: no actions'), 'a rule without actions is refused');
  equal((await d.calls('set_rules')).length, 0, 'nothing saved');

  await p.click('#au-add');
  await p.selectOption('#au-act-0-type', 'obs_source');
  equal(await p.locator('#au-act-0-source option').first().textContent(), 'pick a scene first', 'no scene yet');
  await p.selectOption('#au-act-0-scene', 'Hype');
  await d.until(async () => (await p.locator('#au-act-0-source option').count()) === 3, 'the scene\'s sources');
  equal((await d.calls('obs_scene_sources')).map((c) => c.args), [{ scene: 'Hype' }], 'sources asked for once');
  await p.selectOption('#au-act-0-source', 'Banner');
  await p.selectOption('#au-act-0-visible', 'false');
  await p.fill('#au-act-0-secs', '0');
  await p.click('#au-add');
  await p.selectOption('#au-act-1-type', 'tts');
  await p.fill('#au-act-1-text', '{name} subbed');
  await p.fill('#au-cooldown', '2');
  await p.click('#au-save');
  await d.until(() => d.calls('set_rules').then((c) => c.length === 1), 'saved');
  const [saved] = await lastSaved(d);
  check(/^r_[0-9a-z]+$/.test(saved.id), `new id ${saved.id}`);
  equal([saved.name, saved.trigger, saved.cooldownMs], ['Subscribe', { type: 'subscribe' }, 2000], 'name, tier Any, cooldown');
  equal(saved.actions, [{ type: 'obs_source', scene: 'Hype', source: 'Banner', visible: false },
    { type: 'tts', text: '{name} subbed' }], 'revert 0 leaves seconds out');
  await d.until(async () => (await d.toasts()).includes('Rule saved'), 'saved toast');

  // Edit it again: revert 10 keeps seconds; a gift-sub trigger of 5 names an unnamed rule.
  await p.click('#au-edit-0');
  equal(await p.inputValue('#au-cooldown'), '2', 'cooldown shown in seconds');
  await p.fill('#au-act-0-secs', '10');
  await p.fill('#au-name', '  ');
  await p.selectOption('#au-trig-type', 'gift_sub');
  await p.fill('#au-trig-min', '5');
  await p.click('#au-save');
  await d.until(() => d.calls('set_rules').then((c) => c.length === 2), 'saved again');
  const [again] = await lastSaved(d);
  equal([again.name, again.trigger, again.actions[0].seconds], ['Gift subs ≥ 5', { type: 'gift_sub', min: 5 }, 10], 'edited');
  equal((await lastSaved(d)).length, 1, 'replaced in place');

  // Cancel keeps the list as it was; the raid template with OBS disconnected keeps its scene and saves.
  await p.click('#au-edit-0');
  await p.fill('#au-name', 'changed');
  await p.click('#au-cancel');
  equal(await d.texts('#card-automations .au-name'), ['Gift subs ≥ 5'], 'cancel discards');
  await d.done();

  const off = await open({ answers: { ...kAnswers, get_rules: { ok: { rules: [] } }, obs_scenes: { err: 'OBS not connected' } } });
  await off.until(() => off.page.locator('#au-tpl-raid').isVisible(), 'templates');
  await off.page.click('#au-tpl-raid');
  equal(await off.page.inputValue('#au-act-1-scene'), 'Hype', 'the template\'s scene stays');
  equal(await off.page.inputValue('#au-act-0-event'), 'raid', 'raid alert chosen');
  await off.page.click('#au-save');
  await off.until(() => off.calls('set_rules').then((c) => c.length === 1), 'template saved');
  equal((await lastSaved(off))[0].actions, [{ type: 'alert', event: 'raid' }, { type: 'obs_scene', scene: 'Hype' }], 'template');
  equal((await lastSaved(off))[0].trigger, { type: 'raid', minViewers: 1 }, 'template trigger');
  await off.done();
});

section('not loaded: a refused get_rules shows retry and keeps every save off', async () => {
  const d = await open({ answers: { ...kAnswers, get_rules: { err: 'rules unreadable' } } });
  const p = d.page;
  await p.waitForSelector('#card-automations .load-failed:not([hidden])');
  check(await p.locator('#au-new').isDisabled(), 'New rule disabled');
  equal(await p.locator('#card-automations .au-row, #au-tpl-raid').count(), 0, 'no list, no templates');
  await p.evaluate((a) => { window.__mock.answers.get_rules = a; }, kAnswers.get_rules);
  await p.click('#card-automations .load-failed button');
  await p.waitForSelector('#card-automations .load-failed[hidden]', { state: 'attached' });
  check(!(await p.locator('#au-new').isDisabled()), 'enabled after the retry');
  equal(await p.locator('#card-automations .au-row').count(), 3, 'rows after the retry');
  equal((await d.calls('set_rules')).length, 0, 'nothing was saved');
  await d.done();
});

section('keyboard: labels, tab order, visible focus in list and editor', async () => {
  const d = await open({ answers: kAnswers });
  await d.until(async () => (await d.page.locator('#card-automations .au-row').count()) === 3, 'rows');
  await keyboardCheck(d.page, '#card-automations');
  await d.page.click('#au-edit-0');
  await d.page.selectOption('#au-act-1-type', 'obs_source');
  await keyboardCheck(d.page, '#card-automations');
  await d.done();
});

section('layout: list, editor and error state at 1280x800 and 800x600', async () => {
  const states = {
    data: { answers: kAnswers },
    editor: { answers: kAnswers, after: async (d) => {
      await d.until(async () => (await d.page.locator('#card-automations .au-row').count()) === 3, 'rows');
      await d.page.click('#au-edit-0');
      await d.page.selectOption('#au-act-1-type', 'obs_source');
      await d.page.selectOption('#au-act-1-scene', 'Hype');
      await d.settle();
    } },
    empty: { answers: { ...kAnswers, get_rules: { ok: { rules: [] } } } },
    error: { answers: { ...kAnswers, get_rules: { err: 'rules unreadable' } } },
  };
  await cardShots(open, artefacts, states, [['tools', '#card-automations']]);
});

await runSections(sections, allCalls, binaryDir, async () => {
  await context.close();
  server.close();
}, [context]);
