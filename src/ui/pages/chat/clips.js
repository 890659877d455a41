// "Clips": the viewers' !clip command and its cooldown.
import { $, make } from '../../lib/dom.js';
import { bool, count, str, wholeOr } from '../../lib/values.js';
import { button, cardSection, checkbox, field, input, loadedCard, numberInput, sectionSave, statusLine } from '../../lib/fields.js';
import { invoke } from '../../lib/bridge.js';

export function clipsCard(grid) {
  const card = cardSection({ id: 'card-clips', tab: 'chat', title: 'Clips',
    head: [make('span', { id: 'clip-tag', class: 'tag', text: '!clip' })] });
  card.append(
    make('p', { class: 'muted', text: 'Viewers type the clip command and the bot makes a Twitch clip and posts its link.' }),
    checkbox('clip-enabled', 'Let chat make clips'),
    make('div', { class: 'two-col' },
      field('Command', input('clip-command', { placeholder: '!clip' })),
      field('Cooldown (seconds)', numberInput('clip-cooldown', { value: 30 }))),
    field('Reply', input('clip-reply', { placeholder: '📎 Clip created by {user}! {url}' })),
    checkbox('clip-obs', 'Also save an OBS replay clip'),
    make('div', { class: 'btn-row' }, button('clip-save', 'Save', 'btn primary'), statusLine('clip-status')));
  const loader = loadedCard(card, {
    load: () => invoke('get_clips'),
    apply: (c) => {
      const v = c || {};
      $('clip-enabled').checked = bool(v.enabled);
      $('clip-command').value = str(v.command, '!clip');
      $('clip-cooldown').value = String(count(v.cooldown, 30));
      $('clip-reply').value = str(v.reply, '📎 Clip created by {user}! {url}');
      $('clip-obs').checked = bool(v.also_obs);
      $('clip-tag').textContent = $('clip-command').value;
    },
    saves: ['clip-save'],
  });
  sectionSave(card, { save: 'clip-save', status: 'clip-status', command: 'set_clips', toastText: '!clip settings saved',
    args: () => {
      const command = $('clip-command').value.trim() || '!clip';
      $('clip-tag').textContent = command;
      return { enabled: $('clip-enabled').checked, command, cooldown: wholeOr($('clip-cooldown'), 30),
        reply: $('clip-reply').value, alsoObs: $('clip-obs').checked };
    } });
  grid.append(card);
  return loader.load;
}
