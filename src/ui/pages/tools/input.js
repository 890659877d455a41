// The tools page's input overlays: keyboard, mouse and controller cams, their look (kept in page storage, storage
// keys `gc-input-*`), the keyboard skin and the local capture switch.
import { invoke } from '../../lib/bridge.js';
import { make, within } from '../../lib/dom.js';
import { button, cardSection, field, loadedCard, select, setStatus, statusLine } from '../../lib/fields.js';
import { HUB_SHOWN } from '../../lib/hub.js';
import { toast } from '../../lib/notify.js';
import { accentInput, saveOverlayConfig } from '../../lib/overlay.js';
import { pageStore } from '../../lib/storage.js';
import { errorText } from '../../lib/text.js';
import { hex, obj, str } from '../../lib/values.js';

const INPUT_ROWS = [['in-kb', 'keyboard', 'Keyboard cam'], ['in-mouse', 'mouse', 'Mouse cam'],
  ['in-pad', 'controller', 'Controller cam']];

// The overlay's address for the chosen look: the full 65 % board and the ornate frame are the page's defaults.
function urlFor(page, { accent, layout, frame }) {
  const query = new URLSearchParams();
  const colour = String(accent || '').replace(/^#/, '');
  if (colour) query.append('accent', colour);
  if (page === 'keyboard' && layout === 'wasd') query.append('full', '0');
  if (page === 'keyboard' && frame === 'minimal') query.append('frame', 'minimal');
  const tail = String(query);
  return `${HUB_SHOWN}/overlay/${page}.html${tail ? `?${tail}` : ''}`;
}

export function inputOverlaysCard(grid) {
  const card = cardSection({ id: 'card-input', tab: 'tools', title: 'Input overlays — keyboard, mouse & controller cams',
    span2: true });
  const capture = make('input', { id: 'in-capture', type: 'checkbox' });
  card.append(
    make('p', { class: 'muted', text: 'Keyboard and mouse are read on this PC with read-only raw input, never logged or '
      + 'sent anywhere; only which keys and buttons are down is drawn. The controller overlay uses the browser\'s '
      + 'gamepad interface: press one button to wake it; it shows about 0.25 s of delay.' }),
    make('div', { class: 'three-col' },
      field('Accent', accentInput('in-accent', '#22d3a0')),
      field('Keyboard layout', select('in-layout', [['full', 'Full 65 % board'], ['wasd', 'WASD corner']])),
      field('Keyboard frame', select('in-frame', [['ornate', 'Ornate'], ['minimal', 'Minimal']]))),
    ...INPUT_ROWS.map(([prefix, , label]) => make('div', { class: 'url-row' },
      make('span', { class: 'url-label', text: label }),
      make('code', { id: `${prefix}-url`, class: 'url', 'aria-label': `${label} overlay address`, text: '…' }),
      button(`${prefix}-copy`, 'Copy', 'btn sm', { 'aria-label': `Copy the ${label} overlay address` }),
      button(`${prefix}-open`, 'Preview', 'btn ghost sm', { 'aria-label': `Preview the ${label} overlay` }))),
    make('h3', { class: 'subhead', text: 'Keyboard skin' }),
    make('div', { class: 'btn-row' }, button('in-skin', 'Choose keyboard skin…', 'btn sm'),
      button('in-skin-clear', 'Clear skin', 'btn ghost sm'), statusLine('in-skin-status')),
    make('h3', { class: 'subhead', text: 'Capture' }),
    make('div', { class: 'btn-row' },
      make('label', { class: 'check' }, capture, make('span', { text: 'Enable keyboard & mouse capture' })),
      statusLine('in-capture-status', 'off')));
  grid.append(card);
  const q = within(card);
  const look = () => ({ accent: q('in-accent').value, layout: q('in-layout').value, frame: q('in-frame').value });
  const rebuild = () => { for (const [prefix, page] of INPUT_ROWS) q(`${prefix}-url`).textContent = urlFor(page, look()); };

  const stored = { accent: pageStore.get('gc-input-accent'), layout: pageStore.get('gc-input-layout'),
    frame: pageStore.get('gc-input-frame') };
  if (hex(stored.accent, '')) q('in-accent').value = stored.accent;
  q('in-layout').value = stored.layout === 'wasd' ? 'wasd' : 'full';
  q('in-frame').value = stored.frame === 'minimal' ? 'minimal' : 'ornate';
  q('in-accent').addEventListener('input', () => { pageStore.set('gc-input-accent', q('in-accent').value); rebuild(); });
  q('in-layout').addEventListener('change', () => { pageStore.set('gc-input-layout', q('in-layout').value); rebuild(); });
  q('in-frame').addEventListener('change', () => {
    pageStore.set('gc-input-frame', q('in-frame').value);
    rebuild();
    // An open keyboard overlay follows without a new address.
    saveOverlayConfig('keyboard', { frame: q('in-frame').value }).catch(() => {});
  });
  for (const [prefix, , label] of INPUT_ROWS) {
    q(`${prefix}-copy`).addEventListener('click', async () => {
      try {
        await navigator.clipboard.writeText(q(`${prefix}-url`).textContent);
        toast(`${label} overlay URL copied`);
      } catch (_) {
        toast("Couldn't copy", 'err');
      }
    });
    q(`${prefix}-open`).addEventListener('click', () => {
      const address = q(`${prefix}-url`).textContent;
      invoke('open_external', { url: `${address}${address.includes('?') ? '&' : '?'}demo=1` })
        .catch((err) => toast(errorText(err), 'err'));
    });
  }

  const skinStatus = (text, style) => setStatus(q('in-skin-status'), text, style);
  const setSkin = (skin, okText, okToast) => saveOverlayConfig('keyboard', { skin }).then(() => {
    skinStatus(okText, skin ? 'on' : '');
    toast(okToast);
  }, (err) => { skinStatus(errorText(err), 'err'); toast(errorText(err), 'err'); });
  const loader = loadedCard(card, {
    load: () => invoke('get_overlay_config', { name: 'keyboard' }),
    apply: (c0) => {
      if (str(obj(c0).skin)) skinStatus('skin set ✓', 'on');
      else skinStatus('no skin');
    },
    saves: ['in-skin', 'in-skin-clear'],
  });
  q('in-skin').addEventListener('click', async () => {
    if (!loader.loaded) return;
    let path;
    try {
      path = await invoke('import_overlay_asset');
    } catch (err) {
      skinStatus(errorText(err), 'err');
      toast(errorText(err), 'err');
      return;
    }
    if (path) setSkin(String(path), 'skin set ✓ — live in OBS', 'Keyboard skin set');
  });
  q('in-skin-clear').addEventListener('click', () => {
    if (loader.loaded) setSkin('', 'no skin', 'Keyboard skin cleared');
  });

  // Capture is off when the program starts; the streamer's wish is kept and applied again at every start.
  const showCapture = (on) => {
    capture.checked = on;
    setStatus(q('in-capture-status'), on ? 'capturing' : 'off', on ? 'on' : '');
  };
  capture.addEventListener('change', async () => {
    const on = capture.checked;
    capture.disabled = true;
    try {
      await invoke(on ? 'input_start' : 'input_stop_cmd');
      pageStore.set('gc-input-capture', on ? '1' : '0');
      showCapture(on);
      toast(on ? 'Keyboard & mouse capture on' : 'Capture stopped');
    } catch (err) {
      showCapture(!on);
      toast(errorText(err), 'err');
    } finally {
      capture.disabled = false;
    }
  });
  const startCapture = async () => {
    try {
      let on = (await invoke('input_running')) === true;
      if (!on && pageStore.get('gc-input-capture') === '1') {
        await invoke('input_start');
        on = true;
      }
      showCapture(on);
    } catch (err) {
      showCapture(false);
      setStatus(q('in-capture-status'), errorText(err), 'err');
    }
  };
  return () => { rebuild(); loader.load(); startCapture(); };
}
