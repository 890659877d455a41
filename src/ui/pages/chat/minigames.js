// "Minigames": the chat's points games and their limits.
import { $, make } from '../../lib/dom.js';
import { bool, count, positiveOr, str, wholeOr } from '../../lib/values.js';
import { button, cardSection, checkbox, field, input, loadedCard, numberInput, sectionSave, statusLine } from '../../lib/fields.js';
import { invoke } from '../../lib/bridge.js';

export function minigamesCard(grid) {
  const card = cardSection({ id: 'card-games', tab: 'chat', title: 'Minigames' });
  card.append(
    make('p', { class: 'muted', text: '"!gamble 100" is a double-or-nothing coin flip, "!slots all" spins 3 reels, '
      + '"!duel @user 50" challenges a viewer who answers "!accept"; "all" bets everything.' }),
    checkbox('mg-enabled', 'Enable !gamble, !slots and !duel'),
    make('div', { class: 'three-col' },
      field('Gamble command', input('mg-gamble', { placeholder: '!gamble' })),
      field('Slots command', input('mg-slots', { placeholder: '!slots' })),
      field('Duel command', input('mg-duel', { placeholder: '!duel' })),
      field('Min bet', numberInput('mg-min', { value: 10 })),
      field('Max bet (0 = none)', numberInput('mg-max', { value: 0 })),
      field('Gamble win %', numberInput('mg-win', { min: 1, max: 100, value: 47 })),
      field('Cooldown (s)', numberInput('mg-cd', { value: 20 }))),
    make('div', { class: 'btn-row' }, button('mg-save', 'Save', 'btn primary'), statusLine('mg-status')));
  const loader = loadedCard(card, {
    load: () => invoke('get_minigames'),
    apply: (v0) => {
      const v = v0 || {};
      $('mg-enabled').checked = bool(v.enabled);
      $('mg-gamble').value = str(v.gamble_command, '!gamble');
      $('mg-slots').value = str(v.slots_command, '!slots');
      $('mg-duel').value = str(v.duel_command, '!duel');
      $('mg-min').value = String(count(v.min_bet, 10));
      $('mg-max').value = String(count(v.max_bet, 0));
      $('mg-win').value = String(count(v.win_chance, 47));
      $('mg-cd').value = String(count(v.cooldown, 20));
    },
    saves: ['mg-save'],
  });
  sectionSave(card, { save: 'mg-save', status: 'mg-status', command: 'set_minigames', toastText: 'Minigames saved',
    errToast: true, args: () => ({ config: {
      enabled: $('mg-enabled').checked,
      gamble_command: $('mg-gamble').value.trim() || '!gamble',
      slots_command: $('mg-slots').value.trim() || '!slots',
      duel_command: $('mg-duel').value.trim() || '!duel',
      min_bet: positiveOr($('mg-min'), 10),
      max_bet: wholeOr($('mg-max'), 0),
      win_chance: positiveOr($('mg-win'), 47),
      cooldown: wholeOr($('mg-cd'), 20),
    } }) });
  grid.append(card);
  return loader.load;
}
