// The stream overlays card's elements: counter, sponsor banner, goal bars and recent-event labels.
import { make } from '../../../lib/dom.js';
import { button, cardSection, checkbox, field, input, statusLine } from '../../../lib/fields.js';
import { accentInput, overlayUrlRow } from '../../../lib/overlay.js';
import { LABEL_TYPES } from './state.js';

export function overlaysMarkup() {
  const card = cardSection({ id: 'card-overlays', tab: 'overlays', title: 'Stream overlays', span2: true });
  card.append(
    make('p', { class: 'muted', text: 'Each overlay is a browser source in OBS. Edits here show on stream at once.' }),
    make('h3', { class: 'subhead', text: 'Counter' }),
    overlayUrlRow('ov-counter', 'counter'),
    make('div', { class: 'btn-row counter-row' },
      make('span', { class: 'count-box' }, make('small', { text: 'stream' }), make('b', { id: 'ov-c-stream', text: '0' })),
      make('span', { class: 'count-box' }, make('small', { text: 'all-time' }), make('b', { id: 'ov-c-alltime', text: '0' })),
      button('ov-c-plus', '+1', 'btn sm', { 'aria-label': 'Counter +1' }),
      button('ov-c-minus', '−1', 'btn sm', { 'aria-label': 'Counter −1' }),
      button('ov-c-reset-stream', 'reset stream', 'btn ghost sm'),
      button('ov-c-reset-all', 'reset all', 'btn ghost sm')),
    make('div', { class: 'three-col' },
      field('Title', input('ov-c-title', { placeholder: 'Deaths' })),
      field('Stream label', input('ov-c-stream-label', { placeholder: 'This Stream' })),
      field('All-time label', input('ov-c-all-label', { placeholder: 'All-Time' })),
      field('Stream colour', accentInput('ov-c-stream-color', '#33a6ea')),
      field('Total colour', accentInput('ov-c-total-color', '#a855f7'))),
    make('div', { class: 'btn-row' }, button('ov-c-logo', 'Insert logo…', 'btn sm'),
      button('ov-c-save', 'Save look', 'btn primary sm'), button('ov-c-hk-plus', '+1: not set', 'btn sm'),
      button('ov-c-hk-minus', '−1: not set', 'btn sm'), statusLine('ov-c-status')),

    make('h3', { class: 'subhead', text: 'Sponsor banner' }),
    overlayUrlRow('ov-banner', 'banner'),
    make('div', { class: 'three-col' },
      field('Brand name', input('ov-b-name')),
      field('Tagline', input('ov-b-sub')),
      make('div', { class: 'field narrow' }, button('ov-b-logo', 'Insert logo…', 'btn sm'))),
    make('div', { id: 'ov-b-items', class: 'rows' }),
    make('div', { class: 'btn-row' }, button('ov-b-add', '+ Add item', 'btn ghost sm'),
      button('ov-b-save', 'Save banner', 'btn primary sm'), statusLine('ov-b-status')),

    make('h3', { class: 'subhead', text: 'Goal bars' }),
    overlayUrlRow('ov-goals', 'goals'),
    make('div', { class: 'goal-row goal-head', 'aria-hidden': 'true' },
      ['Type', 'Label', 'Target', 'Start', 'Colour', ''].map((t) => make('span', { text: t }))),
    make('div', { id: 'ov-g-rows', class: 'rows' }),
    make('div', { class: 'btn-row' }, button('ov-g-add', '+ Add goal', 'btn ghost sm'),
      button('ov-g-save', 'Save goals', 'btn primary sm'), button('ov-g-reset', 'Reset session counts', 'btn ghost sm'),
      statusLine('ov-g-status')),

    make('h3', { class: 'subhead', text: 'Recent-event labels' }),
    overlayUrlRow('ov-labels', 'labels'),
    make('div', { class: 'checks' }, LABEL_TYPES.map(([t, label]) => checkbox(`ov-l-${t}`, label, { checked: true }))),
    make('div', { class: 'btn-row' }, field('Accent', accentInput('ov-l-accent', '#22d3a0')),
      button('ov-l-save', 'Save labels', 'btn primary sm'), button('ov-l-reset', 'Reset session', 'btn ghost sm'),
      statusLine('ov-l-status')));
  return card;
}
