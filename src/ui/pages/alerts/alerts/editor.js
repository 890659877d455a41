// One alert's editor: its look (font, colours, animation, position), its media and sound, and its per-tier or
// per-amount variations; Save writes the whole alert.
import { button, field, input, statusLine } from '../../../lib/fields.js';
import { errorText } from '../../../lib/text.js';
import { invoke } from '../../../lib/bridge.js';
import { make } from '../../../lib/dom.js';
import { str } from '../../../lib/values.js';
import { toast } from '../../../lib/notify.js';
import { AE_ANIMS, AE_FONTS, AE_POS, AE_TRANS, aeMetricLabel, eventLabel, fileLabel, fire, isSubEvent, toHexColor } from './state.js';
import { tell } from '../../../lib/refresh.js';

function optionList(options, selected) {
  return options.map(([value, label]) => make('option', { value, text: label, selected: value === selected }));
}

// A picked file as the page keeps it: media whole, a sound as its path and the volume it had before.
async function pickAlertFile(kind, previousSound) {
  let rec;
  try { rec = await invoke('pick_alert_media', { kind }); } catch (_) { return null; }
  if (!rec || typeof rec !== 'object' || typeof rec.path !== 'string' || !rec.path) return null;
  if (kind === 'media') return rec;
  const v = previousSound && Number.isInteger(previousSound.volume) ? previousSound.volume : 100;
  return { path: rec.path, volume: v };
}

function aeVariationRow(v, event, n, redraw, list) {
  const label = `variation ${n + 1}`;
  let match;
  if (isSubEvent(event)) {
    match = make('select', { 'aria-label': `Tier of ${label}` },
      optionList([['', 'Any tier'], ['1', 'Tier 1'], ['2', 'Tier 2'], ['3', 'Tier 3']], v.tier == null ? '' : String(v.tier)));
    match.addEventListener('change', () => { v.tier = match.value === '' ? null : parseInt(match.value, 10); });
  } else {
    match = make('input', { type: 'number', min: '0', value: String(Number.isInteger(v.min) ? v.min : 0),
      'aria-label': `${aeMetricLabel(event)} of ${label}` });
    match.addEventListener('change', () => {
      const m = parseInt(match.value, 10);
      v.min = Number.isFinite(m) && m >= 0 ? m : 0;
    });
  }
  const msg = make('input', { type: 'text', value: str(v.message), placeholder: 'message override (optional)',
    'aria-label': `Message override of ${label}` });
  msg.addEventListener('change', () => { v.message = msg.value; });
  const mediaName = make('span', { class: 'ae-file', text: fileLabel(v.media) || '—' });
  const soundName = make('span', { class: 'ae-file', text: fileLabel(v.sound) || '—' });
  const pickMedia = button(null, '🖼 Media', 'btn ghost xs', { 'aria-label': `Media of ${label}` });
  pickMedia.addEventListener('click', async () => {
    const rec = await pickAlertFile('media');
    if (rec) { v.media = rec; mediaName.textContent = fileLabel(rec); }
  });
  const clearMedia = button(null, '✕', 'btn ghost xs', { 'aria-label': `Remove the media of ${label}` });
  clearMedia.addEventListener('click', () => { delete v.media; mediaName.textContent = '—'; });
  const pickSound = button(null, '🔊 Sound', 'btn ghost xs', { 'aria-label': `Sound of ${label}` });
  pickSound.addEventListener('click', async () => {
    const rec = await pickAlertFile('sound', v.sound);
    if (rec) { v.sound = rec; soundName.textContent = fileLabel(rec); }
  });
  const clearSound = button(null, '✕', 'btn ghost xs', { 'aria-label': `Remove the sound of ${label}` });
  clearSound.addEventListener('click', () => { delete v.sound; soundName.textContent = '—'; });
  const remove = button(null, '🗑', 'btn ghost xs', { 'aria-label': `Remove ${label}` });
  remove.addEventListener('click', () => { list.splice(n, 1); redraw(); });
  const matchWrap = isSubEvent(event) ? match
    : make('label', { class: 'inline' }, make('span', { text: `${aeMetricLabel(event)} ≥` }), match);
  return make('div', { class: 'ae-var' },
    make('div', { class: 'btn-row' }, matchWrap, msg, remove),
    make('div', { class: 'btn-row' }, pickMedia, mediaName, clearMedia, pickSound, soundName, clearSound));
}

