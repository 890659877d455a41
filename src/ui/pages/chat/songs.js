// "Song requests": !sr with its limits, and the queue as the hub's frames report it.
import { $, make } from '../../lib/dom.js';
import { bool, str } from '../../lib/values.js';
import { button, cardSection, checkbox, field, input, loadedCard, sectionSave, statusLine } from '../../lib/fields.js';
import { hubStream } from '../../lib/hub.js';
import { invoke } from '../../lib/bridge.js';
import { overlayUrlRow, wireOverlayUrl } from '../../lib/overlay.js';
import { toast } from '../../lib/notify.js';

function renderQueue(box, frame) {
  const current = frame && frame.current && typeof frame.current === 'object' ? frame.current : null;
  const items = frame && Array.isArray(frame.items) ? frame.items : [];
  box.replaceChildren();
  if (!current && !items.length) { box.append(make('div', { class: 'empty', text: 'queue is empty' })); return; }
  if (current) {
    box.append(make('div', { class: 'now' }, `▶ ${str(current.title, 'playing')}`,
      str(current.by) ? make('span', { class: 'by', text: ` · ${current.by}` }) : null));
  }
  const list = make('ol', { class: 'queue' });
  for (const it of items) {
    const item = it && typeof it === 'object' ? it : {};
    list.append(make('li', {}, str(item.title, str(item.id)), str(item.by) ? make('span', { class: 'by', text: ` · ${item.by}` }) : null));
  }
  if (items.length) box.append(list);
}

export function songsCard(grid) {
  const card = cardSection({ id: 'card-songs', tab: 'chat', title: 'Song requests' });
  card.append(
    make('p', { class: 'muted', text: 'Viewers queue YouTube links with the request command; the queue plays through '
      + 'an OBS source. Moderators use !skip and !songclear in chat.' }),
    checkbox('sr-enabled', 'Take song requests'),
    field('Request command', input('sr-command', { placeholder: '!sr' })),
    make('div', { class: 'btn-row' }, button('sr-save', 'Save', 'btn primary'), button('sr-skip', 'Skip', 'btn sm'),
      button('sr-clear', 'Clear queue', 'btn ghost sm'), statusLine('sr-status')),
    make('div', { class: 'subhead', text: 'Queue' }),
    make('div', { id: 'sr-queue', class: 'queue-box' }),
    overlayUrlRow('songs', 'song requests'));
  const loader = loadedCard(card, {
    load: () => invoke('get_songrequests'),
    apply: (v0) => {
      const v = v0 || {};
      $('sr-enabled').checked = bool(v.enabled);
      $('sr-command').value = str(v.command, '!sr');
    },
    saves: ['sr-save'],
  });
  sectionSave(card, { save: 'sr-save', status: 'sr-status', command: 'set_songrequests', toastText: 'Song requests saved',
    args: () => ({ enabled: $('sr-enabled').checked, command: $('sr-command').value.trim() || '!sr' }) });
  card.querySelector('#sr-skip').addEventListener('click', () => {
    invoke('song_control', { action: 'skip' }).then(() => toast('Skipped'), () => {});
  });
  card.querySelector('#sr-clear').addEventListener('click', () => {
    invoke('song_control', { action: 'clear' }).then(() => { toast('Queue cleared'); renderQueue($('sr-queue'), {}); }, () => {});
  });
  const start = () => {
    renderQueue($('sr-queue'), {});
    wireOverlayUrl('songs', 'songs', 'song requests', true);
    hubStream.subscribe((f) => { if (f && f.t === 'songqueue') renderQueue($('sr-queue'), f); });
    loader.load();
  };
  grid.append(card);
  return start;
}
