// The stream overlays card's handlers: each block pushes its overlay's look as the streamer edits or saves it (looks
// are partial saves that never carry the back end's counts), the counter's buttons and hotkeys, and the stored
// configurations. `showCounter` shows a counter record.
import { invoke, onShellEvent } from '../../../lib/bridge.js';
import { debounce, make, within } from '../../../lib/dom.js';
import { button, loadedCard, setStatus } from '../../../lib/fields.js';
import { counterHotkeys } from '../../../lib/counter-hotkeys.js';
import { pushLive, showPushed } from '../../../lib/look.js';
import { toast } from '../../../lib/notify.js';
import { saveOverlayConfig, wireOverlayUrl } from '../../../lib/overlay.js';
import { errorText, plural } from '../../../lib/text.js';
import { hex, obj, str } from '../../../lib/values.js';
import { GOAL_TYPES, LABEL_TYPES, blankBannerItem, firstGoal, overlayLooks, overlaysState } from './state.js';

export function wireOverlays(card, showCounter) {
  const q = within(card);
  const state = overlaysState();
  const saved = (statusId, name, config, text, toastText) => saveOverlayConfig(name, config)
    .then(() => { setStatus(q(statusId), text, 'on'); toast(toastText); },
      (err) => setStatus(q(statusId), errorText(err), 'err'));
  // A picked logo, or nothing when the dialog was closed; a refusal goes to the block's status line.
  const pickLogo = async (statusId) => {
    try {
      const path = await invoke('import_overlay_asset');
      return path ? String(path) : '';
    } catch (err) {
      setStatus(q(statusId), errorText(err), 'err');
      return '';
    }
  };

  // Counter
  const counterLook = () => overlayLooks.counter({ title: q('ov-c-title').value, streamLabel: q('ov-c-stream-label').value,
    allLabel: q('ov-c-all-label').value, streamColor: q('ov-c-stream-color').value, totalColor: q('ov-c-total-color').value,
    logo: state.counterLogo });
  const pushCounter = () => pushLive(q('ov-c-status'), 'counter', counterLook());
  const typed = debounce(() => { if (loader.loaded) pushCounter(); }, 300);
  for (const id of ['ov-c-title', 'ov-c-stream-label', 'ov-c-all-label']) q(id).addEventListener('input', typed);
  for (const id of ['ov-c-stream-color', 'ov-c-total-color']) {
    q(id).addEventListener('change', () => {
      if (!loader.loaded) return;
      saveOverlayConfig('counter', counterLook()).then(() => showPushed(q('ov-c-status')),
        (err) => setStatus(q('ov-c-status'), errorText(err), 'err'));
    });
  }
  const counterAct = (cmd, args) => invoke(cmd, args).then(showCounter,
    (err) => setStatus(q('ov-c-status'), errorText(err), 'err'));
  q('ov-c-plus').addEventListener('click', () => counterAct('counter_bump', { delta: 1 }));
  q('ov-c-minus').addEventListener('click', () => counterAct('counter_bump', { delta: -1 }));
  q('ov-c-reset-stream').addEventListener('click', () => counterAct('counter_reset', { scope: 'stream' }));
  q('ov-c-reset-all').addEventListener('click', () => counterAct('counter_reset', { scope: 'all' }));
  q('ov-c-logo').addEventListener('click', async () => {
    const path = await pickLogo('ov-c-status');
    if (!path) return;
    state.counterLogo = path;
    q('ov-c-logo').textContent = 'Logo set ✓';
    if (loader.loaded) pushCounter();
  });
  q('ov-c-save').addEventListener('click', () => {
    if (loader.loaded) saved('ov-c-status', 'counter', counterLook(), 'saved — live in OBS', 'Counter look saved');
  });
  const hotkeys = counterHotkeys(q('ov-c-hk-plus'), q('ov-c-hk-minus'), { key: 'gc.ov.hk', command: 'set_counter_hotkey',
    minusLabel: '−1', active: 'Counter hotkeys active', failed: 'Hotkey error' });

  // Sponsor banner
  const renderItems = () => {
    q('ov-b-items').replaceChildren(...state.items.map((it, i) => {
      const name = make('input', { type: 'text', placeholder: 'name', value: it.name, 'aria-label': `Item ${i + 1} name` });
      const tag = make('input', { type: 'text', placeholder: 'tagline', value: it.tag, 'aria-label': `Item ${i + 1} tagline` });
      const accent = make('input', { type: 'color', class: 'accent', title: 'accent', value: hex(it.accent, '#a855f7'),
        'aria-label': `Item ${i + 1} accent` });
      const logo = button(null, it.logo ? 'logo ✓' : 'logo…', it.logo ? 'btn xs set' : 'btn ghost xs',
        { 'aria-label': `Item ${i + 1} logo` });
      const remove = button(null, '✕', 'btn ghost xs', { 'aria-label': `Remove item ${i + 1}` });
      name.addEventListener('input', () => { it.name = name.value; });
      tag.addEventListener('input', () => { it.tag = tag.value; });
      accent.addEventListener('input', () => { it.accent = accent.value; it.glow = accent.value; });
      logo.addEventListener('click', async () => {
        const path = await pickLogo('ov-b-status');
        if (!path) return;
        it.logo = path;
        renderItems();
      });
      remove.addEventListener('click', () => {
        state.items.splice(i, 1);
        if (!state.items.length) state.items.push(blankBannerItem());
        renderItems();
      });
      return make('div', { class: 'banner-row' }, name, tag, accent, logo, remove);
    }));
  };
  q('ov-b-add').addEventListener('click', () => {
    state.items.push({ name: '', tag: '', accent: '#5b9dff', glow: '#8fc0ff', logo: '' });
    renderItems();
  });
  q('ov-b-logo').addEventListener('click', async () => {
    const path = await pickLogo('ov-b-status');
    if (!path) return;
    state.brandLogo = path;
    q('ov-b-logo').textContent = 'Logo set ✓';
  });
  q('ov-b-save').addEventListener('click', () => {
    if (!loader.loaded) return;
    const look = overlayLooks.banner({ name: q('ov-b-name').value, sub: q('ov-b-sub').value, logo: state.brandLogo },
      state.items);
    saved('ov-b-status', 'banner', look, `saved — ${plural(look.items.length, 'item')}, live in OBS`, 'Banner saved');
  });

  // Goal bars
  const renderGoals = () => {
    q('ov-g-rows').replaceChildren(...state.goals.map((g, i) => {
      const type = make('select', { 'aria-label': `Goal ${i + 1} type` },
        GOAL_TYPES.map(([v, label]) => make('option', { value: v, text: label })));
      type.value = GOAL_TYPES.some(([v]) => v === g.type) ? g.type : 'follow';
      const label = make('input', { type: 'text', placeholder: 'Label', value: g.label, 'aria-label': `Goal ${i + 1} label` });
      const target = make('input', { type: 'number', min: '1', value: String(g.target), 'aria-label': `Goal ${i + 1} target` });
      const start = make('input', { type: 'number', min: '0', value: String(g.start), 'aria-label': `Goal ${i + 1} start` });
      const accent = make('input', { type: 'color', class: 'accent', value: hex(g.accent, '#22d3a0'),
        'aria-label': `Goal ${i + 1} accent` });
      const remove = button(null, '✕', 'btn ghost xs', { 'aria-label': `Remove goal ${i + 1}` });
      type.addEventListener('change', () => { g.type = type.value; });
      label.addEventListener('input', () => { g.label = label.value; });
      target.addEventListener('input', () => { g.target = target.value; });
      start.addEventListener('input', () => { g.start = start.value; });
      accent.addEventListener('input', () => { g.accent = accent.value; });
      remove.addEventListener('click', () => { state.goals.splice(i, 1); renderGoals(); });
      return make('div', { class: 'goal-row' }, type, label, target, start, accent, remove);
    }));
  };
  q('ov-g-add').addEventListener('click', () => {
    state.goals.push({ type: 'subscription', label: 'Sub Goal', target: 50, start: 0, accent: '#8b5cf6' });
    renderGoals();
  });
  q('ov-g-save').addEventListener('click', () => {
    if (!loader.loaded) return;
    const goals = state.goals.map(overlayLooks.goal);
    saved('ov-g-status', 'goals', { goals }, `saved — ${plural(goals.length, 'goal')}, live in OBS`, 'Goals saved');
  });
  q('ov-g-reset').addEventListener('click', () => saved('ov-g-status', 'goals', { resetAt: Date.now() },
    'session counts reset to start values', 'Goal counts reset'));

  // Recent-event labels
  q('ov-l-save').addEventListener('click', () => {
    if (!loader.loaded) return;
    const items = LABEL_TYPES.filter(([t]) => q(`ov-l-${t}`).checked).map(([type]) => ({ type }));
    saved('ov-l-status', 'labels', { items, accent: q('ov-l-accent').value },
      `saved — ${plural(items.length, 'label')}, live in OBS`, 'Labels saved');
  });
  q('ov-l-reset').addEventListener('click', () => saved('ov-l-status', 'labels', { resetAt: Date.now() },
    'recent values cleared', 'Labels reset'));

  const loader = loadedCard(card, {
    load: () => Promise.all(['counter', 'banner', 'goals', 'labels'].map((name) => invoke('get_overlay_config', { name }))),
    apply: ([counter0, banner0, goals0, labels0]) => {
      const c = obj(counter0);
      q('ov-c-title').value = str(c.title);
      q('ov-c-stream-label').value = str(c.streamLabel);
      q('ov-c-all-label').value = str(c.allLabel);
      q('ov-c-stream-color').value = hex(c.streamColor, '#33a6ea');
      q('ov-c-total-color').value = hex(c.totalColor, '#a855f7');
      state.counterLogo = str(c.logo);
      if (state.counterLogo) q('ov-c-logo').textContent = 'Logo set ✓';
      showCounter(c);

      const b = obj(banner0);
      const brand = obj(b.brand);
      q('ov-b-name').value = str(brand.name);
      q('ov-b-sub').value = str(brand.sub);
      state.brandLogo = str(brand.logo);
      if (state.brandLogo) q('ov-b-logo').textContent = 'Logo set ✓';
      const items = Array.isArray(b.items) ? b.items.map(obj).map((it) => ({ name: str(it.name), tag: str(it.tag),
        accent: hex(it.accent, '#a855f7'), glow: hex(it.glow, hex(it.accent, '#c98bff')), logo: str(it.logo) })) : [];
      state.items = items.length ? items : [blankBannerItem()];
      renderItems();

      const goals = Array.isArray(obj(goals0).goals) ? obj(goals0).goals.map(obj) : [];
      state.goals = goals.length ? goals.map((g) => ({ type: str(g.type, 'follow'), label: str(g.label),
        target: Number.isFinite(g.target) ? g.target : 1, start: Number.isFinite(g.start) ? g.start : 0,
        accent: hex(g.accent, '#22d3a0') })) : [firstGoal()];
      renderGoals();

      const l = obj(labels0);
      overlayLooks.labelTicks(l).forEach((on, i) => { q(`ov-l-${LABEL_TYPES[i][0]}`).checked = on; });
      q('ov-l-accent').value = hex(l.accent, '#22d3a0');
    },
    saves: ['ov-c-save', 'ov-b-save', 'ov-g-save', 'ov-l-save'],
  });
  onShellEvent('counter', showCounter);

  return () => {
    renderItems();
    renderGoals();
    hotkeys.show();
    wireOverlayUrl('ov-counter', 'counter', 'Counter');
    wireOverlayUrl('ov-banner', 'banner', 'Banner');
    wireOverlayUrl('ov-goals', 'goals', 'Goals', true);
    wireOverlayUrl('ov-labels', 'labels', 'Labels', true);
    hotkeys.registerStored();
    loader.load();
  };
}