function copyRecord(rec) {
  return rec && typeof rec === 'object' ? JSON.parse(JSON.stringify(rec)) : null;
}

// The editor of one alert; its edits live here until Save (or Test, which saves).
export function alertEditor(a, n) {
  const id = (k) => `ae-${n}-${k}`;
  const style = a.style && typeof a.style === 'object' ? a.style : {};
  const layout = a.layout && typeof a.layout === 'object' ? a.layout : {};
  const ed = {
    media: copyRecord(a.media),
    sound: copyRecord(a.sound),
    variations: Array.isArray(a.variations) ? a.variations.filter((v) => v && typeof v === 'object').map(copyRecord) : [],
  };
  const hasSoundFile = !!(a.sound && typeof a.sound.path === 'string' && a.sound.path);
  const isVideo = (m) => !!(m && m.kind === 'video');
  const showVolume = hasSoundFile || isVideo(a.media);
  let vol0 = 100;
  if (hasSoundFile && Number.isInteger(a.sound.volume)) vol0 = a.sound.volume;
  else if (!hasSoundFile && isVideo(a.media) && Number.isInteger(a.media.volume)) vol0 = a.media.volume;

  const font0 = str(style.font, 'Impact');
  const fonts = AE_FONTS.includes(font0) ? AE_FONTS : [font0, ...AE_FONTS];
  const msg = input(id('msg'), { value: str(a.message) });
  const font = make('select', { id: id('font') }, fonts.map((f) => make('option', { value: f, text: f, selected: f === font0 })));
  const size = make('input', { id: id('size'), type: 'range', min: '14', max: '80',
    value: String(Number.isFinite(Number(style.size)) && style.size !== null ? Number(style.size) : 32) });
  const sizeOut = make('output', { text: `${size.value}px` });
  size.addEventListener('input', () => { sizeOut.textContent = `${size.value}px`; });
  const color = make('input', { id: id('color'), type: 'color', value: toHexColor(style.color, '#ffffff') });
  const color2 = make('input', { id: id('color2'), type: 'color', value: toHexColor(style.color_secondary, '#ffd54a') });
  const anim = make('select', { id: id('anim') }, optionList(AE_ANIMS, str(layout.animation)));
  const trans = make('select', { id: id('trans') }, optionList(AE_TRANS, str(layout.transition, 'fade')));
  const pos = make('select', { id: id('pos') }, optionList(AE_POS, str(layout.disposition, 'center-view')));
  const dur0 = Number.isFinite(Number(layout.duration_ms)) && layout.duration_ms !== null ? Number(layout.duration_ms) : 2500;
  const dur = make('input', { id: id('dur'), type: 'range', min: '800', max: '8000', step: '100', value: String(dur0) });
  const durOut = make('output', { text: `${(Number(dur.value) / 1000).toFixed(1)}s` });
  dur.addEventListener('input', () => { durOut.textContent = `${(Number(dur.value) / 1000).toFixed(1)}s`; });
  const volume = make('input', { id: id('vol'), type: 'range', min: '0', max: '100', value: String(vol0) });
  const volOut = make('output', { text: `${volume.value}%` });
  volume.addEventListener('input', () => { volOut.textContent = `${volume.value}%`; });
  const enabled = make('input', { id: id('on'), type: 'checkbox', checked: a.enabled !== false });

  const mediaName = make('span', { class: 'ae-file', id: id('media-name'), text: fileLabel(ed.media) || 'none' });
  const soundName = make('span', { class: 'ae-file', id: id('sound-name'), text: fileLabel(ed.sound) || 'none' });
  const mediaRow = make('div', { class: 'btn-row' }, make('span', { class: 'ae-label', text: 'Base media' }), mediaName,
    button(id('media-pick'), 'Replace', 'btn ghost xs', { 'aria-label': 'Replace the base media', onclick: async () => {
      const rec = await pickAlertFile('media');
      if (rec) { ed.media = rec; mediaName.textContent = fileLabel(rec); }
    } }),
    button(id('media-clear'), 'Clear', 'btn ghost xs', { 'aria-label': 'Clear the base media', onclick: () => {
      ed.media = null; mediaName.textContent = 'none';
    } }));
  const soundRow = make('div', { class: 'btn-row' }, make('span', { class: 'ae-label', text: 'Base sound' }), soundName,
    button(id('sound-pick'), 'Replace', 'btn ghost xs', { 'aria-label': 'Replace the base sound', onclick: async () => {
      const rec = await pickAlertFile('sound', ed.sound);
      if (rec) { ed.sound = rec; soundName.textContent = fileLabel(rec); }
    } }),
    button(id('sound-clear'), 'Clear', 'btn ghost xs', { 'aria-label': 'Clear the base sound', onclick: () => {
      ed.sound = null; soundName.textContent = 'none';
    } }));

  const varBox = make('div', { class: 'ae-vars', id: id('vars') });
  const redraw = () => {
    if (!ed.variations.length) {
      varBox.replaceChildren(make('div', { class: 'empty', text: `no variations — the base alert plays for every ${eventLabel(a.event)}` }));
      return;
    }
    varBox.replaceChildren(...ed.variations.map((v, i) => aeVariationRow(v, a.event, i, redraw, ed.variations)));
  };
  redraw();
  const addVar = button(id('var-add'), '+ Add variation', 'btn ghost xs', { onclick: () => {
    ed.variations.push(isSubEvent(a.event) ? { tier: null, message: '' } : { min: 0, message: '' });
    redraw();
  } });

  const status = statusLine(id('st'));
  const save = () => {
    const v = showVolume ? parseInt(volume.value, 10) : null;
    if (v !== null) {
      if (ed.sound) ed.sound.volume = v;
      else if (isVideo(ed.media)) ed.media.volume = v;
    }
    const sizeN = parseInt(size.value, 10);
    const durN = parseInt(dur.value, 10);
    return invoke('update_alert', {
      id: a.id,
      message: msg.value,
      volume: v,
      enabled: enabled.checked,
      style: { font: font.value, size: Number.isFinite(sizeN) ? sizeN : 32, color: color.value, color_secondary: color2.value },
      layout: { animation: anim.value, transition: trans.value, disposition: pos.value,
        duration_ms: Number.isFinite(durN) ? durN : 2500 },
      variations: ed.variations,
      assets: { media: ed.media, sound: ed.sound },
    });
  };
  const el = make('div', { class: 'ae-editor', id: id('editor'), hidden: true },
    field('Message (use {name} {amount} {message})', msg),
    make('div', { class: 'three-col' },
      field('Font', font),
      make('label', { class: 'field' }, make('span', { text: 'Size ' }, sizeOut), size),
      field('Text colour', color),
      field('Highlight colour', color2)),
    make('div', { class: 'three-col' }, field('Animation', anim), field('Transition', trans), field('Position', pos),
      make('label', { class: 'field' }, make('span', { text: 'Duration ' }, durOut), dur)),
    mediaRow, soundRow,
    showVolume ? make('label', { class: 'field' }, make('span', { text: 'Volume ' }, volOut), volume) : null,
    make('label', { class: 'check' }, enabled, make('span', { text: 'Enabled' })),
    make('div', { class: 'subhead' }, make('b', { text: 'Per-tier variations' }),
      make('small', { class: 'hint', text: ` — the biggest matching ${isSubEvent(a.event) ? 'tiers' : 'amounts'} win` })),
    varBox,
    make('div', { class: 'btn-row' }, addVar),
    make('div', { class: 'btn-row' },
      button(id('test'), '▶ Test', 'btn ghost sm', { onclick: async () => {
        try { await save(); } catch (err) { toast(errorText(err), 'err'); return; }
        fire(a.event).catch((err) => toast(errorText(err), 'err'));
      } }),
      button(id('save'), 'Save', 'btn sm', { onclick: async () => {
        try { await save(); } catch (err) { toast(`Save failed: ${errorText(err)}`, 'err'); return; }
        toast(`Saved “${eventLabel(a.event)}” alert`, 'ok');
        tell('alerts changed');
      } }),
      button(id('cancel'), 'Cancel', 'btn ghost sm', { onclick: () => { el.hidden = true; } }),
      status));
  return el;
}
