// The setup page's "Share your setup": alerts, overlays, chat commands and their media as one .gcpack file, exported
// to keep or share, or imported to apply.
import { invoke } from '../../lib/bridge.js';
import { make, within } from '../../lib/dom.js';
import { button, cardSection, input, setStatus, statusLine } from '../../lib/fields.js';
import { toast } from '../../lib/notify.js';
import { errorKind, errorText, plural } from '../../lib/text.js';
import { obj, str } from '../../lib/values.js';
import { tell } from '../../lib/refresh.js';

// "3 alerts, 1 overlay, commands, 2 media files", or "nothing".
function packSummary(s) {
  const parts = [];
  const n = (v) => (Number.isFinite(v) ? v : 0);
  if (n(s.alerts)) parts.push(plural(s.alerts, 'alert'));
  if (n(s.overlays)) parts.push(plural(s.overlays, 'overlay'));
  if (s.commands === true) parts.push('commands');
  if (n(s.assets)) parts.push(plural(s.assets, 'media file'));
  return parts.length ? parts.join(', ') : 'nothing';
}

export function packCard(grid) {
  const card = cardSection({ id: 'card-pack', tab: 'setup', title: 'Share your setup' });
  card.append(
    make('p', { class: 'muted', text: 'Put your alerts, overlays, chat commands and their media into one .gcpack file, '
      + 'to keep or to share; importing one applies its setup here.' }),
    make('div', { class: 'btn-row pack-row' },
      make('label', { class: 'field grow' }, make('span', { text: 'Pack name' }),
        input('pk-name', { placeholder: 'my-stream-look' })),
      button('pk-export', 'Export pack…', 'btn primary sm'), button('pk-import', 'Import pack…', 'btn sm')),
    statusLine('pk-status'));
  grid.append(card);
  const q = within(card);
  const status = (text, style) => setStatus(q('pk-status'), text, style);
  // A dialog the streamer closed says nothing.
  const failed = (err) => {
    const text = errorText(err);
    if (errorKind(err) === 'cancelled') { status(''); return; }
    status(text, 'err');
    toast(text, 'err');
  };
  q('pk-export').addEventListener('click', async () => {
    status('choose where to save…');
    try {
      const name = q('pk-name').value.trim();
      const path = await invoke('export_pack', { name: name || null });
      status(`exported → ${path}`, 'on');
      toast('Pack exported');
    } catch (err) {
      failed(err);
    }
  });
  q('pk-import').addEventListener('click', async () => {
    status('choose a .gcpack…');
    try {
      const s = obj(await invoke('import_pack'));
      const name = str(s.name);
      status(`imported "${name}" — ${packSummary(s)}`, 'on');
      toast(`Imported pack "${name}"`);
      tell('alerts changed');
      tell('setup changed');
    } catch (err) {
      failed(err);
    }
  });
}
