// The tools page's vertical clip: a clip turned into a 9:16 video for Shorts, Reels and TikTok by the program
// (cropped at a chosen position, or fitted over a blurred fill).
import { invoke } from '../../lib/bridge.js';
import { make, within } from '../../lib/dom.js';
import { button, cardSection, checkbox, field, input, select, setStatus, statusLine } from '../../lib/fields.js';
import { toast } from '../../lib/notify.js';
import { baseName, fileAddress, inMediaDir, stemOf } from '../../lib/paths.js';
import { errorText } from '../../lib/text.js';
import { str } from '../../lib/values.js';

function cropSide(pos) {
  const n = Number(pos);
  if (n < 34) return 'left';
  if (n > 66) return 'right';
  return 'center';
}

export function verticalCard(grid) {
  const card = cardSection({ id: 'card-vertical', tab: 'tools', title: 'Vertical clip (9:16)' });
  card.append(
    make('p', { class: 'muted', text: 'Turn a clip into a 9:16 video for Shorts, Reels and TikTok.' }),
    make('div', { class: 'btn-row' }, button('vt-pick', 'Pick a clip…', 'btn sm'), make('span', { id: 'vt-name', class: 'muted', text: 'no clip chosen' })),
    make('video', { id: 'vt-preview', class: 'vt-preview', controls: true, hidden: true }),
    field('Layout', select('vt-layout', [['crop', 'Crop (positionable)'], ['blur', 'Blur fill (keep all)']])),
    make('label', { id: 'vt-pos-wrap', class: 'inline' }, make('span', { text: 'crop position' }),
      make('input', { id: 'vt-pos', type: 'range', min: '0', max: '100', value: '50', 'aria-label': 'Crop position' }),
      make('output', { id: 'vt-pos-out', text: 'center' })),
    make('div', { class: 'checks' }, checkbox('vt-mute', 'Mute audio')),
    make('div', { class: 'btn-row' }, make('label', { class: 'field grow' }, make('span', { text: 'Output' }), input('vt-output')), button('vt-save-as', 'Save as…', 'btn ghost sm')),
    make('div', { class: 'btn-row' }, button('vt-run', 'Make vertical clip', 'btn primary sm'), statusLine('vt-status')));
  grid.append(card);
  const q = within(card);
  const VT = { src: '', outDir: '' };
  const preview = (path) => {
    const address = fileAddress(path);
    const v = q('vt-preview');
    v.hidden = !address;
    if (address) v.src = address;
  };
  q('vt-layout').addEventListener('change', () => { q('vt-pos-wrap').hidden = q('vt-layout').value !== 'crop'; });
  q('vt-pos').addEventListener('input', () => { q('vt-pos-out').textContent = cropSide(q('vt-pos').value); });
  q('vt-pick').addEventListener('click', async () => {
    try {
      const path = await invoke('pick_media_file');
      if (!path) return;
      VT.src = String(path);
      q('vt-name').textContent = baseName(VT.src);
      preview(VT.src);
      q('vt-output').value = inMediaDir(VT.outDir, `${stemOf(VT.src) || 'clip'}-vertical.mp4`);
    } catch (err) {
      setStatus(q('vt-status'), errorText(err), 'err');
    }
  });
  q('vt-save-as').addEventListener('click', async () => {
    try {
      const path = await invoke('pick_save_path', { defaultName: baseName(q('vt-output').value) || 'clip-vertical.mp4',
        ext: 'mp4', dir: VT.outDir });
      if (path) q('vt-output').value = String(path);
    } catch (err) {
      setStatus(q('vt-status'), errorText(err), 'err');
    }
  });
  q('vt-run').addEventListener('click', async () => {
    if (!VT.src) { setStatus(q('vt-status'), 'pick a clip first', 'warn'); return; }
    const output = q('vt-output').value.trim();
    if (!output) { setStatus(q('vt-status'), 'set an output path', 'warn'); return; }
    setStatus(q('vt-status'), 'rendering…');
    try {
      const saved = String(await invoke('make_vertical', { input: VT.src, output, layout: q('vt-layout').value,
        xFrac: Number(q('vt-pos').value) / 100, mute: q('vt-mute').checked }));
      setStatus(q('vt-status'), `done → ${baseName(saved)}`, 'on');
      const address = fileAddress(saved);
      if (address) { q('vt-preview').hidden = false; q('vt-preview').src = `${address}${address.includes('?') ? '&' : '?'}t=${Date.now()}`; }
      invoke('reveal_file', { path: saved }).catch(() => {});
      toast('Vertical clip saved');
    } catch (err) {
      setStatus(q('vt-status'), errorText(err), 'err');
    }
  });
  return () => invoke('media_dir').then((d) => { VT.outDir = str(d); }).catch(() => {});
}
