// The tools page's Automations card: the streamer's rules (when something happens on stream, do something), listed,
// edited, checked, tested and saved as one list through get_rules / set_rules / test_rule. The pickers come from
// the soundboard, the alert list and OBS, loaded once when the page starts.
'use strict';

const AU_TRIGGERS = [
  { type: 'follow', label: 'Follow' },
  { type: 'subscribe', label: 'Subscribe' },
  { type: 'gift_sub', label: 'Gift subs' },
  { type: 'bits', label: 'Bits' },
  { type: 'raid', label: 'Raid' },
  { type: 'redeem', label: 'Channel-point reward' },
  { type: 'stream_online', label: 'Stream online' },
  { type: 'stream_offline', label: 'Stream offline' },
];
const AU_TIERS = [['', 'Any'], ['1000', 'Tier 1'], ['2000', 'Tier 2'], ['3000', 'Tier 3']];
const AU_ACTIONS = [
  { type: 'sound', label: 'Play sound', word: 'sound', defaults: { id: '' } },
  { type: 'tts', label: 'Speak (TTS)', word: 'TTS', defaults: { text: '' } },
  { type: 'alert', label: 'Fire alert', word: 'alert', defaults: { event: '' } },
  { type: 'counter', label: 'Counter', word: 'counter', defaults: { op: '+1' } },
  { type: 'obs_scene', label: 'OBS scene', word: 'scene', defaults: { scene: '' } },
  { type: 'obs_source', label: 'OBS source', word: 'source', defaults: { scene: '', source: '', visible: true, seconds: 0 } },
  { type: 'discord', label: 'Discord message', word: 'Discord', defaults: { text: '' } },
];
const AU_TEXT_HINT = 'use {name} {amount} {message}';

const AU = { rules: [], sounds: [], alerts: [], scenes: [], sources: new Map(), draft: null, index: -1, loaded: false };

// Number fields keep the typed whole number, 0 when empty or unreadable.
function auNumber(value) {
  const n = parseInt(String(value), 10);
  return Number.isFinite(n) ? n : 0;
}

function auTriggerSummary(t) {
  const trig = t && typeof t === 'object' ? t : {};
  const atLeast = (v) => (Number.isInteger(v) && v !== 0 ? v : 1);
  switch (trig.type) {
    case 'follow': return 'New follower';
    case 'subscribe': {
      const tiers = { 1000: ' (T1)', 2000: ' (T2)', 3000: ' (T3)' };
      if (!trig.tier) return 'Subscribe';
      return `Subscribe${tiers[trig.tier] || ` (${trig.tier})`}`;
    }
    case 'gift_sub': return `Gift subs ≥ ${atLeast(trig.min)}`;
    case 'bits': return `Bits ≥ ${atLeast(trig.min)}`;
    case 'raid': return `Raid ≥ ${atLeast(trig.minViewers)} viewers`;
    case 'redeem': return `Reward: ${trig.reward ? trig.reward : '(any)'}`;
    case 'stream_online': return 'Stream goes online';
    case 'stream_offline': return 'Stream goes offline';
    default: return String(trig.type ?? '');
  }
}

function auActionSummary(actions) {
  if (!Array.isArray(actions) || actions.length === 0) return '(no actions)';
  return actions.map((a) => (AU_ACTIONS.find((x) => x.type === a.type) || { word: String(a.type) }).word).join(' + ');
}

// What keeps a rule from running as meant, each text once, in the order first met.
function auRuleIssues(rule) {
  const issues = [];
  const add = (text) => { if (!issues.includes(text)) issues.push(text); };
  const actions = Array.isArray(rule.actions) ? rule.actions : [];
  if (actions.length === 0) add('no actions');
  for (const a of actions) {
    if (a.type === 'sound' && (!a.id || !AU.sounds.some((s) => s.id === a.id))) add('pick a sound');
    else if (a.type === 'alert' && (!a.event || !AU.alerts.includes(a.event))) add('pick an alert');
    else if (a.type === 'obs_scene' && !a.scene) add('pick an OBS scene');
    else if (a.type === 'obs_source' && (!a.scene || !a.source)) add('pick an OBS source');
    else if (a.type === 'tts' && !String(a.text ?? '').trim()) add('add TTS text');
    else if (a.type === 'discord' && !String(a.text ?? '').trim()) add('add Discord text');
  }
  return issues;
}

