// "My settings & gear" on the tools page: sensitivity and gear typed once, graphics read from the game's own settings
// file, shown by the settings overlay always or when chat asks.
import { invoke } from '../../lib/bridge.js';
import { make, within } from '../../lib/dom.js';
import { button, cardSection, field, input, loadedCard, numberInput, select, setStatus, statusLine } from '../../lib/fields.js';
import { toast } from '../../lib/notify.js';
import { addColorEditor, overlayUrlRow, saveOverlayConfig, wireOverlayUrl } from '../../lib/overlay.js';
import { errorText } from '../../lib/text.js';
import { obj } from '../../lib/values.js';

const SENS = [['dpi', 'DPI'], ['mouse', 'Mouse %'], ['ads', 'ADS'], ['scope', 'Scope'], ['edpi', 'eDPI']];
const GEAR = [['mouse', 'Mouse'], ['keyboard', 'Keyboard'], ['monitor', 'Monitor'], ['headset', 'Headset']];
const MODES = [['always', 'Always on screen'], ['command', 'Pop in on command (!sens / !gear / !settings)']];

// A stored or read value as the field shows it: text, or a finite number as text, else ''.
export const text = (v) => (typeof v === 'string' ? v : (typeof v === 'number' && Number.isFinite(v) ? String(v) : ''));
export const gameTag = () => make('span', { class: 'tag', text: 'Fortnite' });
export const swatchRow = (swatchesId, colourId, dflt) => make('div', { class: 'btn-row swatch-row' },
  field('Accent', make('input', { id: colourId, type: 'color', class: 'accent', value: dflt })),
  make('div', { id: swatchesId, class: 'swatches', role: 'group', 'aria-label': 'Accent swatches' }));

// "240 FPS · 2560×1440 · Windowed Fullscreen · V-Sync Off"; "read" when the game told nothing.
function gfxSummary(g) {
  const parts = [];
  if (g.fps) parts.push(`${g.fps} FPS`);
  if (g.res) parts.push(g.res);
  if (g.display) parts.push(g.display);
  if (g.vsync) parts.push(`V-Sync ${g.vsync}`);
  return parts.length ? parts.join(' · ') : 'read';
}

// The answer of the graphics read as the overlay keeps it.
function graphicsFrom(a) {
  const v = obj(a);
  const resX = text(v.resX);
  const resY = text(v.resY);
  return { fps: text(v.fpsCap) || null, res: resX && resY ? `${resX}×${resY}` : null, display: text(v.fullscreen) || null,
    vsync: v.vsync === true ? 'On' : (v.vsync === false ? 'Off' : null) };
}

// Whole seconds, 8 when the field is empty or unreadable.
function popSeconds(el) {
  const n = parseInt(String(el.value), 10);
  return Number.isFinite(n) ? n : 8;
}

