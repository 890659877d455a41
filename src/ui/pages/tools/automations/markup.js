// The automations card's elements: its frame, and the pickers and field widths the list and the editor build.
import { make } from '../../../lib/dom.js';
import { button, cardSection, statusLine } from '../../../lib/fields.js';

export function automationsMarkup() {
  const card = cardSection({ id: 'card-automations', tab: 'tools', title: 'Automations', span2: true,
    head: [make('span', { class: 'tag', text: 'Actions & Events' }), button('au-new', '+ New rule', 'btn sm primary')] });
  card.append(
    make('p', { class: 'muted', text: 'When something happens on stream, do something: play a sound, speak, fire an '
      + 'alert, bump the counter, switch OBS or post to Discord. A save applies at once.' }),
    make('div', { id: 'au-body', class: 'au-body' }),
    statusLine('au-status'));
  return card;
}

// A picker over `options` ([value, label]); a stored value that is not offered stays shown and chosen.
export function auSelect(id, label, options, value, placeholder) {
  const sel = make('select', { id, 'aria-label': label });
  if (placeholder !== undefined) sel.append(make('option', { value: '', text: placeholder }));
  for (const [v, text] of options) sel.append(make('option', { value: v, text }));
  if (value && !options.some(([v]) => v === value)) sel.append(make('option', { value, text: value }));
  sel.value = value ?? '';
  return sel;
}

// The cooldown field keeps a short width; a text with placeholders takes the rest of its row.
export function auNarrow(el) {
  el.classList.add('au-narrow');
  return el;
}
export function auWide(el) {
  el.classList.add('au-wide');
  return el;
}
