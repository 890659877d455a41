// The automations card's rule editor: name, trigger, actions and cooldown of the draft rule, checked before its save.
// `q` finds the card's elements; `saveAll(what)` saves the whole list; `showList()` goes back to the list.
import { invoke } from '../../../lib/bridge.js';
import { make } from '../../../lib/dom.js';
import { button, field, input, numberInput } from '../../../lib/fields.js';
import { toast } from '../../../lib/notify.js';
import { auNarrow, auSelect, auWide } from './markup.js';
import { AU, AU_ACTIONS, AU_TEXT_HINT, AU_TIERS, AU_TRIGGERS, auNumber, auRuleIssues, auTriggerSummary } from './state.js';

// A scene's sources, read again when first asked for.
export async function auSources(scene) {
  if (!scene) return [];
  if (!AU.sources.has(scene)) {
    const names = await invoke('obs_scene_sources', { scene }).catch(() => []);
    AU.sources.set(scene, Array.isArray(names) ? names.filter((n) => typeof n === 'string') : []);
  }
  return AU.sources.get(scene);
}

export function ruleEditor(q, { saveAll, showList }) {
  const renderTrigger = (keepFocus = false) => {
    const rule = AU.draft;
    const t = rule.trigger;
    const kind = auSelect('au-trig-type', 'Trigger', AU_TRIGGERS.map((x) => [x.type, x.label]), t.type);
    kind.addEventListener('change', () => { rule.trigger = { type: kind.value }; renderTrigger(true); });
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
    q('au-trigger').replaceChildren(field('Trigger', kind), ...extra);
    // The new choice replaced the one that had the focus: the focus stays on the choice, not on the page.
    if (keepFocus) kind.focus();
  };

  const actionBlock = (rule, a, i) => {
    const n = i + 1;
    const kind = auSelect(`au-act-${i}-type`, `Action ${n}`, AU_ACTIONS.map((x) => [x.type, x.label]), a.type);
    kind.addEventListener('change', () => {
      const def = AU_ACTIONS.find((x) => x.type === kind.value);
      rule.actions[i] = { type: kind.value, ...structuredClone(def ? def.defaults : {}) };
      renderActions().then(() => q(`au-act-${i}-type`)?.focus());
    });
    const fields = [];
    const text = (placeholder) => {
      const el = input(`au-act-${i}-text`, { placeholder, value: a.text || '' });
      el.addEventListener('input', () => { a.text = el.value; });
      return el;
    };
    // A picker of the action that writes its choice to `key`.
    const picker = (what, label, options, key, placeholder) => {
      const el = auSelect(`au-act-${i}-${what}`, `Action ${n} ${label}`, options, a[key], placeholder);
      el.addEventListener('change', () => { a[key] = el.value; });
      return el;
    };
    const sceneOptions = AU.scenes.map((s) => [s, s]);
    if (a.type === 'sound') {
      fields.push(field('Sound', picker('sound', 'sound', AU.sounds.map((s) => [s.id, s.name || s.id]), 'id', '— pick a sound —')));
    } else if (a.type === 'tts') {
      fields.push(auWide(field('Text', text('{name} did the thing!'), AU_TEXT_HINT)));
    } else if (a.type === 'discord') {
      fields.push(auWide(field('Message', text('{name} raided!'), AU_TEXT_HINT)));
    } else if (a.type === 'alert') {
      fields.push(field('Alert event', picker('event', 'alert', AU.alerts.map((e) => [e, e]), 'event', '— pick an alert —')));
    } else if (a.type === 'counter') {
      const el = auSelect(`au-act-${i}-op`, `Action ${n} operation`, [['+1', '+1'], ['-1', '-1'], ['reset', 'reset']], a.op || '+1');
      el.addEventListener('change', () => { a.op = el.value; });
      fields.push(field('Operation', el));
    } else if (a.type === 'obs_scene') {
      fields.push(field('Scene', picker('scene', 'scene', sceneOptions, 'scene', '— pick a scene —')));
    } else if (a.type === 'obs_source') {
      const scene = auSelect(`au-act-${i}-scene`, `Action ${n} scene`, sceneOptions, a.scene, '— pick a scene —');
      scene.addEventListener('change', async () => {
        a.scene = scene.value;
        a.source = '';
        await auSources(a.scene);
        renderActions();
      });
      const names = a.scene ? (AU.sources.get(a.scene) || []) : [];
      const source = picker('source', 'source', names.map((s) => [s, s]), 'source',
        a.scene ? '— pick a source —' : 'pick a scene first');
      const shown = auSelect(`au-act-${i}-visible`, `Action ${n} show or hide`, [['true', 'Show'], ['false', 'Hide']],
        a.visible === false ? 'false' : 'true');
      shown.addEventListener('change', () => { a.visible = shown.value === 'true'; });
      const secs = numberInput(`au-act-${i}-secs`, { min: 0, value: Number.isInteger(a.seconds) ? a.seconds : 0 });
      secs.addEventListener('input', () => { a.seconds = Math.max(0, auNumber(secs.value)); });
      fields.push(field('Scene', scene), field('Source', source), field('Show/Hide', shown), field('Revert after (sec)', secs));
    }
    const remove = button(`au-act-${i}-remove`, 'Remove', 'btn xs ghost', { 'aria-label': `Remove action ${n}`,
      onclick: () => { rule.actions.splice(i, 1); renderActions(); } });
    return make('div', { class: 'au-action' }, make('div', { class: 'au-fields' }, field(`Action ${n}`, kind), ...fields), remove);
  };

  async function renderActions() {
    const rule = AU.draft;
    for (const a of rule.actions) if (a.type === 'obs_source' && a.scene) await auSources(a.scene);
    const box = q('au-actions');
    if (!box || AU.draft !== rule) return;
    if (rule.actions.length === 0) {
      box.replaceChildren(make('p', { class: 'muted', text: 'No actions yet — add one below.' }));
      return;
    }
    box.replaceChildren(...rule.actions.map((a, i) => actionBlock(rule, a, i)));
  }

  const saveEditor = async () => {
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
    await saveAll('Rule saved');
    showList();
  };

  const open = async (rule, index) => {
    if (!rule.trigger || typeof rule.trigger !== 'object') rule.trigger = { type: 'follow' };
    if (!Array.isArray(rule.actions)) rule.actions = [];
    AU.draft = rule;
    AU.index = index;
    q('au-new').hidden = true;
    const name = input('au-name', { placeholder: 'Rule name', value: rule.name || '' });
    name.addEventListener('input', () => { rule.name = name.value; });
    const cooldown = numberInput('au-cooldown', { min: 0, value: Math.round((rule.cooldownMs || 0) / 1000) });
    cooldown.addEventListener('input', () => { rule.cooldownMs = Math.max(0, auNumber(cooldown.value)) * 1000; });
    q('au-body').replaceChildren(
      field('Name', name),
      make('fieldset', { class: 'au-group' }, make('legend', { text: 'When…' }), make('div', { id: 'au-trigger', class: 'au-fields' })),
      make('fieldset', { class: 'au-group' }, make('legend', { text: 'Do…' }), make('div', { id: 'au-actions' }),
        button('au-add', '+ Add action', 'btn sm', { onclick: () => { rule.actions.push({ type: 'sound', id: '' }); renderActions(); } })),
      auNarrow(field('Cooldown (seconds)', cooldown)),
      make('div', { class: 'btn-row' },
        button('au-save', 'Save rule', 'btn primary', { onclick: saveEditor, disabled: !AU.loaded }),
        button('au-cancel', 'Cancel', 'btn ghost', { onclick: showList })));
    renderTrigger();
    await renderActions();
    name.focus();
  };
  return { open, renderActions };
}
