// The cockpit drawn from its state and its refresh (one read at a time; calls during a read make one follow-up); the
// OBS stream and Replay Buffer actions that read again after are in actions.js.
import { $, drawWhenShown, make } from '../../../lib/dom.js';
import { hhmmss } from '../../../lib/text.js';
import { glowcastAnswering, onGlowcastLink } from '../../../lib/link.js';
import { CONTROLLED_TEST, CONTROL_CENTER, CONTROL_PLATFORMS, controlView, labelsOf, streamOf } from './state.js';

function setState(id, state, text) {
  const el = $(id);
  if (!el) return;
  el.setAttribute('data-state', state);
  if (text !== undefined) el.textContent = text;
}

export function renderControlCenter(rec) {
  if (!$('control-center') || !rec) return;
  const v = controlView(glowcastAnswering() ? rec : { ...rec, glowcast: false });
  setState('cc-overall', v.overall[0], v.overall[1]);
  $('cc-summary').textContent = v.overall[2];
  for (const [id, [state, text]] of Object.entries(v.badges)) setState(`cc-${id}`, state, text);
  $('cc-last-checked').textContent = `Last checked ${hhmmss(rec.checkedAt)}`;
  $('cc-readiness-list').replaceChildren(...v.rows.map(([state, label, detail]) => make('li', { class: 'cc-row', 'data-state': state },
    make('i', { class: 'cc-dot', 'aria-hidden': 'true' }), make('div', {}, make('b', { text: label }), make('span', { text: detail })))));
  setState('cc-readiness-state', v.next[0], v.next[2]);
  $('cc-next-step').textContent = v.next[1];
  for (const p of CONTROL_PLATFORMS) {
    const s = v.states[p.key];
    setState(`cc-${p.key}-status`, s.state, s.label);
    $(`cc-${p.key}-meta`).textContent = s.meta;
    $(`cc-${p.key}-detail`).textContent = s.detail;
    $(`cc-${p.key}-action`).textContent = s.state === 'ready' ? 'Open connected path' : s.state === 'warn' ? 'Reconnect / check'
      : p.key === 'twitch' ? 'Open Twitch setup' : 'Open chat setup';
    $(`cc-${p.key}`).setAttribute('data-state', s.state);
  }
  const obsBtn = $('cc-obs-action');
  obsBtn.textContent = v.obsAction;
  obsBtn.disabled = false;
  const replayBtn = $('cc-replay-action');
  replayBtn.textContent = v.replayAction;
  replayBtn.disabled = rec.obs !== true;
  $('cc-replay-save').disabled = !v.canSave;
  const select = $('cc-test-platform');
  const keep = select.value || CONTROLLED_TEST.target;
  const options = [make('option', { value: 'auto', text: `Any active destination (${v.active.length ? labelsOf(v.active) : 'none connected'})` })];
  for (const p of CONTROL_PLATFORMS) {
    const s = v.states[p.key].state;
    const o = make('option', { value: p.key, text: `${p.label} — ${s === 'ready' ? 'connected' : s === 'warn' ? 'needs attention' : 'not connected'}` });
    o.disabled = !(s === 'ready' || s === 'warn');
    options.push(o);
  }
  select.replaceChildren(...options);
  select.value = options.some((o) => o.value === keep && !o.disabled) ? keep : 'auto';
  CONTROLLED_TEST.target = select.value;
  renderControlledTest();
}

// Grey at once when glowcast stops answering; read again as soon as it answers.
onGlowcastLink((ok) => { if (ok) queueControlCenterRefresh(); else renderControlCenter(CONTROL_CENTER.data); });

const controlTestStateLabel = (state) => ({ ready: 'Passed', checking: 'Checking', info: 'Manual check', warn: 'Needs attention',
  unknown: 'Unknown' }[state] || 'Not ready');

export function renderControlledTest() {
  const t = CONTROLLED_TEST;
  const panel = $('cc-test-panel');
  if (!panel) return;
  panel.hidden = !t.visible;
  $('cc-test-title').textContent = t.title;
  setState('cc-test-state', t.state, controlTestStateLabel(t.state));
  $('cc-test-result').textContent = t.result;
  $('cc-test-steps').replaceChildren(...t.steps.map(([state, label, detail]) => make('li', { class: 'cc-row', 'data-state': state },
    make('i', { class: 'cc-dot', 'aria-hidden': 'true' }),
    make('div', {}, make('b', { text: label }), make('em', { class: 'cc-step-state', text: controlTestStateLabel(state) }),
      make('span', { text: detail })))));
  const run = $('cc-controlled-test');
  run.disabled = t.running;
  run.textContent = t.running ? 'Running controlled test…' : 'Run controlled test';
  const end = $('cc-test-end');
  end.hidden = !(t.startedAt > 0 && streamOf(CONTROL_CENTER.data).streaming);
  end.disabled = t.running;
}

export function queueControlCenterRefresh(delay = 220) {
  if (!$('control-center')) return;
  clearTimeout(CONTROL_CENTER.timer);
  CONTROL_CENTER.timer = null;
  // The read only draws the card: a hidden dashboard reads once when it shows again.
  if (document.hidden) { drawWhenShown(refreshControlCenter); return; }
  CONTROL_CENTER.timer = setTimeout(() => { CONTROL_CENTER.timer = null; drawWhenShown(refreshControlCenter); }, delay);
}

export async function refreshControlCenter({ manual = false } = {}) {
  if (CONTROL_CENTER.refreshing) { CONTROL_CENTER.queued = true; return; }
  CONTROL_CENTER.refreshing = true;
  const btn = $('cc-refresh');
  if (manual && btn) {
    btn.classList.add('is-refreshing');
    btn.setAttribute('aria-busy', 'true');
    btn.setAttribute('aria-label', 'Refreshing status');
  }
  try {
    CONTROL_CENTER.data = await CONTROL_CENTER.read();
    renderControlCenter(CONTROL_CENTER.data);
  } finally {
    CONTROL_CENTER.refreshing = false;
    if (manual && btn) {
      btn.classList.remove('is-refreshing');
      btn.removeAttribute('aria-busy');
      btn.removeAttribute('aria-label');
    }
    if (CONTROL_CENTER.queued) {
      CONTROL_CENTER.queued = false;
      queueControlCenterRefresh(60);
    }
  }
}
