// The overlays page's drop plan: where the streamer lands this game, with a strategy note; local tools may push the
// same plan through the hub.
import { invoke } from '../../lib/bridge.js';
import { make, within } from '../../lib/dom.js';
import { button, cardSection, field, input, loadedCard, select, setStatus, statusLine } from '../../lib/fields.js';
import { accentSwatches } from '../../lib/look.js';
import { toast } from '../../lib/notify.js';
import { accentInput, addColorEditor, overlayUrlRow, saveOverlayConfig, wireOverlayUrl } from '../../lib/overlay.js';
import { errorText } from '../../lib/text.js';
import { obj } from '../../lib/values.js';

export function dropmapCard(grid) {
  const card = cardSection({ id: 'card-dropmap', tab: 'overlays', title: 'Drop plan' });
  card.append(
    make('p', { class: 'muted', text: 'Where you land this game, with a strategy note; local tools may push the same '
      + 'plan through the hub.' }),
    overlayUrlRow('ov-dropmap', 'drop plan'),
    make('div', { class: 'three-col' },
      field('Landing spot', input('dm-poi', { placeholder: 'Lonely Labs', maxlength: 48 })),
      field('Glider cut', select('dm-cut', [['', 'no glider cut'], ['Fastest', 'Fastest'], ['Safe', 'Safe']],
        { class: 'gm-select', 'aria-label': 'Glider cut' })),
      field('Accent', accentInput('dm-accent', '#22d3a0'))),
    field('Strategy note', input('dm-note', { placeholder: 'hot drop, rotate north early', maxlength: 120 })),
    accentSwatches('dm-swatches'),
    make('div', { class: 'btn-row' }, button('dm-show', 'Show drop on stream', 'btn primary sm'), statusLine('dm-status')));
  grid.append(card);

  const q = within(card);
  q('dm-show').addEventListener('click', () => {
    if (!loader.loaded) return;
    const config = { poi: q('dm-poi').value.trim(), note: q('dm-note').value.trim(), gliderCut: q('dm-cut').value };
    saveOverlayConfig('dropmap', config).then(() => {
      setStatus(q('dm-status'), 'live on the overlay', 'on');
      toast('Drop plan updated');
    }, (err) => setStatus(q('dm-status'), errorText(err), 'err'));
  });
  const loader = loadedCard(card, {
    load: () => invoke('get_overlay_config', { name: 'dropmap' }),
    apply: (cfg0) => {
      const c = obj(cfg0);
      if (typeof c.poi === 'string') q('dm-poi').value = c.poi;
      if (typeof c.note === 'string') q('dm-note').value = c.note;
      if (['', 'Fastest', 'Safe'].includes(c.gliderCut)) q('dm-cut').value = c.gliderCut;
    },
    saves: ['dm-show'],
  });
  return () => {
    wireOverlayUrl('ov-dropmap', 'dropmap', 'Drop plan', true);
    addColorEditor('dm-swatches', 'dm-accent', 'dropmap');
    loader.load();
  };
}
