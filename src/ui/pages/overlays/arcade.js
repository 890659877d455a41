// The overlays page's arcade showcase: the pixelcatapult minigame as an overlay, or its self-running showcase in a
// small window; its tuning, its folders and the counts of its packs.
import { invoke } from '../../lib/bridge.js';
import { debounce, make, within } from '../../lib/dom.js';
import { button, cardSection, field, loadedCard, setStatus, statusLine } from '../../lib/fields.js';
import { pushLive } from '../../lib/look.js';
import { toast } from '../../lib/notify.js';
import { accentInput, overlayUrlRow, wireOverlayUrl } from '../../lib/overlay.js';
import { setSlider, slider } from '../../lib/slider.js';
import { errorText, plural } from '../../lib/text.js';
import { clamp, count, hex, numberOr, obj } from '../../lib/values.js';

const ARCADE_TUNING = [
  ['power', 'Launch power', { min: 12, max: 40, step: 1, value: 23 }, (n) => String(n)],
  ['gravity', 'Gravity', { min: 0.2, max: 0.8, step: 0.02, value: 0.42 }, (n) => n.toFixed(2)],
  ['flaps', 'Mid-air flaps', { min: 0, max: 8, step: 1, value: 4 }, (n) => String(n)],
  ['flapPower', 'Flap strength', { min: 4, max: 14, step: 0.5, value: 8.2 }, (n) => n.toFixed(1)],
];
// The showcase is the game's address with its flag joined on as the address's query allows.
const showcaseUrl = (url) => `${url}${url.includes('?') ? '&' : '?'}mode=showcase`;
const packCounts = (answer) => {
  const a = obj(answer);
  return `${plural(count(a.skins, 0), 'skin')} · ${plural(count(a.backgrounds, 0), 'background')}`;
};

export function arcadeCard(grid) {
  const card = cardSection({ id: 'card-arcade', tab: 'overlays', title: 'Arcade Showcase',
    head: [make('span', { id: 'ac-counts', class: 'tag', text: '0 skins · 0 backgrounds' })] });
  card.append(
    make('p', { class: 'muted', text: 'The pixelcatapult minigame: play it as an overlay, or run the showcase in a '
      + 'small window: it plays by itself, submits no scores and shows viewers where to play.' }),
    make('h3', { class: 'subhead', text: 'Game' }),
    overlayUrlRow('ov-sc', 'arcade game'),
    make('h3', { class: 'subhead', text: 'Showcase' }),
    overlayUrlRow('ov-sc-showcase', 'arcade showcase'),
    make('div', { class: 'brk-media' },
      ARCADE_TUNING.map(([key, label, range, show]) => slider(`ac-${key}`, label, range, show)),
      field('Accent', accentInput('ac-accent', '#22d3a0'))),
    make('div', { class: 'btn-row' },
      button('ac-skins', 'Skins folder', 'btn sm'), button('ac-backgrounds', 'Backgrounds folder', 'btn sm'),
      button('ac-music', 'Music folder', 'btn sm'), button('ac-sfx', 'Effects folder', 'btn sm'),
      button('ac-rescan', 'Rescan', 'btn ghost sm')),
    make('p', { class: 'hint brk-note', text: 'Skins meant for everyone belong in the built-in pack '
      + '(overlay/pixelcatapult-pack/skins, shipped with the app); skins and backgrounds in your own folders stay '
      + 'on this PC. Music and effects must be free of rights claims.' }),
    statusLine('ac-status'));
  grid.append(card);

  const q = within(card);
  const state = { loaded: false };
  const status = q('ac-status');
  const tuning = () => {
    const t = { accent: q('ac-accent').value };
    for (const [key, , range] of ARCADE_TUNING) t[key] = numberOr(q(`ac-${key}`).value, range.value);
    return t;
  };
  const push = () => { if (state.loaded) pushLive(status, 'pixelcatapult', tuning()); };
  const moved = debounce(push, 200);
  for (const [key] of ARCADE_TUNING) q(`ac-${key}`).addEventListener('input', moved);
  q('ac-accent').addEventListener('change', push);
  for (const which of ['skins', 'backgrounds', 'music', 'sfx']) {
    q(`ac-${which}`).addEventListener('click', () => { invoke('open_pixelcatapult_folder', { which }).catch(() => {}); });
  }
  const showCounts = (answer) => {
    const text = packCounts(answer);
    q('ac-counts').textContent = text;
    return text;
  };
  q('ac-rescan').addEventListener('click', () => invoke('pixelcatapult_scan').then((answer) => {
    toast(`Found ${showCounts(answer)}`);
    setStatus(status, 'manifests updated — overlay will refresh', 'on');
  }, (err) => setStatus(status, errorText(err), 'err')));

  const loader = loadedCard(card, {
    load: () => invoke('get_overlay_config', { name: 'pixelcatapult' }),
    apply: (cfg0) => {
      const c = obj(cfg0);
      q('ac-accent').value = hex(c.accent, '#22d3a0');
      for (const [key, , range, show] of ARCADE_TUNING) {
        if (Number.isFinite(c[key])) setSlider(q(`ac-${key}`), clamp(c[key], range.min, range.max), show);
      }
      state.loaded = true;
    },
  });
  return () => {
    wireOverlayUrl('ov-sc', 'pixelcatapult', 'Arcade game', false,
      { copied: 'Arcade game URL copied', shownFirst: true });
    wireOverlayUrl('ov-sc-showcase', 'pixelcatapult', 'Showcase', false,
      { copied: 'Showcase URL copied', derive: showcaseUrl, shownFirst: true });
    loader.load();
    invoke('pixelcatapult_scan').then(showCounts, () => {});
  };
}
