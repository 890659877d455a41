// The overlays page's webcam frame: a frame drawn on the edges of the camera's browser source.
import { invoke } from '../../lib/bridge.js';
import { make, within } from '../../lib/dom.js';
import { button, cardSection, checkbox, field, input, loadedCard, numberInput, select, statusLine } from '../../lib/fields.js';
import { saveLook } from '../../lib/look.js';
import { accentInput, overlayUrlRow, wireOverlayUrl } from '../../lib/overlay.js';
import { hex, num, obj, str } from '../../lib/values.js';

// A preset only fills the fields; the streamer saves.
const CAM_PRESETS = {
  aurora: { accent: '#22d3a0', accent2: '#9d5cff', radius: 18, border: 4, ticks: true, live: true },
  cyber: { accent: '#38bdf8', accent2: '#f472b6', radius: 10, border: 3, ticks: true, live: true },
  ember: { accent: '#ff6b35', accent2: '#ffd166', radius: 14, border: 5, ticks: false, live: true },
  frost: { accent: '#e0f2fe', accent2: '#60a5fa', radius: 22, border: 3, ticks: true, live: false },
  minimal: { accent: '#f8fafc', accent2: '#94a3b8', radius: 4, border: 2, ticks: false, live: false },
  arcade: { accent: '#a855f7', accent2: '#f43f5e', radius: 26, border: 6, ticks: true, live: true },
};
const CAM_STYLES = [...Object.keys(CAM_PRESETS).map((k) => [k, k[0].toUpperCase() + k.slice(1)]), ['custom', 'Custom']];
const has = (o, k) => Object.prototype.hasOwnProperty.call(o, k);

export function camCard(grid) {
  const card = cardSection({ id: 'card-cam', tab: 'overlays', title: 'Webcam frame' });
  const p = CAM_PRESETS.aurora;
  card.append(
    make('p', { class: 'muted', text: 'A frame around your camera. Size the browser source to the camera; the frame '
      + 'draws on its edges.' }),
    overlayUrlRow('ov-cam', 'Webcam frame'),
    make('div', { class: 'three-col' },
      field('Name tag', input('cam-name')),
      field('Sub-label', input('cam-sub', { placeholder: 'LIVE' })),
      field('Style', select('cam-style', CAM_STYLES))),
    make('div', { class: 'three-col' },
      field('Accent', accentInput('cam-accent', p.accent)),
      field('Accent 2', accentInput('cam-accent2', p.accent2)),
      field('Corner radius', make('input', { id: 'cam-radius', type: 'number', min: '0', step: '2', value: String(p.radius) })),
      field('Border width', numberInput('cam-border', { min: 1, value: p.border }))),
    make('div', { class: 'checks' }, checkbox('cam-ticks', 'Corner ticks', { checked: p.ticks }),
      checkbox('cam-live', 'Blinking live dot', { checked: p.live })),
    make('div', { class: 'btn-row' }, button('cam-save', 'Save', 'btn primary sm'), statusLine('cam-status')));
  grid.append(card);
  const q = within(card);
  q('cam-style').value = 'aurora';
  q('cam-style').addEventListener('change', () => {
    const preset = CAM_PRESETS[q('cam-style').value];
    if (!preset) return;
    q('cam-accent').value = preset.accent;
    q('cam-accent2').value = preset.accent2;
    q('cam-radius').value = String(preset.radius);
    q('cam-border').value = String(preset.border);
    q('cam-ticks').checked = preset.ticks;
    q('cam-live').checked = preset.live;
  });
  const loader = loadedCard(card, {
    load: () => invoke('get_overlay_config', { name: 'cam' }),
    apply: (c0) => {
      const c = obj(c0);
      q('cam-name').value = str(c.name);
      q('cam-sub').value = str(c.sub);
      q('cam-accent').value = hex(c.accent, q('cam-accent').value);
      q('cam-accent2').value = hex(c.accent2, q('cam-accent2').value);
      if (Number.isFinite(c.radius)) q('cam-radius').value = String(c.radius);
      if (Number.isFinite(c.border)) q('cam-border').value = String(c.border);
      q('cam-ticks').checked = c.ticks !== false;
      q('cam-live').checked = c.live !== false;
      if (has(c, 'style')) q('cam-style').value = has(CAM_PRESETS, c.style) ? c.style : 'custom';
    },
    saves: ['cam-save'],
  });
  q('cam-save').addEventListener('click', () => {
    if (!loader.loaded) return;
    saveLook(q('cam-status'), 'cam', { name: q('cam-name').value.trim(), sub: q('cam-sub').value.trim(),
      style: q('cam-style').value, accent: q('cam-accent').value, accent2: q('cam-accent2').value,
      radius: num('cam-radius', 18), border: num('cam-border', 4), ticks: q('cam-ticks').checked,
      live: q('cam-live').checked }, 'saved — live in OBS', 'Webcam frame saved');
  });
  return () => { wireOverlayUrl('ov-cam', 'cam', 'Webcam frame', true); loader.load(); };
}
