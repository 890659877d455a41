// The clip trimmer card's elements.
import { make } from '../../../lib/dom.js';
import { button, cardSection, checkbox, field, input } from '../../../lib/fields.js';

// A field that takes the rest of its row.
export function grow(el) {
  el.classList.add('grow');
  return el;
}

export function trimMarkup() {
  const card = cardSection({ id: 'card-trim', tab: 'tools', title: 'Trim a clip', span2: true,
    head: [make('span', { id: 'trim-tag', class: 'tag', hidden: true })] });
  const range = (id, label) => make('input', { id, type: 'range', min: '0', max: '1', step: '0.01', value: '0', 'aria-label': label });
  card.append(
    make('p', { class: 'muted', text: 'Cut a video, GIF or sound on this machine and save it beside your alert media.' }),
    make('div', { id: 'trim-empty', class: 'empty drop' }, make('span', { text: 'No file open. ' }),
      button('trim-open', 'Open a file…', 'btn sm')),
    make('div', { id: 'trim-editor', class: 'trim-editor', hidden: true },
      make('div', { id: 'trim-info', class: 'trim-info' }),
      make('div', { id: 'trim-preview', class: 'trim-preview' }),
      make('div', { class: 'trim-bar', id: 'trim-bar' }, make('div', { id: 'trim-band', class: 'band' }),
        make('div', { id: 'trim-head', class: 'head' })),
      make('div', { class: 'trim-handles' }, range('trim-in-range', 'In point'), range('trim-out-range', 'Out point')),
      make('div', { class: 'btn-row' },
        field('In (s)', input('trim-in', { type: 'number', min: '0', step: '0.01' })),
        button('trim-in-now', '⇤', 'btn ghost xs', { 'aria-label': 'In point at the play position', title: 'in at the play position' }),
        field('Out (s)', input('trim-out', { type: 'number', min: '0', step: '0.01' })),
        button('trim-out-now', '⇥', 'btn ghost xs', { 'aria-label': 'Out point at the play position', title: 'out at the play position' }),
        make('span', { id: 'trim-len', class: 'tag' }),
        button('trim-play', '▶ Play selection', 'btn ghost sm')),
      make('div', { class: 'checks' }, make('span', { id: 'trim-mute-wrap' }, checkbox('trim-mute', 'Mute audio')),
        checkbox('trim-fast', 'Fast (stream copy)')),
      make('div', { class: 'btn-row' }, grow(field('Save as', input('trim-output'), 'stream copy is instant but cuts at key frames')),
        button('trim-pick-out', '…', 'btn ghost sm', { 'aria-label': 'Choose where to save' })),
      make('div', { class: 'btn-row' }, button('trim-run', 'Trim & save', 'btn primary sm'),
        button('trim-close', 'Close', 'btn ghost sm'))),
    make('div', { id: 'trim-status', class: 'status', role: 'status', 'aria-live': 'polite' }));
  return card;
}
