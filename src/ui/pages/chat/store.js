// "Loyalty store": the items viewers buy with their points.
import { $, make } from '../../lib/dom.js';
import { bool, count, str, stripTrigger, wholeOr } from '../../lib/values.js';
import { button, cardSection, checkbox, input, loadedCard, setStatus, statusLine } from '../../lib/fields.js';
import { errorText } from '../../lib/text.js';
import { invoke } from '../../lib/bridge.js';
import { toast } from '../../lib/notify.js';

function storeItemsToSave(items) {
  return items.filter((it) => String(it.command).trim() !== '').map((it) => ({
    command: stripTrigger(it.command), name: String(it.name).trim(), cost: count(it.cost, 0), action: String(it.action).trim(),
    cooldown: count(it.cooldown, 0), enabled: it.enabled !== false,
  }));
}

export function storeCard(grid) {
  const card = cardSection({ id: 'card-store', tab: 'chat', title: 'Loyalty store', head: [checkbox('st-enabled', 'On')] });
  card.append(
    make('p', { class: 'muted', text: 'Rewards viewers buy with points. Actions: "sound:" and a soundboard sound\'s id '
      + 'plays it, "highlight" pins the redeemer\'s message, "counter:+1" bumps the counter, blank only announces.' }),
    make('div', { class: 'store-head', 'aria-hidden': 'true' }, ['command', 'name', 'Cost', 'action', 'CD', 'on', '']
      .map((t) => make('span', { text: t }))),
    make('div', { id: 'st-items', class: 'rows' }),
    make('div', { class: 'btn-row' }, button('st-add', '+ Add item', 'btn sm'), button('st-save', 'Save store', 'btn primary'),
      statusLine('st-status')));
  let storeItems = [];
  // Each cell carries its caption, shown when the card is too narrow for the header row; its field is named by it
  // either way (the header row is only drawn).
  const cell = (it, key, caption, attrs, name = caption) => make('label', { class: 'cell' }, make('span', { text: caption }),
    input('', { ...attrs, 'aria-label': name, value: String(it[key]),
      oninput: (e) => { it[key] = attrs.type === 'number' ? wholeOr(e.target, 0) : e.target.value; } }));
  const render = () => {
    const box = $('st-items');
    box.replaceChildren();
    if (!storeItems.length) {
      box.append(make('div', { class: 'empty', text: 'No items yet — add a reward viewers can buy with points.' }));
      return;
    }
    for (const it of storeItems) {
      const row = make('div', { class: it.enabled === false ? 'store-row off' : 'store-row' });
      row.append(
        cell(it, 'command', 'command', { placeholder: 'airhorn' }),
        cell(it, 'name', 'name', { placeholder: 'Air Horn' }),
        cell(it, 'cost', 'Cost', { type: 'number', min: 0 }),
        cell(it, 'action', 'action', { placeholder: 'sound:airhorn' }),
        cell(it, 'cooldown', 'CD', { type: 'number', min: 0 }, 'CD (cooldown in seconds)'),
        make('input', { type: 'checkbox', checked: it.enabled !== false, 'aria-label': 'Item on',
          onchange: (e) => { it.enabled = e.target.checked; row.classList.toggle('off', !it.enabled); } }),
        make('button', { type: 'button', class: 'btn ghost xs', text: '✕', 'aria-label': 'Delete item',
          onclick: () => { storeItems = storeItems.filter((x) => x !== it); render(); } }));
      box.append(row);
    }
  };
  const loader = loadedCard(card, {
    load: () => invoke('get_store'),
    apply: (v0) => {
      const v = v0 || {};
      $('st-enabled').checked = bool(v.enabled);
      storeItems = (Array.isArray(v.items) ? v.items : []).map((it) => ({ command: str(it.command), name: str(it.name),
        cost: count(it.cost, 0), action: str(it.action), cooldown: count(it.cooldown, 0), enabled: it.enabled !== false }));
      render();
    },
    saves: ['st-save', 'st-add'],
  });
  card.querySelector('#st-add').addEventListener('click', () => {
    storeItems.push({ command: 'reward', name: '', cost: 100, action: '', cooldown: 5, enabled: true });
    render();
  });
  card.querySelector('#st-save').addEventListener('click', async () => {
    if (!loader.loaded) return;
    const items = storeItemsToSave(storeItems);
    try {
      await invoke('set_store', { enabled: $('st-enabled').checked, items });
      setStatus('st-status', `saved ${items.length} ${items.length === 1 ? 'item' : 'items'} ✓`, 'on');
      toast('Loyalty store saved');
    } catch (err) {
      setStatus('st-status', errorText(err), 'err');
      toast(errorText(err), 'err');
    }
  });
  const start = () => { render(); loader.load(); };
  grid.append(card);
  return start;
}
