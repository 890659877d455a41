// "Add to OBS": the overlay's address to copy into a browser source, its preview, and the one-click OBS set-up.
import { boundedInvoke, invoke } from '../../lib/bridge.js';
import { flash, make } from '../../lib/dom.js';
import { toast } from '../../lib/notify.js';
import { pageStore } from '../../lib/storage.js';
import { errorText } from '../../lib/text.js';
import { tell } from '../../lib/refresh.js';
import { decorateOverlayRows } from './add-to-obs/overlay-rows.js';
import { initObsQuickSetup } from './add-to-obs/quick-setup.js';
import { HUB_SHOWN } from '../../lib/hub.js';

export function addToObsCard(grid) {
  const url = make('code', { id: 'obs-url', class: 'url', text: `${HUB_SHOWN}/overlay/overlay.html` });
  const copy = make('button', { type: 'button', id: 'copy-url', class: 'btn sm', text: 'Copy' });
  const preview = make('button', { type: 'button', id: 'open-preview', class: 'btn ghost sm', text: 'Preview' });
  const card = make('section', { class: 'card span2', 'data-tab': 'setup', id: 'card-obs' },
    make('div', { class: 'card-head' }, make('h2', {}, make('span', { class: 'step', text: '2' }), 'Add to OBS')),
    make('p', { class: 'muted', text: 'Add this address to OBS as a browser source (1920 × 1080) to show your alerts on stream.' }),
    make('div', { class: 'url-row' }, url, copy, preview));
  grid.append(card);

  copy.addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(url.textContent);
      flash(copy, 'Copied!');
      toast('OBS overlay URL copied to clipboard');
      pageStore.set('gc.obsCopied', '1');
      tell('setup changed');
    } catch (_) {
      flash(copy, 'Copy failed');
      toast("Couldn't copy — select the URL and copy manually", 'err');
    }
  });
  preview.addEventListener('click', () => {
    invoke('open_external', { url: url.textContent }).catch((err) => toast(errorText(err), 'err'));
  });
  return () => {
    boundedInvoke('hub_url').then((u) => { url.textContent = String(u); }).catch(() => {});
    initObsQuickSetup(card);
    decorateOverlayRows(grid);
  };
}
