// The tools page's source colour-coding: an OBS source name written as a small HTML snippet in colour, built, copied
// and pasted as the source's new name.
import { make, within } from '../../lib/dom.js';
import { button, cardSection, field, input } from '../../lib/fields.js';
import { toast } from '../../lib/notify.js';
import { escapeHtml } from '../../lib/text.js';

const SOURCE_LABEL_PRESETS = [
  ['✦', 'Overlays', '#e25bff', 'Alert box, banners, goal bars — all your browser-source graphics.'],
  ['📷', 'Facecam', '#39ff14', 'Your webcam or DSLR video feed.'],
  ['🎮', 'Game Capture', '#8b5cf6', 'The gameplay window OBS is capturing.'],
  ['🌐', 'Chat', '#00d4ff', 'On-screen chat box overlay.'],
  ['🎤', 'Mic', '#ff5f1f', 'Your microphone audio input.'],
  ['🎵', 'Desktop Audio', '#f5b945', 'Game and system sound.'],
  ['🎶', 'Now Playing', '#ff4fa3', 'Music / now-playing widget.'],
  ['🔔', 'Alerts', '#ffd21e', 'Follow / sub / tip alert source.'],
  ['💤', 'BRB Scene', '#4f9dff', 'Be-right-back or starting-soon placeholder.'],
  ['🖼', 'Backdrop', '#9d8bbf', 'Background image or wallpaper layer.'],
].map(([icon, text, colour, desc]) => ({ icon, text, colour, desc }));

function sourceLabel(iconText, text) {
  return [String(iconText).trim(), String(text).trim()].filter(Boolean).join(' ');
}
// The label goes into HTML that OBS renders: its markup characters are escaped.
function sourceSnippet(colour, label) {
  return `<span style="color:${String(colour).toLowerCase()};">${escapeHtml(label)}</span>`;
}

export function sourceColorCard(grid) {
  const card = cardSection({ id: 'card-obs-colors', tab: 'tools', title: 'Color-code your OBS source list' });
  card.append(
    make('p', { class: 'muted', text: 'OBS shows a source name written as a small HTML snippet in colour. Build one, copy it, then in OBS right-click the source, Rename, paste.' }),
    make('div', { class: 'three-col' },
      field('Icon', input('sc-icon', { maxlength: '4', value: '✦' })),
      field('Text', input('sc-text', { value: 'Overlays' })),
      field('Colour', make('input', { id: 'sc-color', type: 'color', class: 'accent', value: '#e25bff' }))),
    make('div', { class: 'sc-preview' }, make('span', { id: 'sc-preview' })),
    make('div', { class: 'url-row' }, make('code', { id: 'sc-code', class: 'url' }), button('sc-copy', 'Copy', 'btn sm')),
    make('div', { class: 'sc-presets' }, SOURCE_LABEL_PRESETS.map((p, i) => make('div', { class: 'sc-preset' },
      Object.assign(make('b', { text: sourceLabel(p.icon, p.text) }), { style: `color:${p.colour}` }),
      make('small', { text: p.desc }),
      button(`sc-preset-${i}`, 'Copy', 'btn ghost xs', { 'aria-label': `Copy the ${p.text} label` })))));
  grid.append(card);
  const q = within(card);
  const snippet = () => sourceSnippet(q('sc-color').value, sourceLabel(q('sc-icon').value, q('sc-text').value));
  const draw = () => {
    const label = sourceLabel(q('sc-icon').value, q('sc-text').value);
    q('sc-preview').textContent = label || 'your source';
    q('sc-preview').style.color = q('sc-color').value;
    q('sc-code').textContent = snippet();
  };
  for (const id of ['sc-icon', 'sc-text', 'sc-color']) q(id).addEventListener('input', draw);
  q('sc-copy').addEventListener('click', () => navigator.clipboard.writeText(snippet())
    .then(() => toast('Copied — in OBS right-click the source, Rename, paste'), () => toast("Couldn't copy", 'err')));
  SOURCE_LABEL_PRESETS.forEach((p, i) => q(`sc-preset-${i}`).addEventListener('click', () => {
    q('sc-icon').value = p.icon;
    q('sc-text').value = p.text;
    q('sc-color').value = p.colour;
    draw();
    navigator.clipboard.writeText(snippet()).then(
      () => toast(`Copied "${p.text}" — in OBS: right-click source, Rename, paste`),
      () => toast("Couldn't copy — the code is in the builder above", 'err'));
  }));
  return draw;
}