function auNewRule(fields = {}) {
  return { id: `r_${Date.now().toString(36)}`, name: '', enabled: true, trigger: { type: 'follow' }, actions: [],
    cooldownMs: 0, ...fields };
}

// A picker over `options` ([value, label]); a stored value that is not offered stays shown and chosen.
function auSelect(id, label, options, value, placeholder) {
  const sel = make('select', { id, 'aria-label': label });
  if (placeholder !== undefined) sel.append(make('option', { value: '', text: placeholder }));
  for (const [v, text] of options) sel.append(make('option', { value: v, text }));
  if (value && !options.some(([v]) => v === value)) sel.append(make('option', { value, text: value }));
  sel.value = value ?? '';
  return sel;
}

async function auSaveAll(what) {
  try {
    await invoke('set_rules', { rules: AU.rules });
    setStatus('au-status', 'saved.', 'on');
    if (what) toast(what);
    return true;
  } catch (err) {
    setStatus('au-status', errorText(err), 'err');
    toast(errorText(err), 'err');
    return false;
  }
}

function auRenderList() {
  const body = $('au-body');
  $('au-new').hidden = false;
  body.replaceChildren();
  if (AU.rules.length === 0) {
    const follower = () => auOpenEditor(auNewRule({ name: 'New follower sound', trigger: { type: 'follow' },
      actions: [{ type: 'sound', id: AU.sounds.length ? AU.sounds[0].id : '' }] }), -1);
    const raid = () => auOpenEditor(auNewRule({ name: 'Raid hype', trigger: { type: 'raid', minViewers: 1 },
      actions: [{ type: 'alert', event: AU.alerts.includes('raid') ? 'raid' : (AU.alerts[0] || '') },
        { type: 'obs_scene', scene: 'Hype' }] }), -1);
    body.append(
      make('p', { class: 'muted', text: 'No rules yet. Start with a template:' }),
      make('div', { class: 'btn-row au-templates' },
        button('au-tpl-follow', 'New follower → play a sound', 'btn sm', { onclick: follower }),
        button('au-tpl-raid', 'Raid → fire raid alert + switch to Hype scene', 'btn sm', { onclick: raid })),
      make('details', { class: 'au-soon' }, make('summary', { text: 'Coming soon' }),
        make('p', { class: 'muted', text: 'Chat-keyword trigger and keypress action are planned but not wired yet.' })));
    return;
  }
  const list = make('ul', { class: 'au-list', 'aria-label': 'Automation rules' });
  AU.rules.forEach((rule, i) => {
    const issues = auRuleIssues(rule);
    const name = rule.name || 'Untitled rule';
    const enabled = make('input', { type: 'checkbox', id: `au-on-${i}`, checked: rule.enabled !== false,
      'aria-label': `${name} enabled` });
    enabled.addEventListener('change', () => { rule.enabled = enabled.checked; auSaveAll(); });
    const line = make('div', { class: 'au-line' },
      make('span', { class: 'au-what', text: `${auTriggerSummary(rule.trigger)} → ${auActionSummary(rule.actions)}` }),
      issues.length ? make('span', { class: 'au-issues', text: ` · ⚠ ${issues.join(', ')}` }) : null);
    list.append(make('li', { class: 'au-row' },
      enabled,
      make('div', { class: 'au-text' }, make('b', { class: 'au-name', text: name }), line),
      make('div', { class: 'au-buttons' },
        button(`au-edit-${i}`, 'Edit', 'btn xs', { onclick: () => auOpenEditor(structuredClone(rule), i) }),
        button(`au-test-${i}`, 'Test', 'btn xs', { onclick: () => auTest(rule) }),
        make('button', { id: `au-del-${i}`, type: 'button', class: 'btn xs ghost au-del', 'aria-label': `Delete ${name}`,
          title: 'Delete', onclick: () => { AU.rules.splice(i, 1); auSaveAll(); auRenderList(); } }, icon('trash')))));
  });
  body.append(list);
}

