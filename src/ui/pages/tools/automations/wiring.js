// The automations card's list and its handlers: the streamer's rules listed, switched on and off, tested and saved
// as one list through get_rules / set_rules / test_rule; the pickers come from the soundboard, the alert list and
// OBS, read again at every showing of the tools page.
import { invoke } from '../../../lib/bridge.js';
import { icon, make, within } from '../../../lib/dom.js';
import { button, loadedCard, setStatus } from '../../../lib/fields.js';
import { toast } from '../../../lib/notify.js';
import { onPageShown } from '../../../lib/pages.js';
import { errorText } from '../../../lib/text.js';
import { ruleEditor } from './editor.js';
import { AU, auActionSummary, auNewRule, auRuleIssues, auTriggerSummary } from './state.js';

// The pickers' lists: the soundboard's sounds, the alert list's events, OBS's scenes (each scene's sources are read
// again when first asked for).
async function loadPickers() {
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

async function testRule(rule) {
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

export function wireAutomations(card) {
  const q = within(card);
  const saveAll = async (what) => {
    try {
      await invoke('set_rules', { rules: AU.rules });
      setStatus(q('au-status'), 'saved.', 'on');
      if (what) toast(what);
      return true;
    } catch (err) {
      setStatus(q('au-status'), errorText(err), 'err');
      toast(errorText(err), 'err');
      return false;
    }
  };
  const editor = ruleEditor(q, { saveAll, showList: () => renderList() });

  function renderList() {
    const body = q('au-body');
    q('au-new').hidden = false;
    body.replaceChildren();
    if (AU.rules.length === 0) {
      const follower = () => editor.open(auNewRule({ name: 'New follower sound', trigger: { type: 'follow' },
        actions: [{ type: 'sound', id: AU.sounds.length ? AU.sounds[0].id : '' }] }), -1);
      const raid = () => editor.open(auNewRule({ name: 'Raid hype', trigger: { type: 'raid', minViewers: 1 },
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
      enabled.addEventListener('change', () => { rule.enabled = enabled.checked; saveAll(); });
      const line = make('div', { class: 'au-line' },
        make('span', { class: 'au-what', text: `${auTriggerSummary(rule.trigger)} → ${auActionSummary(rule.actions)}` }),
        issues.length ? make('span', { class: 'au-issues', text: ` · ⚠ ${issues.join(', ')}` }) : null);
      list.append(make('li', { class: 'au-row' },
        enabled,
        make('div', { class: 'au-text' }, make('b', { class: 'au-name', text: name }), line),
        make('div', { class: 'au-buttons' },
          button(`au-edit-${i}`, 'Edit', 'btn xs', { onclick: () => editor.open(structuredClone(rule), i) }),
          button(`au-test-${i}`, 'Test', 'btn xs', { onclick: () => testRule(rule) }),
          make('button', { id: `au-del-${i}`, type: 'button', class: 'btn xs ghost au-del', 'aria-label': `Delete ${name}`,
            title: 'Delete', onclick: () => { AU.rules.splice(i, 1); saveAll(); renderList(); } }, icon('trash')))));
    });
    body.append(list);
  }

  const loader = loadedCard(card, {
    load: () => invoke('get_rules'),
    apply: (answer) => {
      AU.rules = answer && Array.isArray(answer.rules) ? answer.rules : [];
      AU.loaded = true;
      if (!AU.draft) renderList();
    },
    saves: ['au-new'],
  });
  q('au-new').addEventListener('click', () => { if (AU.loaded) editor.open(auNewRule(), -1); });
  return async () => {
    await loadPickers();
    await loader.load();
    if (!AU.loaded) q('au-body').replaceChildren();
    // A sound imported, an alert added or a scene made since: the pickers read them again each time the card shows.
    onPageShown('tools', async () => {
      await loadPickers();
      if (AU.draft) editor.renderActions();
    });
  };
}
