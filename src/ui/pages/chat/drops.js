// "Timed point drops": points dropped into chat at intervals for the first to claim them.
import { $, make } from '../../lib/dom.js';
import { accentInput, loadAccent, overlayUrlRow, saveAccent, wireOverlayUrl } from '../../lib/overlay.js';
import { bool, count, positiveOr, str, wholeOr } from '../../lib/values.js';
import { button, cardSection, checkbox, field, input, loadedCard, numberInput, setStatus, statusLine } from '../../lib/fields.js';
import { errorText } from '../../lib/text.js';
import { invoke } from '../../lib/bridge.js';
import { toast } from '../../lib/notify.js';

export function dropsCard(grid) {
  const card = cardSection({ id: 'card-drops', tab: 'chat', title: 'Timed point drops' });
  card.append(
    make('p', { class: 'muted', text: 'Every few minutes a drop appears on stream; the first viewers to type the '
      + 'keyword win the points.' }),
    checkbox('dr-enabled', 'Enable timed point drops'),
    make('div', { class: 'three-col' },
      field('Claim keyword', input('dr-keyword', { placeholder: '!grab' })),
      field('Points each', numberInput('dr-amount', { value: 100 })),
      field('Every (minutes)', numberInput('dr-interval', { min: 1, value: 20 })),
      field('Winners (0 = all)', numberInput('dr-winners', { value: 1 })),
      field('Open for (seconds)', numberInput('dr-window', { min: 1, value: 60 })),
      field('Accent', accentInput('dr-accent', '#22d3a0'))),
    make('div', { class: 'btn-row' }, button('dr-save', 'Save', 'btn primary'), statusLine('dr-status')),
    overlayUrlRow('dr-ov', 'Point drops'));
  const loader = loadedCard(card, {
    load: () => invoke('get_drops'),
    apply: (v0) => {
      const v = v0 || {};
      $('dr-enabled').checked = bool(v.enabled);
      $('dr-keyword').value = str(v.keyword, '!grab');
      $('dr-amount').value = String(count(v.amount, 100));
      $('dr-interval').value = String(count(v.interval_min, 20));
      $('dr-winners').value = String(count(v.winners, 1));
      $('dr-window').value = String(count(v.window_sec, 60));
    },
    saves: ['dr-save'],
  });
  card.querySelector('#dr-save').addEventListener('click', async () => {
    if (!loader.loaded) return;
    await saveAccent('drops', $('dr-accent').value);
    const config = { enabled: $('dr-enabled').checked, interval_min: positiveOr($('dr-interval'), 20),
      keyword: $('dr-keyword').value.trim() || '!grab', amount: positiveOr($('dr-amount'), 100),
      winners: wholeOr($('dr-winners'), 1), window_sec: positiveOr($('dr-window'), 60) };
    try {
      await invoke('set_drops', { config });
      setStatus('dr-status', 'saved — drops run while the bot is on.', 'on');
      toast('Point drops saved');
    } catch (err) {
      setStatus('dr-status', errorText(err), 'err');
      toast(errorText(err), 'err');
    }
  });
  const start = () => {
    loadAccent($('dr-accent'), 'drops');
    wireOverlayUrl('dr-ov', 'drops', 'Point drops', true);
    loader.load();
  };
  grid.append(card);
  return start;
}
