// The elements of the bot card: the card itself, and one row per command and per timer (each field writes into its
// record as it is typed).
import { button, cardSection, checkbox, field, input, statusLine } from '../../../lib/fields.js';
import { make } from '../../../lib/dom.js';
import { overlayUrlRow } from '../../../lib/overlay.js';
import { splitList, str, wholeOr } from '../../../lib/values.js';
import { newPanel } from './state.js';

export function botMarkup() {
  const card = cardSection({ id: 'card-bot', tab: 'chat', title: 'Chat commands & bot', span2: true,
    head: [statusLine('bot-status'), button('bot-toggle', 'Start bot', 'btn primary sm')] });
  card.append(
    make('p', { class: 'muted', text: 'Your Twitch chat bot: custom commands with an optional on-screen panel, '
      + 'auto-timers, a first-time greeting and quotes. The running bot picks up every save live.' }),
    make('div', { class: 'btn-row' },
      checkbox('bot-enabled', 'respond to commands', { checked: true }),
      field('Prefix', input('bot-prefix', { maxlength: 3, value: '!', class: 'prefix' }))),
    make('div', { class: 'subhead', text: 'Commands' }),
    make('div', { id: 'bot-cmds', class: 'rows' }),
    button('bot-add-cmd', '+ Add command', 'btn sm'),
    make('div', { class: 'subhead', text: 'Auto-timers' }),
    make('div', { id: 'bot-timers', class: 'rows' }),
    button('bot-add-timer', '+ Add timer', 'btn sm'),
    make('div', { class: 'subhead', text: 'Greeting & quotes' }),
    checkbox('bot-greet-on', 'Greet first-time chatters'),
    field('Greeting', input('bot-greet-msg', { placeholder: '👋 Welcome in, {user}!' })),
    checkbox('bot-quotes', '!quote — anyone gets a random quote, moderators add one'),
    make('div', { class: 'subhead', text: 'Settings panel (OBS source):' }),
    overlayUrlRow('panel', 'settings panel'),
    make('div', { class: 'btn-row' }, button('bot-save', 'Save commands', 'btn primary'), statusLine('cmd-status')));
  return card;
}

// A command's row; `onDelete(c)` when its ✕ is pressed.
export function cmdRow(c, onDelete) {
  const row = make('div', { class: c.enabled === false ? 'cmd-row off' : 'cmd-row' });
  const panelBox = make('div', { class: 'panel-edit', hidden: !c.panel });
  const title = input('', { placeholder: 'panel title', 'aria-label': 'Panel title', value: c.panel ? str(c.panel.title) : '' });
  const lines = make('textarea', { rows: 3, placeholder: 'panel lines — one per row', 'aria-label': 'Panel lines' });
  lines.value = c.panel && Array.isArray(c.panel.lines) ? c.panel.lines.join('\n') : '';
  title.addEventListener('input', () => { if (c.panel) { c.panel.title = title.value.trim() || 'SETTINGS'; } });
  lines.addEventListener('input', () => { if (c.panel) c.panel.lines = splitList(lines.value, /\n/); });
  const on = make('input', { type: 'checkbox', checked: c.enabled !== false, 'aria-label': 'Command enabled',
    onchange: (e) => { c.enabled = e.target.checked; row.classList.toggle('off', !c.enabled); } });
  const panelOn = make('input', { type: 'checkbox', checked: !!c.panel, onchange: (e) => {
    c.panel = e.target.checked ? newPanel(title.value, lines.value) : null;
    panelBox.hidden = !e.target.checked;
  } });
  row.append(
    make('div', { class: 'cmd-line' }, on,
      input('', { class: 'trigger', value: c.trigger, 'aria-label': 'Trigger', oninput: (e) => { c.trigger = e.target.value; } }),
      input('', { class: 'aliases', value: c.aliases.join(', '), placeholder: 'aliases', 'aria-label': 'Aliases',
        oninput: (e) => { c.aliases = splitList(e.target.value); } }),
      make('button', { type: 'button', class: 'btn ghost xs', text: '✕', 'aria-label': `Delete command ${c.trigger}`,
        onclick: () => onDelete(c) })),
    input('', { class: 'reply', value: c.response, placeholder: 'reply text — supports {user}', 'aria-label': 'Reply text',
      oninput: (e) => { c.response = e.target.value; } }),
    make('div', { class: 'cmd-opts' },
      make('label', { class: 'inline' }, make('span', { text: 'cooldown' }),
        make('input', { type: 'number', min: 0, value: String(c.cooldown), 'aria-label': 'Cooldown in seconds',
          oninput: (e) => { c.cooldown = wholeOr(e.target, 0); } }), make('span', { text: 's' })),
      make('label', { class: 'check' }, make('input', { type: 'checkbox', checked: c.mod_only === true,
        onchange: (e) => { c.mod_only = e.target.checked; } }), make('span', { text: 'mods only' })),
      c.action ? make('span', { class: 'tag', title: 'built-in action', text: `⚙ ${c.action}` }) : null,
      make('label', { class: 'check' }, panelOn, make('span', { text: 'on-screen panel' }))),
    panelBox);
  panelBox.append(title, lines);
  return row;
}

// A timer's row; `onDelete(t)` when its ✕ is pressed.
export function timerRow(t, onDelete) {
  const row = make('div', { class: t.enabled === false ? 'timer-row off' : 'timer-row' });
  row.append(
    make('input', { type: 'checkbox', checked: t.enabled !== false, 'aria-label': 'Timer enabled',
      onchange: (e) => { t.enabled = e.target.checked; row.classList.toggle('off', !t.enabled); } }),
    input('', { value: t.message, placeholder: 'message to auto-post', 'aria-label': 'Timer message',
      oninput: (e) => { t.message = e.target.value; } }),
    make('label', { class: 'inline' }, make('span', { text: 'every' }),
      make('input', { type: 'number', min: 1, value: String(t.minutes), 'aria-label': 'Minutes between posts',
        oninput: (e) => { const n = wholeOr(e.target, 15); t.minutes = n >= 1 ? n : 15; } }), make('span', { text: 'min' })),
    make('button', { type: 'button', class: 'btn ghost xs', text: '✕', 'aria-label': 'Delete timer',
      onclick: () => onDelete(t) }));
  return row;
}
