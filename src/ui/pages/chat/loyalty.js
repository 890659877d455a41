// "Channel points & loyalty": points for watch time and chat, and the !points command.
import { $, make } from '../../lib/dom.js';
import { bool, count, positiveOr, str } from '../../lib/values.js';
import { button, cardSection, checkbox, field, input, loadedCard, numberInput, sectionSave, statusLine } from '../../lib/fields.js';
import { invoke } from '../../lib/bridge.js';

export function loyaltyCard(grid) {
  const card = cardSection({ id: 'card-loyalty', tab: 'chat', title: 'Channel points & loyalty' });
  card.append(
    make('p', { class: 'muted', text: 'Viewers earn points for watching; "!points top" lists the top 3.' }),
    checkbox('ly-enabled', 'Award watch-time points'),
    make('div', { class: 'two-col' },
      field('Points are called', input('ly-name', { placeholder: 'points' })),
      field('Claim command', input('ly-claim', { placeholder: '!points' })),
      field('Award per interval', numberInput('ly-per', { value: 10 })),
      field('Every (minutes)', numberInput('ly-interval', { min: 1, value: 5 }))),
    make('div', { class: 'btn-row' }, button('ly-save', 'Save', 'btn primary'), statusLine('ly-status')));
  const loader = loadedCard(card, {
    load: () => invoke('get_loyalty'),
    apply: (v0) => {
      const v = v0 || {};
      $('ly-enabled').checked = bool(v.enabled);
      $('ly-name').value = str(v.name, 'points');
      $('ly-per').value = String(count(v.per_interval, 10));
      $('ly-interval').value = String(count(v.interval_min, 5));
      $('ly-claim').value = str(v.claim_command, '!points');
    },
    saves: ['ly-save'],
  });
  sectionSave(card, { save: 'ly-save', status: 'ly-status', command: 'set_loyalty', toastText: 'Loyalty settings saved',
    args: () => ({ enabled: $('ly-enabled').checked, name: $('ly-name').value.trim() || 'points',
      perInterval: positiveOr($('ly-per'), 10), intervalMin: positiveOr($('ly-interval'), 5),
      claimCommand: $('ly-claim').value.trim() || '!points' }) });
  grid.append(card);
  return loader.load;
}

// The store list as saved: rows without a command are left out.
