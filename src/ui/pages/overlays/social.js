// The overlays page's social bar: the streamer's handles along the bottom of the stream.
import { invoke } from '../../lib/bridge.js';
import { make, within } from '../../lib/dom.js';
import { button, cardSection, field, input, loadedCard, numberInput, select, statusLine } from '../../lib/fields.js';
import { oneOf, saveLook } from '../../lib/look.js';
import { accentInput, overlayUrlRow, wireOverlayUrl } from '../../lib/overlay.js';
import { hex, num, obj, str } from '../../lib/values.js';

const SOCIAL_PLATFORMS = [['twitch', 'Twitch'], ['youtube', 'YouTube'], ['kick', 'Kick'], ['tiktok', 'TikTok'],
  ['x', 'X'], ['instagram', 'Instagram'], ['discord', 'Discord'], ['website', 'Website'], ['other', 'Other']];

export function socialCard(grid) {
  const card = cardSection({ id: 'card-social', tab: 'overlays', title: 'Social bar' });
  card.append(
    make('p', { class: 'muted', text: 'Your handles along the bottom of the stream, one at a time or all together.' }),
    overlayUrlRow('ov-social', 'Social bar'),
    make('div', { class: 'three-col' },
      field('Brand (optional)', input('soc-brand')),
      field('Show', select('soc-mode', [['cycle', 'One at a time'], ['all', 'All at once']])),
      field('Seconds per handle', numberInput('soc-interval', { min: 1, value: 5 })),
      field('Accent', accentInput('soc-accent', '#22d3a0'))),
    make('div', { id: 'soc-rows', class: 'rows' }),
    make('div', { class: 'btn-row' }, button('soc-add', '+ Add handle', 'btn ghost sm'),
      button('soc-save', 'Save', 'btn primary sm'), statusLine('soc-status')));
  grid.append(card);
  const q = within(card);
  let rows = [{ platform: 'twitch', handle: '' }, { platform: 'x', handle: '' }];
  const render = () => {
    q('soc-rows').replaceChildren(...rows.map((r, i) => {
      const platform = select(null, SOCIAL_PLATFORMS, { 'aria-label': `Handle ${i + 1} platform` });
      platform.value = oneOf(r.platform, SOCIAL_PLATFORMS, 'other');
      const handle = make('input', { type: 'text', placeholder: '@handle / url', value: r.handle,
        'aria-label': `Handle ${i + 1}`, autocomplete: 'off', spellcheck: 'false' });
      const remove = button(null, '✕', 'btn ghost xs', { 'aria-label': `Remove handle ${i + 1}` });
      platform.addEventListener('change', () => { r.platform = platform.value; });
      handle.addEventListener('input', () => { r.handle = handle.value; });
      remove.addEventListener('click', () => { rows.splice(i, 1); render(); });
      return make('div', { class: 'social-row' }, platform, handle, remove);
    }));
  };
  q('soc-add').addEventListener('click', () => { rows.push({ platform: 'twitch', handle: '' }); render(); });
  const loader = loadedCard(card, {
    load: () => invoke('get_overlay_config', { name: 'social' }),
    apply: (c0) => {
      const c = obj(c0);
      q('soc-brand').value = str(c.brand);
      q('soc-accent').value = hex(c.accent, '#22d3a0');
      q('soc-mode').value = c.mode === 'all' ? 'all' : 'cycle';
      if (Number.isFinite(c.interval)) q('soc-interval').value = String(c.interval);
      const stored = Array.isArray(c.items) ? c.items.map(obj).map((it) => ({ platform: str(it.platform, 'other'),
        handle: str(it.handle) })) : [];
      if (stored.length) rows = stored;
      render();
    },
    saves: ['soc-save'],
  });
  q('soc-save').addEventListener('click', () => {
    if (!loader.loaded) return;
    const items = rows.filter((r) => r.handle.trim() !== '').map((r) => ({ platform: r.platform, handle: r.handle.trim() }));
    saveLook(q('soc-status'), 'social', { brand: q('soc-brand').value.trim(), accent: q('soc-accent').value,
      mode: q('soc-mode').value, interval: num('soc-interval', 5), items }, 'saved — live in OBS', 'Social bar saved');
  });
  return () => { render(); wireOverlayUrl('ov-social', 'social', 'Social bar', true); loader.load(); };
}
