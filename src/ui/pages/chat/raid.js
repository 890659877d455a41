// "Raid shoutout": the automatic welcome of a raider, and the manual shout-out row on the Twitch card's live panel.
import { $, make } from '../../lib/dom.js';
import { bool, count, str, wholeOr } from '../../lib/values.js';
import { button, cardSection, checkbox, field, input, loadedCard, numberInput, sectionSave, setStatus, statusLine } from '../../lib/fields.js';
import { errorText } from '../../lib/text.js';
import { invoke } from '../../lib/bridge.js';
import { toast } from '../../lib/notify.js';

const RAID_DEFAULT = '📣 Everyone go show {name} some love — they just raided with {viewers}! ❤ {url}';

// The manual shout-out: its row belongs on the Twitch card's live panel and sits in the raid card until that exists.
function shoutNowRow() {
  const row = make('div', { class: 'btn-row shout-now' },
    make('label', { class: 'field grow' }, make('span', { text: 'Shout out a user' }),
      input('so-now-login', { placeholder: 'username to shout out' })),
    button('so-now-btn', '📣 Shout out', 'btn'),
    statusLine('so-now-status'));
  const go = async () => {
    const login = $('so-now-login').value.trim().replace(/^@/, '');
    if (!login) { setStatus('so-now-status', 'Enter a username first.', 'warn'); return; }
    const b = $('so-now-btn');
    setStatus('so-now-status', 'shouting out…');
    b.disabled = true;
    try {
      await invoke('shoutout_now', { login });
      setStatus('so-now-status', `Popped ${login}'s avatar on your alerts overlay.`, 'on');
      toast(`Shouted out ${login}`);
      $('so-now-login').value = '';
    } catch (err) {
      setStatus('so-now-status', errorText(err), 'warn');
      toast(errorText(err), 'err');
    } finally {
      b.disabled = false;
    }
  };
  row.querySelector('#so-now-btn').addEventListener('click', go);
  row.querySelector('#so-now-login').addEventListener('keydown', (e) => { if (e.key === 'Enter') go(); });
  return row;
}

export function raidCard(grid) {
  const card = cardSection({ id: 'card-raid', tab: 'chat', title: 'Raid shoutout' });
  card.append(
    make('p', { class: 'muted', text: 'After a raid the bot thanks the raider in chat with a link to their channel.' }),
    checkbox('so-enabled', 'Shout out raiders automatically'),
    field('Minimum raid size (viewers)', numberInput('so-min', { value: 1 })),
    field('Message', make('textarea', { id: 'so-message', rows: 2 }), '{name}, {viewers} and {url} are filled in'),
    make('div', { class: 'btn-row' }, button('so-save', 'Save', 'btn primary'), statusLine('so-status')));
  const loader = loadedCard(card, {
    load: () => invoke('get_shoutout'),
    apply: (v0) => {
      const v = v0 || {};
      $('so-enabled').checked = bool(v.enabled);
      $('so-min').value = String(count(v.min_viewers, 1));
      $('so-message').value = str(v.message, RAID_DEFAULT);
    },
    saves: ['so-save'],
  });
  sectionSave(card, { save: 'so-save', status: 'so-status', command: 'set_shoutout', toastText: 'Raid shoutout saved',
    args: () => ({ enabled: $('so-enabled').checked, minViewers: wholeOr($('so-min'), 1), message: $('so-message').value }) });
  const start = () => {
    const home = $('tw-live');
    const row = shoutNowRow();
    if (home) home.append(row); else card.append(row);
    loader.load();
  };
  grid.append(card);
  return start;
}
