// The overlays page's source labels: a name plate for any OBS source. The address carries the whole look, so every
// copied address is a label of its own; the card's preview frame sits where the in-app preview of other address rows
// goes, so none is added twice.
import { invoke } from '../../lib/bridge.js';
import { make, within } from '../../lib/dom.js';
import { button, cardSection, field, input, loadedCard, select, statusLine } from '../../lib/fields.js';
import { HUB_SHOWN } from '../../lib/hub.js';
import { oneOf, saveLook } from '../../lib/look.js';
import { toast } from '../../lib/notify.js';
import { accentInput } from '../../lib/overlay.js';
import { errorText } from '../../lib/text.js';
import { hex, obj } from '../../lib/values.js';

const LABEL_STYLES = [['bar', 'Bar'], ['tab', 'Tab'], ['pill', 'Pill'], ['underline', 'Underline'], ['bracket', 'Bracket']];
const LABEL_ALIGN = [['left', 'Left'], ['center', 'Centre'], ['right', 'Right']];
const LABEL_SIZES = [['sm', 'Small'], ['md', 'Medium'], ['lg', 'Large']];
const KEYS = ['text', 'sub', 'icon', 'c1', 'c2', 'style', 'align', 'size'];

function labelUrl(v) {
  const query = new URLSearchParams();
  for (const key of ['text', 'sub', 'icon']) {
    const t = String(v[key] ?? '').trim();
    if (t) query.append(key, t);
  }
  query.append('c1', String(v.c1).replace(/^#/, ''));
  query.append('c2', String(v.c2).replace(/^#/, ''));
  for (const key of ['style', 'align', 'size']) query.append(key, v[key]);
  return `${HUB_SHOWN}/overlay/label.html?${query}`;
}

export function labelCard(grid) {
  const card = cardSection({ id: 'card-label', tab: 'overlays', title: 'Source labels' });
  const url = make('code', { id: 'ov-label-url', class: 'url', 'aria-label': 'Source label overlay address', text: '…' });
  const frame = make('iframe', { id: 'lab-frame', title: 'Source label preview', scrolling: 'no', tabindex: '-1' });
  card.append(
    make('p', { class: 'muted', text: 'A name plate for any OBS source. Each copied address keeps its own look, so '
      + 'several labels can differ.' }),
    make('div', { class: 'three-col' },
      field('Text', input('lab-text', { value: 'Webcam', placeholder: 'Webcam' })),
      field('Sub-label', input('lab-sub')),
      field('Icon (2 characters)', input('lab-icon', { maxlength: 2 })),
      field('Colour 1', accentInput('lab-c1', '#22d3a0')),
      field('Colour 2', accentInput('lab-c2', '#9d5cff'))),
    make('div', { class: 'three-col' },
      field('Style', select('lab-style', LABEL_STYLES)),
      field('Align', select('lab-align', LABEL_ALIGN)),
      field('Size', select('lab-size', LABEL_SIZES))),
    make('div', { class: 'url-row' }, url,
      button('ov-label-copy', 'Copy URL', 'btn sm', { 'aria-label': 'Copy URL of the source label' }),
      button('ov-label-open', 'Open', 'btn ghost sm', { 'aria-label': 'Open the source label in the browser' })),
    make('div', { class: 'ov-thumb-wrap label-preview' }, frame),
    make('div', { class: 'btn-row' }, button('lab-save', 'Save as default', 'btn primary sm'), statusLine('lab-status')));
  grid.append(card);
  const q = within(card);
  q('lab-size').value = 'md';
  const values = () => Object.fromEntries(KEYS.map((k) => [k, q(`lab-${k}`).value]));
  // The preview waits for the stored look (or its failure): pointed at the defaults first, it would load the label
  // page only to drop it for the stored look a moment later.
  let previewing = false;
  const rebuild = () => {
    const address = labelUrl(values());
    url.textContent = address;
    if (previewing && frame.getAttribute('src') !== address) frame.setAttribute('src', address);
  };
  for (const k of KEYS) {
    q(`lab-${k}`).addEventListener('input', rebuild);
    q(`lab-${k}`).addEventListener('change', rebuild);
  }
  q('ov-label-copy').addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(url.textContent);
      toast('Label URL copied — add it as an OBS Browser source');
    } catch (_) {
      toast("Couldn't copy", 'err');
    }
  });
  q('ov-label-open').addEventListener('click', () => {
    invoke('open_external', { url: url.textContent }).catch((err) => toast(errorText(err), 'err'));
  });
  const loader = loadedCard(card, {
    load: () => invoke('get_overlay_config', { name: 'label' }),
    apply: (c0) => {
      const c = obj(c0);
      if (Object.prototype.hasOwnProperty.call(c, 'text')) {
        for (const k of ['text', 'sub', 'icon']) if (typeof c[k] === 'string') q(`lab-${k}`).value = c[k];
        q('lab-c1').value = hex(c.c1, q('lab-c1').value);
        q('lab-c2').value = hex(c.c2, q('lab-c2').value);
        q('lab-style').value = oneOf(c.style, LABEL_STYLES, q('lab-style').value);
        q('lab-align').value = oneOf(c.align, LABEL_ALIGN, q('lab-align').value);
        q('lab-size').value = oneOf(c.size, LABEL_SIZES, q('lab-size').value);
      }
      rebuild();
    },
    saves: ['lab-save'],
  });
  q('lab-save').addEventListener('click', () => {
    if (!loader.loaded) return;
    const v = values();
    for (const k of ['text', 'sub', 'icon']) v[k] = v[k].trim();
    saveLook(q('lab-status'), 'label', v, 'saved — a plain label.html now shows this', 'Label saved as default');
  });
  return () => {
    rebuild();
    loader.load().then(() => { previewing = true; rebuild(); });
  };
}