async function auTest(rule) {
  const issues = auRuleIssues(rule);
  if (issues.length) { toast(`Fix first: ${issues.join(', ')}`, 'err'); return; }
  if (!window.confirm('Run this automation now? OBS, Discord, sounds, TTS, and counters are real actions.')) return;
  try {
    await invoke('test_rule', { rule });
    toast(`Tested "${rule.name || 'rule'}"`);
  } catch (err) {
    toast(errorText(err), 'err');
  }
}

// The pickers' lists: the soundboard's sounds, the alert list's events, OBS's scenes (and each scene's sources,
// read again when first asked for).
async function auLoadPickers() {
  const [sounds, alerts, scenes] = await Promise.all([
    invoke('get_sounds').catch(() => []),
    invoke('list_alerts').catch(() => null),
    invoke('obs_scenes').catch(() => null),
  ]);
  const soundList = Array.isArray(sounds) ? sounds : (sounds && Array.isArray(sounds.sounds) ? sounds.sounds : []);
  AU.sounds = soundList.filter((s) => s && typeof s.id === 'string');
  const designs = alerts && Array.isArray(alerts.alerts) ? alerts.alerts : [];
  AU.alerts = [...new Set(designs.map((d) => d && d.event).filter((e) => typeof e === 'string' && e))];
  AU.scenes = scenes && Array.isArray(scenes.scenes) ? scenes.scenes.filter((s) => typeof s === 'string') : [];
  AU.sources.clear();
}

async function auSources(scene) {
  if (!scene) return [];
  if (!AU.sources.has(scene)) {
    const names = await invoke('obs_scene_sources', { scene }).catch(() => []);
    AU.sources.set(scene, Array.isArray(names) ? names.filter((n) => typeof n === 'string') : []);
  }
  return AU.sources.get(scene);
}

async function auOpenEditor(rule, index) {
  if (!rule.trigger || typeof rule.trigger !== 'object') rule.trigger = { type: 'follow' };
  if (!Array.isArray(rule.actions)) rule.actions = [];
  AU.draft = rule;
  AU.index = index;
  $('au-new').hidden = true;
  const body = $('au-body');
  const name = input('au-name', { placeholder: 'Rule name', value: rule.name || '' });
  name.addEventListener('input', () => { rule.name = name.value; });
  const cooldown = numberInput('au-cooldown', { min: 0, value: Math.round((rule.cooldownMs || 0) / 1000) });
  cooldown.addEventListener('input', () => { rule.cooldownMs = Math.max(0, auNumber(cooldown.value)) * 1000; });
  body.replaceChildren(
    field('Name', name),
    make('fieldset', { class: 'au-group' }, make('legend', { text: 'When…' }), make('div', { id: 'au-trigger', class: 'au-fields' })),
    make('fieldset', { class: 'au-group' }, make('legend', { text: 'Do…' }), make('div', { id: 'au-actions' }),
      button('au-add', '+ Add action', 'btn sm', { onclick: () => { rule.actions.push({ type: 'sound', id: '' }); auRenderActions(); } })),
    auNarrow(field('Cooldown (seconds)', cooldown)),
    make('div', { class: 'btn-row' },
      button('au-save', 'Save rule', 'btn primary', { onclick: auSaveEditor, disabled: !AU.loaded }),
      button('au-cancel', 'Cancel', 'btn ghost', { onclick: auRenderList })));
  auRenderTrigger();
  await auRenderActions();
  name.focus();
}

