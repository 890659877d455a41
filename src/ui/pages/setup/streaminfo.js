// "Stream info · Title & category": the channel's title and category, editable while Twitch is connected (the Twitch
// card reports the connection through siSetConnected).
import { $, make } from '../../lib/dom.js';
import { button, cardSection, field, input, setHint } from '../../lib/fields.js';
import { errorText } from '../../lib/text.js';
import { invoke } from '../../lib/bridge.js';
import { str } from '../../lib/values.js';
import { toast } from '../../lib/notify.js';

const SI_SEARCH_DELAY_MS = 300;
const SI_RESULTS_MAX = 8;
let siGameId = '';
let siPrefilled = false;
let siTimer = null;

async function siPrefill() {
  try {
    const info = await invoke('get_stream_info');
    const i = info && typeof info === 'object' ? info : {};
    if (str(i.title)) $('si-title').value = i.title;
    siGameId = str(i.game_id);
    $('si-cat-name').textContent = str(i.game_name, '—');
    siPrefilled = true;
    setHint('si-status', '');
  } catch (err) {
    // Said, so that empty fields are not taken for the channel's own; the next live signal tries again.
    setHint('si-status', `Couldn't read the channel's title and category: ${errorText(err)}`, 'warn');
  }
}

export function siSetConnected(live) {
  const hint = $('si-offline');
  const form = $('si-form');
  if (!hint || !form) return;
  hint.hidden = live;
  form.hidden = !live;
  if (live && !siPrefilled) siPrefill();
}

function siShowResults(list) {
  const box = $('si-results');
  box.replaceChildren();
  for (const c of list.slice(0, SI_RESULTS_MAX)) {
    const art = make('img', { alt: '', width: 24, height: 32, loading: 'lazy' });
    const url = str(c.box_art_url).replace('{width}', '36').replace('{height}', '48');
    if (/^https?:\/\//.test(url)) art.src = url;
    const b = make('button', { type: 'button', class: 'si-result' }, art, make('span', { text: str(c.name) }));
    b.addEventListener('click', () => {
      siGameId = str(c.id);
      $('si-cat-name').textContent = str(c.name, '—');
      $('si-cat-search').value = '';
      box.replaceChildren();
      box.hidden = true;
    });
    box.append(b);
  }
  box.hidden = box.children.length === 0;
}

function siSearch() {
  const query = $('si-cat-search').value.trim();
  clearTimeout(siTimer);
  siTimer = null;
  if (query.length < 2) {
    $('si-results').replaceChildren();
    $('si-results').hidden = true;
    return;
  }
  siTimer = setTimeout(async () => {
    siTimer = null;
    const found = await invoke('search_stream_categories', { query }).then((v) => (Array.isArray(v) ? v : []), () => []);
    siShowResults(found.filter((c) => c && typeof c === 'object'));
  }, SI_SEARCH_DELAY_MS);
}

export function streamInfoCard(grid) {
  const card = cardSection({ id: 'card-streaminfo', tab: 'setup', title: 'Stream info · Title & category' });
  card.append(
    make('p', { id: 'si-offline', class: 'muted', text: 'Connect Twitch first (above) to edit your title & category.' }),
    make('div', { id: 'si-form', hidden: true },
      field('Stream title', input('si-title', { maxlength: 140, placeholder: 'What are you streaming today?' })),
      make('div', { class: 'si-cat' }, make('span', { class: 'muted' }, 'Category: ', make('b', { id: 'si-cat-name', text: '—' }))),
      field('Change category', input('si-cat-search', { placeholder: 'search Twitch categories…', role: 'combobox',
        'aria-controls': 'si-results', 'aria-expanded': 'false' })),
      make('div', { id: 'si-results', class: 'si-results', hidden: true }),
      make('div', { class: 'btn-row' }, button('si-save', 'Save to Twitch', 'btn primary'),
        make('span', { id: 'si-status', class: 'hint', role: 'status', 'aria-live': 'polite' }))));
  card.querySelector('#si-cat-search').addEventListener('input', siSearch);
  card.querySelector('#si-save').addEventListener('click', async () => {
    const b = $('si-save');
    setHint('si-status', 'saving…', '');
    b.disabled = true;
    try {
      await invoke('update_stream_title', { title: $('si-title').value.trim(), gameId: siGameId });
      setHint('si-status', 'Saved to Twitch.', 'ok');
      toast('Stream info updated');
    } catch (err) {
      setHint('si-status', errorText(err), 'warn');
      toast(errorText(err), 'err');
    } finally {
      b.disabled = false;
    }
  });
  const start = () => { invoke('twitch_running').then((v) => siSetConnected(v === true), () => siSetConnected(false)); };
  grid.append(card);
  return start;
}
