// The overlays page's uptime & clock: how long the stream has been live (started by itself at go-live), or the time.
import { invoke } from '../../lib/bridge.js';
import { make, within } from '../../lib/dom.js';
import { button, cardSection, field, input, loadedCard, select, statusLine } from '../../lib/fields.js';
import { oneOf, saveLook } from '../../lib/look.js';
import { accentInput, overlayUrlRow, wireOverlayUrl } from '../../lib/overlay.js';
import { hex, obj, str } from '../../lib/values.js';

const UP_MODES = [['uptime', 'Uptime — since go-live'], ['clock', 'Clock — current time']];
const UP_CORNERS = [['tl', 'Top left'], ['tr', 'Top right'], ['bl', 'Bottom left'], ['br', 'Bottom right']];

export function uptimeCard(grid) {
  const card = cardSection({ id: 'card-uptime', tab: 'overlays', title: 'Uptime & clock' });
  card.append(
    make('p', { class: 'muted', text: 'How long you have been live (it starts by itself when the stream goes online), '
      + 'or the time of day.' }),
    overlayUrlRow('ov-up', 'Uptime'),
    make('div', { class: 'three-col' },
      field('Shows', select('up-mode', UP_MODES)),
      field('Label', input('up-label', { placeholder: 'UPTIME' })),
      field('Corner', select('up-corner', UP_CORNERS)),
      field('Accent', accentInput('up-accent', '#22d3a0'))),
    make('div', { class: 'btn-row' }, button('up-save', 'Save look', 'btn primary sm'),
      button('up-start', 'Start / reset uptime', 'btn sm'), statusLine('up-status')));
  grid.append(card);
  const q = within(card);
  q('up-corner').value = 'tr';
  const loader = loadedCard(card, {
    load: () => invoke('get_overlay_config', { name: 'uptime' }),
    apply: (c0) => {
      const c = obj(c0);
      q('up-mode').value = oneOf(c.mode, UP_MODES, q('up-mode').value);
      q('up-label').value = str(c.label);
      q('up-accent').value = hex(c.accent, q('up-accent').value);
      q('up-corner').value = oneOf(c.corner, UP_CORNERS, q('up-corner').value);
    },
    saves: ['up-save', 'up-start'],
  });
  q('up-save').addEventListener('click', () => {
    if (!loader.loaded) return;
    saveLook(q('up-status'), 'uptime', { mode: q('up-mode').value, label: q('up-label').value.trim(),
      accent: q('up-accent').value, corner: q('up-corner').value }, 'saved', 'Uptime look saved');
  });
  q('up-start').addEventListener('click', () => {
    if (!loader.loaded) return;
    q('up-mode').value = 'uptime';
    saveLook(q('up-status'), 'uptime', { startedAt: Date.now(), mode: 'uptime' }, 'uptime started now',
      'Uptime reset to 0');
  });
  return () => { wireOverlayUrl('ov-up', 'uptime', 'Uptime', true); loader.load(); };
}
