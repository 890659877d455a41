// A card's parts: its section, labelled fields, buttons, status lines and the "not loaded" state of a failed load.
import { $, make } from './dom.js';
import { errorText, redactSecrets } from './text.js';
import { invoke } from './bridge.js';
import { toast } from './notify.js';

// A card of a page: section.card with its heading row; `head` holds what sits right of the heading.
export function cardSection({ id, tab, title, span2 = false, head = [] }) {
  const h2 = make('h2', { id: `${id}-title`, text: title });
  return make('section', { class: span2 ? 'card span2 page-card' : 'card page-card', id, 'data-tab': tab,
    'aria-labelledby': `${id}-title` }, make('div', { class: 'card-head' }, h2, make('div', { class: 'head-side' }, head)));
}

// A labelled input: the label wraps its control, so every input has a name a screen reader reads.
export function field(label, control, hint) {
  const narrow = control.tagName === 'INPUT' && control.type === 'color';
  const cls = narrow ? 'field narrow' : control.tagName === 'SELECT' ? 'field pick' : 'field';
  return make('label', { class: cls }, make('span', { text: label }), control,
    hint ? make('small', { class: 'hint', text: hint }) : null);
}

// The field on a row of its own in a row of fields (its example text is long).
export function wide(fieldLabel) {
  fieldLabel.classList.add('wide');
  return fieldLabel;
}

export function input(id, attrs = {}) {
  return make('input', { id, type: 'text', autocomplete: 'off', spellcheck: 'false', ...attrs });
}

export function numberInput(id, { min = 0, max, value } = {}) {
  return input(id, { type: 'number', inputmode: 'numeric', min, max, value: value === undefined ? undefined : String(value) });
}

export function checkbox(id, label, attrs = {}) {
  return make('label', { class: 'check' }, make('input', { id, type: 'checkbox', ...attrs }), make('span', { text: label }));
}

export function button(id, text, cls = 'btn', attrs = {}) {
  return make('button', { id, type: 'button', class: cls, text, ...attrs });
}

// A <select> of [value, text] pairs.
export function select(id, options, attrs = {}) {
  return make('select', { id, ...attrs }, options.map(([value, text]) => make('option', { value, text })));
}

// A status line; styles: '' (plain), 'on', 'err', 'warn'.
export function statusLine(id, text = '') {
  return make('div', { id, class: 'status', role: 'status', 'aria-live': 'polite', text });
}

export function setStatus(target, text, style = '') {
  const el = typeof target === 'string' ? $(target) : target;
  if (!el) return;
  // An unchanged line is not written again: some reports come again every second (the media watcher's), and each
  // write costs a style pass and a paint, hidden dashboard or not.
  const shown = style === 'err' || style === 'warn' ? redactSecrets(text) : String(text);
  if (el.textContent !== shown) el.textContent = shown;
  for (const s of ['on', 'err', 'warn']) if (s !== style && el.classList.contains(s)) el.classList.remove(s);
  if (style && !el.classList.contains(style)) el.classList.add(style);
}

// A hint line's text and style ('' plain, 'on', 'err', 'warn').
export function setHint(id, text, cls) {
  const el = $(id);
  if (!el) return;
  el.textContent = text;
  el.className = cls ? `hint ${cls}` : 'hint';
}

// A feed row of the chat and tips cards: name tag, input, status text and connect button, ids "<key>-st" and
// "<key>-btn".
export function feedRow(key, name, control, buttonText) {
  return make('div', { class: 'feed-row' },
    make('span', { class: `plat-tag plat-${key}`, text: name }),
    control,
    statusLine(`${key}-st`),
    button(`${key}-btn`, buttonText, 'btn sm'));
}

// What a bot section's save says once the bot has it.
export const SAVED_LIVE = 'saved — the bot picks it up live.';

// A bot section card: fields, one save with its status; `load` fills the fields, `args` builds the save's keys.
export function sectionSave(card, { save, status, command, args, toastText, statusText = SAVED_LIVE, errToast = false }) {
  card.querySelector(`#${save}`).addEventListener('click', async () => {
    try {
      await invoke(command, args());
      setStatus(status, statusText, 'on');
      toast(toastText);
    } catch (err) {
      setStatus(status, errorText(err), 'err');
      if (errToast) toast(errorText(err), 'err');
    }
  });
}

// A card's load: while it has not succeeded, the card shows "not loaded" with a retry and its save buttons stay
// disabled, so a save can never write a failed load's empty lists over the stored ones.
export function loadedCard(card, { load, apply, saves = [] }) {
  const notice = make('div', { class: 'load-failed', role: 'alert', hidden: true });
  const reason = make('span', { class: 'load-reason' });
  const retry = make('button', { type: 'button', class: 'btn xs', text: 'Retry' });
  notice.append(make('b', { text: 'not loaded' }), ' ', reason, ' ', retry);
  card.querySelector('.card-head').after(notice);
  const state = { loaded: false };
  const setSaves = (on) => {
    for (const id of saves) { const b = card.querySelector(`#${id}`); if (b) b.disabled = !on; }
  };
  const run = async () => {
    setSaves(false);
    retry.disabled = true;
    try {
      const data = await load();
      apply(data);
      state.loaded = true;
      notice.hidden = true;
      setSaves(true);
    } catch (err) {
      state.loaded = false;
      reason.textContent = `— ${errorText(err)}`;
      notice.hidden = false;
    } finally {
      retry.disabled = false;
    }
  };
  retry.addEventListener('click', run);
  state.load = run;
  setSaves(false);
  return state;
}