function auRenderTrigger() {
  const rule = AU.draft;
  const t = rule.trigger;
  const box = $('au-trigger');
  const kind = auSelect('au-trig-type', 'Trigger', AU_TRIGGERS.map((x) => [x.type, x.label]), t.type);
  kind.addEventListener('change', () => { rule.trigger = { type: kind.value }; auRenderTrigger(); });
  const extra = [];
  const numberField = (label, key, id) => {
    const el = numberInput(id, { min: 1, value: Number.isInteger(t[key]) ? t[key] : 1 });
    el.addEventListener('input', () => { t[key] = auNumber(el.value); });
    extra.push(field(label, el));
  };
  if (t.type === 'subscribe') {
    const tier = auSelect('au-trig-tier', 'Tier', AU_TIERS.slice(1), t.tier || '', 'Any');
    tier.addEventListener('change', () => { if (tier.value) t.tier = tier.value; else delete t.tier; });
    extra.push(field('Tier', tier));
  } else if (t.type === 'gift_sub') numberField('Min subs', 'min', 'au-trig-min');
  else if (t.type === 'bits') numberField('Min bits', 'min', 'au-trig-min');
  else if (t.type === 'raid') numberField('Min viewers', 'minViewers', 'au-trig-viewers');
  else if (t.type === 'redeem') {
    const reward = input('au-trig-reward', { placeholder: 'exact reward title', value: t.reward || '' });
    reward.addEventListener('input', () => { t.reward = reward.value; });
    extra.push(field('Reward title', reward));
  }
  box.replaceChildren(field('Trigger', kind), ...extra);
}

async function auRenderActions() {
  const rule = AU.draft;
  for (const a of rule.actions) if (a.type === 'obs_source' && a.scene) await auSources(a.scene);
  const box = $('au-actions');
  if (!box || AU.draft !== rule) return;
  if (rule.actions.length === 0) {
    box.replaceChildren(make('p', { class: 'muted', text: 'No actions yet — add one below.' }));
    return;
  }
  box.replaceChildren(...rule.actions.map((a, i) => auActionBlock(rule, a, i)));
}

// The cooldown field keeps a short width; a text with placeholders takes the rest of its row.
function auNarrow(el) {
  el.classList.add('au-narrow');
  return el;
}
function auWide(el) {
  el.classList.add('au-wide');
  return el;
}

function auActionBlock(rule, a, i) {
  const n = i + 1;
  const kind = auSelect(`au-act-${i}-type`, `Action ${n}`, AU_ACTIONS.map((x) => [x.type, x.label]), a.type);
  kind.addEventListener('change', () => {
    const def = AU_ACTIONS.find((x) => x.type === kind.value);
    rule.actions[i] = { type: kind.value, ...structuredClone(def ? def.defaults : {}) };
    auRenderActions();
  });
  const fields = [];
  const text = (placeholder) => {
    const el = input(`au-act-${i}-text`, { placeholder, value: a.text || '' });
    el.addEventListener('input', () => { a.text = el.value; });
    return el;
  };
  const sceneOptions = AU.scenes.map((s) => [s, s]);
  if (a.type === 'sound') {
    const el = auSelect(`au-act-${i}-sound`, `Action ${n} sound`, AU.sounds.map((s) => [s.id, s.name || s.id]), a.id, '— pick a sound —');
    el.addEventListener('change', () => { a.id = el.value; });
    fields.push(field('Sound', el));
  } else if (a.type === 'tts') {
    fields.push(auWide(field('Text', text('{name} did the thing!'), AU_TEXT_HINT)));
  } else if (a.type === 'discord') {
    fields.push(auWide(field('Message', text('{name} raided!'), AU_TEXT_HINT)));
  } else if (a.type === 'alert') {
    const el = auSelect(`au-act-${i}-event`, `Action ${n} alert`, AU.alerts.map((e) => [e, e]), a.event, '— pick an alert —');
    el.addEventListener('change', () => { a.event = el.value; });
    fields.push(field('Alert event', el));
  } else if (a.type === 'counter') {
    const el = auSelect(`au-act-${i}-op`, `Action ${n} operation`, [['+1', '+1'], ['-1', '-1'], ['reset', 'reset']], a.op || '+1');
    el.addEventListener('change', () => { a.op = el.value; });
    fields.push(field('Operation', el));
  } else if (a.type === 'obs_scene') {
    const el = auSelect(`au-act-${i}-scene`, `Action ${n} scene`, sceneOptions, a.scene, '— pick a scene —');
    el.addEventListener('change', () => { a.scene = el.value; });
    fields.push(field('Scene', el));
  } else if (a.type === 'obs_source') {
    const scene = auSelect(`au-act-${i}-scene`, `Action ${n} scene`, sceneOptions, a.scene, '— pick a scene —');
    scene.addEventListener('change', async () => {
      a.scene = scene.value;
      a.source = '';
      await auSources(a.scene);
      auRenderActions();
    });
    const names = a.scene ? (AU.sources.get(a.scene) || []) : [];
    const source = auSelect(`au-act-${i}-source`, `Action ${n} source`, names.map((s) => [s, s]), a.source,
      a.scene ? '— pick a source —' : 'pick a scene first');
    source.addEventListener('change', () => { a.source = source.value; });
    const shown = auSelect(`au-act-${i}-visible`, `Action ${n} show or hide`, [['true', 'Show'], ['false', 'Hide']],
      a.visible === false ? 'false' : 'true');
    shown.addEventListener('change', () => { a.visible = shown.value === 'true'; });
    const secs = numberInput(`au-act-${i}-secs`, { min: 0, value: Number.isInteger(a.seconds) ? a.seconds : 0 });
    secs.addEventListener('input', () => { a.seconds = Math.max(0, auNumber(secs.value)); });
    fields.push(field('Scene', scene), field('Source', source), field('Show/Hide', shown), field('Revert after (sec)', secs));
  }
  const remove = button(`au-act-${i}-remove`, 'Remove', 'btn xs ghost', { 'aria-label': `Remove action ${n}`,
    onclick: () => { rule.actions.splice(i, 1); auRenderActions(); } });
  return make('div', { class: 'au-action' }, make('div', { class: 'au-fields' }, field(`Action ${n}`, kind), ...fields), remove);
}

