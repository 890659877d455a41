// The chest tracker block's elements: counts and hotkeys, the overlay's look, and the automatic watch's set-up.
import { make } from '../../../../lib/dom.js';
import { button, field, input, numberInput, statusLine } from '../../../../lib/fields.js';
import { accentInput, overlayUrlRow } from '../../../../lib/overlay.js';
import { CHEST_DEFAULTS } from './state.js';

export function chestMarkup() {
  const pct = (id, label, value) => field(label, numberInput(id, { min: 0, max: 100, value }));
  const handle = (corner) => make('span', { class: `chest-handle ${corner}`, 'data-corner': corner, 'aria-hidden': 'true' });
  return make('div', { id: 'chest-tracker', class: 'chest-tracker' },
    make('h3', { class: 'subhead', text: 'Chest tracker' }),
    overlayUrlRow('ov-chest', 'chest tracker'),
    make('div', { class: 'btn-row counter-row' },
      make('span', { id: 'ov-chest-counts', class: 'chest-counts', text: 'this game 0 · total 0' }),
      button('ov-chest-plus', '+1 chest', 'btn sm'),
      button('ov-chest-minus', '-1 chest', 'btn sm'),
      button('ov-chest-reset-stream', 'reset run', 'btn ghost sm'),
      button('ov-chest-reset-all', 'reset all', 'btn ghost sm'),
      button('ov-chest-hk-plus', '+1: not set', 'btn sm'),
      button('ov-chest-hk-minus', '-1: not set', 'btn sm')),
    make('div', { class: 'three-col' },
      field('Title', input('ov-chest-title', { placeholder: CHEST_DEFAULTS.title })),
      field('Subtitle', input('ov-chest-subtitle', { placeholder: CHEST_DEFAULTS.subtitle })),
      field('Brass accent', accentInput('ov-chest-accent', CHEST_DEFAULTS.accent)),
      field('Sea-glass accent', accentInput('ov-chest-accent2', CHEST_DEFAULTS.accent2))),
    make('div', { class: 'btn-row' }, button('ov-chest-save', 'Save look', 'btn primary sm'), statusLine('ov-chest-status')),

    make('h4', { class: 'chest-auto-title', text: 'Automatic chest watch' }),
    make('p', { class: 'muted chest-note', text: 'Reads only the OBS source\'s picture, here on this machine: no game memory, no input.' }),
    make('div', { class: 'three-col chest-source-row' },
      field('OBS source', input('ov-chest-source', { placeholder: 'Game Capture' })),
      field('Sensitivity %', numberInput('ov-chest-sensitivity', { min: 0, max: 100, value: 50 }))),
    make('div', { class: 'btn-row' },
      button('ov-chest-load', 'Load current OBS frame', 'btn sm'),
      button('ov-chest-auto-area', 'Use automatic chest area', 'btn ghost sm'),
      button('ov-chest-start', 'Start automatic watch', 'btn primary sm'),
      button('ov-chest-stop', 'Stop watch', 'btn sm', { disabled: true }),
      make('span', { id: 'ov-chest-pill', class: 'chest-pill', role: 'status', text: 'off' })),
    make('div', { id: 'ov-chest-detail', class: 'status chest-detail', 'aria-live': 'polite', text: 'manual controls remain available' }),
    make('div', { id: 'ov-chest-picker', class: 'chest-picker' },
      make('img', { id: 'ov-chest-frame', class: 'chest-frame', alt: 'OBS frame of the watched source', hidden: true }),
      make('p', { id: 'ov-chest-empty', class: 'chest-empty', text: 'Your OBS frame will appear here.' }),
      make('div', { id: 'ov-chest-box', class: 'chest-box', hidden: true },
        handle('nw'), handle('ne'), handle('sw'), handle('se'),
        make('span', { class: 'chest-box-label', text: 'WATCH AREA' })),
      make('span', { id: 'ov-chest-badge', class: 'chest-badge', hidden: true })),
    make('div', { class: 'num-grid chest-region' },
      pct('ov-chest-x', 'Left %', 34), pct('ov-chest-y', 'Top %', 24), pct('ov-chest-w', 'Width %', 40),
      pct('ov-chest-h', 'Height %', 48)),
    statusLine('ov-chest-picker-status'));
}
