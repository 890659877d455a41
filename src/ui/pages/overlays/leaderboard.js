// The overlays page's points leaderboard: the viewers with the most loyalty points, as a board on stream.
import { invoke } from '../../lib/bridge.js';
import { make, within } from '../../lib/dom.js';
import { button, cardSection, field, input, loadedCard, numberInput, statusLine } from '../../lib/fields.js';
import { saveLook } from '../../lib/look.js';
import { accentInput, overlayUrlRow, wireOverlayUrl } from '../../lib/overlay.js';
import { hex, num, obj } from '../../lib/values.js';

export function leaderboardCard(grid) {
  const card = cardSection({ id: 'card-leaderboard', tab: 'overlays', title: 'Points leaderboard' });
  card.append(
    make('p', { class: 'muted', text: 'The viewers with the most loyalty points, as a board on stream.' }),
    overlayUrlRow('ov-lb', 'leaderboard'),
    make('div', { class: 'three-col' },
      field('Title', input('lb-title', { placeholder: 'TOP POINTS' })),
      field('Rows shown (1–10)', numberInput('lb-count', { min: 1, max: 10, value: 5 })),
      field('Unit', input('lb-unit', { placeholder: 'pts' })),
      field('Accent', accentInput('lb-accent', '#22d3a0'))),
    make('div', { class: 'btn-row' }, button('lb-save', 'Save look', 'btn primary sm'), statusLine('lb-status')));
  grid.append(card);
  const q = within(card);
  const loader = loadedCard(card, {
    load: () => invoke('get_overlay_config', { name: 'leaderboard' }),
    apply: (c0) => {
      const c = obj(c0);
      if (typeof c.title === 'string') q('lb-title').value = c.title;
      if (Number.isFinite(c.count)) q('lb-count').value = String(c.count);
      if (typeof c.unit === 'string') q('lb-unit').value = c.unit;
      q('lb-accent').value = hex(c.accent, q('lb-accent').value);
    },
    saves: ['lb-save'],
  });
  q('lb-save').addEventListener('click', () => {
    if (!loader.loaded) return;
    const count = num('lb-count', 5);
    saveLook(q('lb-status'), 'leaderboard', { title: q('lb-title').value.trim() || 'TOP POINTS',
      count: count === 0 ? 5 : count, unit: q('lb-unit').value.trim() || 'pts', accent: q('lb-accent').value },
    'saved.', 'Leaderboard look saved', false);
  });
  return () => { wireOverlayUrl('ov-lb', 'leaderboard', 'leaderboard', true); loader.load(); };
}
