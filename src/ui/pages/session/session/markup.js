// The elements of the "This session" card.
import { make } from '../../../lib/dom.js';
import { button, cardSection } from '../../../lib/fields.js';
import { countLabel } from '../../../lib/text.js';

export function sessionMarkup() {
  const card = cardSection({ id: 'card-session', tab: 'session', title: 'This session', span2: true,
    head: [make('span', { id: 'sess-uptime', class: 'heartbeat', role: 'status', text: 'not started' })] });
  card.append(
    make('div', { class: 'btn-row' }, button('sess-start', 'Start session', 'btn primary'), button('sess-stop', 'End session', 'btn'),
      button('sess-copy', 'Copy recap', 'btn sm'), button('sess-download', 'Save recap…', 'btn ghost sm')),
    make('div', { id: 'sess-tiles', class: 'stat-tiles' }),
    make('div', { class: 'subhead', text: 'New followers' }),
    make('p', { id: 'sess-followers', class: 'muted', text: 'none yet' }),
    make('div', { class: 'subhead', text: 'Stream history' }),
    make('p', { id: 'hist-lifetime', class: 'muted' }),
    make('div', { id: 'hist-totals', class: 'stat-tiles small' }),
    make('div', { id: 'hist-rows', class: 'hist-rows' }),
    make('div', { class: 'btn-row' }, button('hist-copy', 'Copy history (CSV)', 'btn sm')));
  return card;
}

// A row of figures: [label, value] pairs.
export function statTiles(box, figures) {
  box.replaceChildren(...figures.map(([label, value]) => make('div', { class: 'stat' },
    make('b', { text: String(value) }), make('span', { text: countLabel(value, label) }))));
}
