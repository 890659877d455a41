// The tournament tracker card's elements.
import { make } from '../../../lib/dom.js';
import { button, cardSection, checkbox, field, input, numberInput, select, statusLine } from '../../../lib/fields.js';
import { accentSwatches } from '../../../lib/look.js';
import { accentInput, overlayUrlRow } from '../../../lib/overlay.js';
import { REGIONS } from '../../../lib/tournament.js';

export function tourneyMarkup() {
  const card = cardSection({ id: 'card-tourney', tab: 'overlays', title: 'Tournament tracker', span2: true,
    head: [make('span', { id: 'tn-games', class: 'tag', text: 'game 0' })] });
  card.append(
    make('p', { class: 'muted', text: 'Your points for day 1 and day 2 against the qualifying cutoff. Fetch the live '
      + 'cutoff and your own points, and they refresh every 75 s while glowcast is open.' }),
    overlayUrlRow('ov-tourney', 'tournament'),
    make('h3', { class: 'subhead', text: 'Live cutoff' }),
    make('div', { class: 'btn-row' },
      field('Region', select('tn-region', REGIONS, { class: 'gm-select', 'aria-label': 'Region' })),
      button('tn-fetch', 'Fetch live cutoff', 'btn sm')),
    make('div', { class: 'three-col gm-window' },
      make('label', { class: 'field', id: 'tn-window-field', hidden: true }, make('span', { text: 'Tournament window' }),
        make('select', { id: 'tn-window', class: 'gm-select' }))),
    make('div', { class: 'btn-row' },
      field('Epic IGN', input('tn-ign', { placeholder: 'your in-game name', maxlength: 40 })),
      button('tn-points-btn', 'Fetch my points', 'btn sm'),
      checkbox('tn-auto', 'Auto refresh every 75 s')),
    make('h3', { class: 'subhead', text: 'On the overlay' }),
    make('div', { class: 'three-col' },
      field('Tournament', input('tn-name', { placeholder: 'Cash Cup', maxlength: 60 })),
      field('Round', input('tn-round', { placeholder: 'Round 2', maxlength: 40 })),
      field('Cutoff is', input('tn-cut-label', { placeholder: 'Top 50', maxlength: 24 })),
      field('Cutoff points', numberInput('tn-cutoff', { min: 0 }))),
    make('div', { class: 'three-col' },
      field('Games per day', numberInput('tn-games-total', { min: 0 })),
      field('Day 1 points', numberInput('tn-day1', { min: 0 })),
      field('Day 2 points', numberInput('tn-day2', { min: 0 })),
      field('Playing', select('tn-day', [['1', 'Day 1'], ['2', 'Day 2']], { class: 'gm-select', 'aria-label': 'Day being played' })),
      field('Accent', accentInput('tn-accent', '#22d3a0'))),
    accentSwatches('tn-swatches'),
    make('div', { class: 'btn-row' },
      field('This game', numberInput('tn-game-pts', { min: 0 })),
      button('tn-add-game', '+ Add game (current day)', 'btn sm'),
      button('tn-show', 'Show on stream', 'btn primary sm'),
      button('tn-reset', 'Reset', 'btn ghost sm'),
      button('tn-hide', 'Hide overlay', 'btn ghost sm')),
    statusLine('tn-status'));
  return card;
}
