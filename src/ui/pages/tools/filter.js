// The tools page's message filter: cleans donor and sub messages before they are read aloud or shown.
import { invoke } from '../../lib/bridge.js';
import { make, within } from '../../lib/dom.js';
import { button, cardSection, checkbox, field, loadedCard, select, setStatus, statusLine } from '../../lib/fields.js';
import { toast } from '../../lib/notify.js';
import { errorText } from '../../lib/text.js';
import { splitList } from '../../lib/values.js';

export function messageFilterCard(grid) {
  const card = cardSection({ id: 'card-filter', tab: 'tools', title: 'Message filter' });
  card.append(
    make('p', { class: 'muted', text: 'Cleans donor and sub messages before they are read aloud or shown. A built-in '
      + 'slur and profanity list always applies; your words are added to it.' }),
    checkbox('mf-enabled', 'filter donor messages'),
    field('When a message has a blocked word', select('mf-mode', [['redact', 'redact it (****)'],
      ['skip', 'skip the whole message']])),
    field('Extra blocked words (comma or newline separated)', make('textarea', { id: 'mf-words', rows: 3 })),
    make('div', { class: 'btn-row' }, button('mf-save', 'Save filter', 'btn primary'), statusLine('mf-status')));
  grid.append(card);
  const q = within(card);

  const loader = loadedCard(card, {
    load: () => invoke('get_moderation'),
    apply: (m) => {
      const f = m && typeof m === 'object' ? m : {};
      q('mf-enabled').checked = f.enabled !== false;
      q('mf-mode').value = f.mode === 'skip' ? 'skip' : 'redact';
      q('mf-words').value = Array.isArray(f.words) ? f.words.join(', ') : '';
    },
    saves: ['mf-save'],
  });
  q('mf-save').addEventListener('click', async () => {
    if (!loader.loaded) return;
    const enabled = q('mf-enabled').checked;
    const words = splitList(q('mf-words').value, /[\n,]/);
    const chosen = q('mf-mode').value === 'skip' ? 'skip' : 'redact';
    try {
      await invoke('set_moderation', { enabled, mode: chosen, words });
      setStatus(q('mf-status'), enabled ? `filter on · ${chosen} · +${words.length} custom` : 'filter off', 'on');
      toast('Message filter saved');
    } catch (err) {
      setStatus(q('mf-status'), errorText(err), 'err');
      toast(errorText(err), 'err');
    }
  });
  return loader.load;
}