async function auSaveEditor() {
  const rule = AU.draft;
  if (!rule || !AU.loaded) return;
  if (!String(rule.name ?? '').trim()) rule.name = auTriggerSummary(rule.trigger) || 'Untitled rule';
  const issues = auRuleIssues(rule);
  if (issues.length) { toast(`Finish this rule: ${issues.join(', ')}`, 'err'); return; }
  for (const a of rule.actions) {
    if (a.type === 'obs_source' && !(Number.isInteger(a.seconds) && a.seconds > 0)) delete a.seconds;
  }
  if (AU.index >= 0 && AU.index < AU.rules.length) AU.rules[AU.index] = rule;
  else AU.rules.push(rule);
  AU.draft = null;
  await auSaveAll('Rule saved');
  auRenderList();
}

function automationsCard() {
  const card = cardSection({ id: 'card-automations', tab: 'tools', title: 'Automations', span2: true,
    head: [make('span', { class: 'tag', text: 'Actions & Events' }), button('au-new', '+ New rule', 'btn sm primary')] });
  card.append(
    make('p', { class: 'muted', text: 'When something happens on stream, do something: play a sound, speak, fire an '
      + 'alert, bump the counter, switch OBS or post to Discord. A save applies at once.' }),
    make('div', { id: 'au-body', class: 'au-body' }),
    statusLine('au-status'));
  const loader = loadedCard(card, {
    load: () => invoke('get_rules'),
    apply: (answer) => {
      AU.rules = answer && Array.isArray(answer.rules) ? answer.rules : [];
      AU.loaded = true;
      if (!AU.draft) auRenderList();
    },
    saves: ['au-new'],
  });
  card.querySelector('#au-new').addEventListener('click', () => { if (AU.loaded) auOpenEditor(auNewRule(), -1); });
  const start = async () => {
    await auLoadPickers();
    await loader.load();
    if (!AU.loaded) $('au-body').replaceChildren();
    // A sound imported, an alert added or a scene made since: the pickers read them again each time the card shows.
    onPageShown('tools', async () => {
      await auLoadPickers();
      if (AU.draft) auRenderActions();
    });
  };
  return { card, start };
}

registerCards(automationsCard);
