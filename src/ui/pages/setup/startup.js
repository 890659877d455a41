// "Startup & hotkeys": launching at login and the global action hotkeys (kept in page storage and registered with the
// program).
import { $, make } from '../../lib/dom.js';
import { button, cardSection, checkbox, setStatus, statusLine } from '../../lib/fields.js';
import { captureCombo, prettyHotkey } from '../../lib/hotkeys.js';
import { errorText, hostSystemName } from '../../lib/text.js';
import { invoke } from '../../lib/bridge.js';
import { pageStore } from '../../lib/storage.js';
import { toast } from '../../lib/notify.js';

const ACTION_HOTKEYS = [
  ['mute', 'Panic-mute alerts:', 'Panic-mute alerts'],
  ['replay', 'Replay last alert:', 'Replay last alert'],
  ['clip', 'Save replay clip:', 'Save replay clip'],
  ['panic', 'Panic / privacy (hide alerts + chat, mute):', 'Panic / privacy'],
  ['marker', 'Mark a moment (for the editor):', 'Mark a moment'],
  ['skiptts', 'Skip current TTS read-out (dump a bad one):', 'Skip current TTS'],
];
const hotkeyKey = (action) => `gc.act.hk.${action}`;

function applyActionHotkeys() {
  const args = {};
  for (const [action] of ACTION_HOTKEYS) args[action] = pageStore.get(hotkeyKey(action)) || null;
  return invoke('set_action_hotkeys', args).catch((err) => toast(`Hotkey error: ${errorText(err)}`, 'err'));
}

export function startupCard(grid) {
  const card = cardSection({ id: 'card-startup', tab: 'setup', title: 'Startup & hotkeys' });
  const rows = make('div', { class: 'hk-rows' });
  for (const [action, rowLabel, captureLabel] of ACTION_HOTKEYS) {
    // Named by its row's label and its own text (the combo or "not set"), as both read on screen.
    const capture = button(`hk-${action}`, 'not set', 'btn sm', { 'aria-labelledby': `hk-${action}-label hk-${action}` });
    const clear = button(`hk-${action}-clear`, '✕', 'btn ghost xs', { title: 'clear', 'aria-label': `Clear the ${captureLabel} hotkey` });
    capture.addEventListener('click', () => captureCombo(capture, captureLabel, (combo) => {
      pageStore.set(hotkeyKey(action), combo);
      applyActionHotkeys();
    }));
    clear.addEventListener('click', () => {
      try { localStorage.removeItem(hotkeyKey(action)); } catch (_) { /* storage off */ }
      capture.textContent = 'not set';
      applyActionHotkeys();
    });
    rows.append(make('div', { class: 'hk-row' }, make('span', { id: `hk-${action}-label`, text: rowLabel }), capture, clear));
  }
  const system = hostSystemName();
  card.append(
    make('p', { class: 'muted', text: `Launch glowcast with ${system} so the hub + overlays are ready before OBS opens. `
      + "Global hotkeys fire even while you're in-game." }),
    checkbox('autostart-toggle', `Launch on ${system} login`),
    statusLine('startup-status'),
    make('div', { class: 'subhead', text: 'Global action hotkeys' }), rows);
  const toggle = card.querySelector('#autostart-toggle');
  toggle.addEventListener('change', async () => {
    const want = toggle.checked;
    try {
      const now = (await invoke('set_autostart', { enabled: want })) === true;
      toggle.checked = now;
      setStatus('startup-status', now ? `will launch with ${system}` : "won't launch on login", now ? 'on' : '');
      toast(now ? 'Auto-start on' : 'Auto-start off');
    } catch (err) {
      toggle.checked = !want;
      toast(errorText(err), 'err');
    }
  });
  const start = () => {
    invoke('autostart_status').then((v) => { toggle.checked = v === true; }, () => {});
    let any = false;
    for (const [action, , captureLabel] of ACTION_HOTKEYS) {
      const combo = pageStore.get(hotkeyKey(action));
      if (!combo) continue;
      any = true;
      $(`hk-${action}`).textContent = `${captureLabel}: ${prettyHotkey(combo)}`;
    }
    if (any) applyActionHotkeys();
  };
  grid.append(card);
  return start;
}
