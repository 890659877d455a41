// An overlay's pieces in a card: its address row, its accent colour and its stored configuration.
import { $, make } from './dom.js';
import { button } from './fields.js';
import { invoke } from './bridge.js';
import { toast } from './notify.js';
import { errorText } from './text.js';
import { hex } from './values.js';
import { HUB_SHOWN } from './hub.js';

export const OVERLAY_SWATCHES = ['#22d3a0', '#7c5cff', '#00d4ff', '#ffb648', '#ff4d5e', '#53fc18', '#ff3df0', '#ffffff'];
const TEST_VARS = {
  follow: { name: 'TestFollower' },
  bits: { name: 'TestCheerer', amount: 500, message: 'insane clutch!!' },
  subscription: { name: 'TestSub', amount: 1 },
  gift_sub: { name: 'TestGifter', amount: 5 },
  raid: { name: 'TestRaider', amount: 42 },
  tip: { name: 'TestTipper', amount: 10, message: 'love the stream <3' },
};

// The variables of a test alert of that event.
export function testVars(event) {
  return { ...(TEST_VARS[event] || { name: 'Tester', amount: 1 }) };
}

// The overlay address row wireOverlayUrl fills: "<prefix>-url", "<prefix>-copy", "<prefix>-open".
export function overlayUrlRow(prefix, label) {
  return make('div', { class: 'url-row' },
    make('code', { id: `${prefix}-url`, class: 'url', 'aria-label': `${label} overlay address`, text: '…' }),
    button(`${prefix}-copy`, 'Copy', 'btn sm', { 'aria-label': `Copy the ${label} overlay address` }),
    button(`${prefix}-open`, 'Preview', 'btn ghost sm', { 'aria-label': `Preview the ${label} overlay` }));
}

// Fills an address row with the overlay's address and wires its Copy and Preview (`demo`: the preview shows sample
// data). `copied`: the Copy toast, "<label> overlay URL copied" by default; `derive` turns the program's answer into
// the row's address (a flag joined on); `shownFirst`: the hub's usual address shows until the program answers, and
// stays when it fails.
export function wireOverlayUrl(prefix, name, label, demo = false, { copied, derive = (u) => u, shownFirst = false } = {}) {
  const url = $(`${prefix}-url`);
  if (!url) return;
  if (shownFirst) url.textContent = derive(`${HUB_SHOWN}/overlay/${name}.html`);
  invoke('overlay_url', { name }).then((u) => { url.textContent = derive(String(u)); }).catch(() => {});
  const copy = $(`${prefix}-copy`);
  if (copy) {
    copy.addEventListener('click', async () => {
      try {
        await navigator.clipboard.writeText(url.textContent);
        toast(copied || `${label} overlay URL copied`);
      } catch (_) {
        toast("Couldn't copy", 'err');
      }
    });
  }
  const open = $(`${prefix}-open`);
  if (open) {
    open.addEventListener('click', () => {
      const address = demo ? `${url.textContent}?demo=1` : url.textContent;
      invoke('open_external', { url: address }).catch((err) => toast(errorText(err), 'err'));
    });
  }
}

// Writes (part of) an overlay's stored configuration.
export const saveOverlayConfig = (name, config) => invoke('set_overlay_config', { name, config });

// Swatches and a colour picker that store the overlay's accent as it changes.
export function addColorEditor(swatchesId, colorId, name) {
  const swatches = $(swatchesId);
  const picker = $(colorId);
  if (!swatches || !picker) return;
  const push = (accent) => saveOverlayConfig(name, { accent }).catch(() => {});
  invoke('get_overlay_config', { name }).then((cfg) => {
    if (cfg && typeof cfg.accent === 'string') picker.value = cfg.accent;
  }).catch(() => {});
  for (const colour of OVERLAY_SWATCHES) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'swatch';
    b.style.background = colour;
    b.title = colour;
    b.addEventListener('click', () => {
      picker.value = colour;
      push(colour);
    });
    swatches.appendChild(b);
  }
  picker.addEventListener('input', () => push(picker.value));
}

// A colour field for an overlay's accent; loadAccent fills it from the overlay's stored configuration.
export function accentInput(id, dflt) {
  return make('input', { id, type: 'color', class: 'accent', value: dflt });
}
export function loadAccent(el, overlay) {
  return invoke('get_overlay_config', { name: overlay }).then((cfg) => {
    const accent = hex(cfg && cfg.accent, '');
    if (accent) el.value = accent;
  }).catch(() => {});
}

// Written before a section's save; a refusal never blocks the save.
export function saveAccent(overlay, accent) {
  return saveOverlayConfig(overlay, { accent }).catch(() => {});
}
