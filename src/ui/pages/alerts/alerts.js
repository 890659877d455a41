// "Alerts": the alert list with each alert's editor and test, the master alert volume, and "Test all". Other cards
// redraw the list after they changed it (a pack, an import, a normalisation): loadAlerts, or "alerts changed" on the
// bus from another page.
import { $, icon, make } from '../../lib/dom.js';
import { HUB } from '../../lib/hub.js';
import { button, cardSection } from '../../lib/fields.js';
import { errorText } from '../../lib/text.js';
import { feed, toast } from '../../lib/notify.js';
import { invoke } from '../../lib/bridge.js';
import { str } from '../../lib/values.js';
import { AE_FONTS, aeSleep, eventIcon, eventLabel, fire } from './alerts/state.js';
import { alertEditor } from './alerts/editor.js';
import { testVars } from '../../lib/overlay.js';
import { on } from '../../lib/refresh.js';

export { AE_FONTS };

export async function testAllAlerts() {
  const btn = $('test-all');
  if (!btn || btn.disabled) return;
  const label = btn.textContent;
  btn.disabled = true;
  btn.textContent = 'Testing…';
  try {
    let data;
    try { data = await invoke('list_alerts'); } catch (_) { feed('import alerts first', 'err'); return; }
    const events = [];
    for (const a of Array.isArray(data && data.alerts) ? data.alerts : []) {
      if (a && a.enabled !== false && typeof a.event === 'string' && !events.includes(a.event)) events.push(a.event);
    }
    if (!events.length) { feed('no alerts to preview', 'err'); return; }
    feed(`previewing ${events.length} distinct alert types…`, 'fire');
    try {
      for (const event of events) {
        await invoke('fire_alert', { event, vars: { ...testVars(event), __test: 1 } });
        await aeSleep(350);
      }
    } catch (err) {
      toast(`Alert preview failed: ${errorText(err)}`, 'err');
    }
  } finally {
    btn.textContent = label;
    btn.disabled = false;
  }
}

function alertRow(a, n) {
  const media = a.media && typeof a.media === 'object' ? a.media : null;
  const event = str(a.event, 'alert');
  let thumb;
  if (media && (media.kind === 'image' || media.kind === 'gif') && typeof media.path === 'string') {
    thumb = make('img', { class: 'ae-thumb', alt: '', src: `${HUB}/imported/${encodeURI(media.path)}` });
  } else {
    thumb = media ? make('span', { class: 'ae-thumb', 'aria-hidden': 'true', text: '▶' })
      : make('span', { class: 'ae-thumb', 'aria-hidden': 'true' }, icon(eventIcon(event)));
  }
  const editor = alertEditor(a, n);
  const row = make('div', { class: a.enabled === false ? 'alert-row off' : 'alert-row', 'data-id': str(a.id) },
    thumb,
    make('div', { class: 'ae-name' }, make('b', { text: eventLabel(event) }),
      make('small', { class: 'hint', text: str(a.source_event, str(a.platform)) })),
    button(`ae-${n}-edit`, 'Edit', 'btn ghost xs', { 'aria-label': `Edit the ${eventLabel(event)} alert`,
      'aria-expanded': 'false', 'aria-controls': `ae-${n}-editor`, onclick: (e) => {
        editor.hidden = !editor.hidden;
        e.currentTarget.setAttribute('aria-expanded', String(!editor.hidden));
      } }),
    button(`ae-${n}-fire`, 'Test', 'btn xs', { 'aria-label': `Test the ${eventLabel(event)} alert`,
      onclick: () => fire(event).catch((err) => toast(errorText(err), 'err')) }));
  return [row, editor];
}

export async function loadAlerts() {
  const box = $('alert-list');
  if (!box) return;
  let data;
  try {
    data = await invoke('list_alerts');
  } catch (err) {
    box.replaceChildren(make('div', { class: 'empty', text: errorText(err) }));
    return;
  }
  const alerts = (Array.isArray(data && data.alerts) ? data.alerts : []).filter((a) => a && typeof a === 'object');
  if (!alerts.length) { box.replaceChildren(make('div', { class: 'empty', text: 'no alerts found' })); return; }
  box.replaceChildren(...alerts.flatMap((a, n) => alertRow(a, n)));
}

function masterIcon(n) {
  if (n === 0) return '🔇';
  return n < 50 ? '🔉' : '🔊';
}

function initMasterVolume() {
  const slider = $('master-vol');
  if (!slider) return;
  const show = () => {
    const n = parseInt(slider.value, 10) || 0;
    $('master-vol-out').textContent = `${n}%`;
    $('master-vol-icon').textContent = masterIcon(n);
  };
  let timer = null;
  slider.addEventListener('input', () => {
    show();
    clearTimeout(timer);
    timer = setTimeout(() => {
      invoke('set_master_volume', { volume: parseInt(slider.value, 10) || 0 }).catch(() => {});
    }, 110);
  });
  invoke('get_master_volume').then((v) => {
    const n = Number(v && typeof v === 'object' ? v.master ?? v.volume : v);
    if (Number.isInteger(n) && n >= 0 && n <= 100) slider.value = String(n);
    show();
  }, show);
}

// Other cards and pages change the list (a pack, an import, a normalisation, a clip made an alert) and say so.
on('alerts changed', loadAlerts);

export function alertsCard(grid) {
  const card = cardSection({ id: 'card-alerts', tab: 'alerts', title: 'Alerts', span2: true,
    head: [button('test-all', '▶ Test all', 'btn sm', { onclick: testAllAlerts })] });
  card.append(
    make('div', { class: 'btn-row' },
      make('span', { id: 'master-vol-icon', class: 'ae-icon', 'aria-hidden': 'true', text: '🔊' }),
      make('label', { class: 'inline grow' }, make('span', { text: 'Master alert volume' }),
        make('input', { id: 'master-vol', type: 'range', min: '0', max: '100', value: '80' }),
        make('output', { id: 'master-vol-out', text: '80%' }))),
    make('div', { id: 'alert-list', class: 'rows alert-list' }, make('div', { class: 'empty', text: 'loading alerts…' })));
  grid.append(card);
  return () => { initMasterVolume(); loadAlerts(); };
}