export function fnSettingsCard(grid) {
  const card = cardSection({ id: 'card-fn-settings', tab: 'tools', title: 'My settings & gear', head: [gameTag()] });
  card.append(
    make('p', { class: 'muted', text: 'Answers chat\'s "what\'s your sens / gear / FPS?" on stream. Graphics come from '
      + 'the game\'s own settings on this PC; type the rest once.' }),
    overlayUrlRow('ov-settings', 'Settings'),
    swatchRow('fs-swatches', 'fs-accent', '#22d3a0'),
    make('h3', { class: 'subhead', text: 'Sensitivity' }),
    make('div', { class: 'num-grid' }, SENS.map(([k, label]) => field(label, input(`fs-sens-${k}`)))),
    make('h3', { class: 'subhead', text: 'Gear' }),
    make('div', { class: 'two-col' }, GEAR.map(([k, label]) => field(label, input(`fs-gear-${k}`)))),
    make('h3', { class: 'subhead', text: 'Graphics' }),
    make('div', { class: 'btn-row' }, button('fs-read', 'Read my graphics from Fortnite', 'btn sm'),
      statusLine('fs-gfx', 'not read yet')),
    make('h3', { class: 'subhead', text: 'On stream' }),
    make('div', { class: 'btn-row fs-display' },
      make('label', { class: 'field grow' }, make('span', { text: 'Display' }), select('fs-mode', MODES)),
      make('label', { id: 'fs-pop-wrap', class: 'field narrow' }, make('span', { text: 'Seconds' }),
        numberInput('fs-pop', { min: 2, max: 60, value: 8 })),
      button('fs-test', 'Test pop', 'btn ghost sm')),
    make('div', { class: 'btn-row' }, button('fs-save', 'Save & show on stream', 'btn primary sm'), statusLine('fs-status')));
  grid.append(card);
  const q = within(card);
  // The graphics values as last read (or stored), until the next read or reload.
  let graphics = { fps: null, res: null, display: null, vsync: null };
  const showDisplay = () => {
    const onCommand = q('fs-mode').value === 'command';
    q('fs-pop-wrap').hidden = !onCommand;
    q('fs-test').hidden = !onCommand;
  };
  const loader = loadedCard(card, {
    load: () => invoke('get_overlay_config', { name: 'settings' }),
    apply: (c0) => {
      const c = obj(c0);
      const sens = obj(c.sens);
      const gear = obj(c.gear);
      for (const [k] of SENS) q(`fs-sens-${k}`).value = text(sens[k]);
      for (const [k] of GEAR) q(`fs-gear-${k}`).value = text(gear[k]);
      if (c.graphics && typeof c.graphics === 'object') {
        const g = obj(c.graphics);
        graphics = { fps: text(g.fps) || null, res: text(g.res) || null, display: text(g.display) || null,
          vsync: g.vsync === 'On' || g.vsync === 'Off' ? g.vsync : null };
        setStatus(q('fs-gfx'), gfxSummary(graphics));
      }
      q('fs-mode').value = c.mode === 'command' ? 'command' : 'always';
      if (Number.isFinite(c.popSeconds)) q('fs-pop').value = String(c.popSeconds);
      showDisplay();
    },
    saves: ['fs-save'],
  });
  q('fs-read').addEventListener('click', async () => {
    try {
      graphics = graphicsFrom(await invoke('read_fortnite_graphics'));
      setStatus(q('fs-gfx'), gfxSummary(graphics), 'on');
    } catch (err) {
      setStatus(q('fs-gfx'), errorText(err), 'err');
    }
  });
  const pushDisplay = () => {
    showDisplay();
    saveOverlayConfig('settings', { mode: q('fs-mode').value, popSeconds: popSeconds(q('fs-pop')) }).catch(() => {});
  };
  q('fs-mode').addEventListener('change', pushDisplay);
  q('fs-pop').addEventListener('change', pushDisplay);
  q('fs-test').addEventListener('click', async () => {
    await invoke('pop_settings_overlay').catch(() => {});
    toast('Popped the settings overlay');
  });
  q('fs-save').addEventListener('click', () => {
    if (!loader.loaded) return;
    const trimmed = (list, prefix) => Object.fromEntries(list.map(([k]) => [k, q(`${prefix}${k}`).value.trim()]));
    const config = { title: 'My Settings', sens: trimmed(SENS, 'fs-sens-'), gear: trimmed(GEAR, 'fs-gear-'),
      graphics: { ...graphics }, mode: q('fs-mode').value, popSeconds: popSeconds(q('fs-pop')) };
    saveOverlayConfig('settings', config).then(() => {
      setStatus(q('fs-status'), 'saved · live on the overlay', 'on');
      toast('Settings updated');
    }, (err) => setStatus(q('fs-status'), errorText(err), 'err'));
  });
  return () => {
    showDisplay();
    wireOverlayUrl('ov-settings', 'settings', 'Settings', true);
    addColorEditor('fs-swatches', 'fs-accent', 'settings');
    loader.load();
  };
}
