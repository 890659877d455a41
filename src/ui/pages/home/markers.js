// "Stream markers": moments marked for the editor, kept by the program and dropped into the Twitch recording while
// live; shown in stream time while a session runs.
import { $, make } from '../../lib/dom.js';
import { button, cardSection, input, setStatus, statusLine } from '../../lib/fields.js';
import { errorText, hhmmss, two } from '../../lib/text.js';
import { invoke } from '../../lib/bridge.js';
import { str } from '../../lib/values.js';
import { toast } from '../../lib/notify.js';
import { ask, on } from '../../lib/refresh.js';

let markers = [];

function markerTime(at) {
  const { startedAt } = ask('session');
  const started = startedAt > 0 ? startedAt : 0;
  if (started && at >= started) {
    const s = Math.floor((at - started) / 1000);
    const h = Math.floor(s / 3600);
    const m = Math.floor((s % 3600) / 60);
    return h >= 1 ? `${h}:${two(m)}:${two(s % 60)}` : `${m}:${two(s % 60)}`;
  }
  return hhmmss(at);
}

function markerText(markers) {
  if (!markers.length) return 'No markers.';
  return ['glowcast — stream markers', '', ...markers.map((m) => `${markerTime(m.at)}  ${str(m.label, 'marker')}`)].join('\n');
}

export async function loadMarkers() {
  markers = await invoke('get_markers').then((v) => (Array.isArray(v) ? v.filter((m) => m && typeof m === 'object') : []),
    () => []);
  const list = $('mk-list');
  if (!list) return;
  list.replaceChildren();
  if (!markers.length) { list.append(make('div', { class: 'empty', text: 'no markers yet' })); return; }
  for (const m of [...markers].reverse()) {
    list.append(make('div', { class: 'mk-row' }, make('span', { class: 'time', text: markerTime(Number(m.at) || 0) }),
      make('span', { class: 'label', text: str(m.label, 'marker') }),
      m.twitch_sec !== undefined && m.twitch_sec !== null ? make('span', { class: 'tag', text: 'in VOD' }) : null));
  }
}

// The Twitch listener's marker report comes from the setup page.
on('markers changed', loadMarkers);

export function markersCard(grid) {
  const card = cardSection({ id: 'card-markers', tab: 'home', title: 'Stream markers' });
  card.append(
    make('p', { class: 'muted', text: 'Mark a moment for the editor: it is saved here and dropped into your Twitch '
      + 'recording while you are live.' }),
    make('div', { class: 'btn-row' },
      make('label', { class: 'field grow' }, make('span', { text: 'Label (optional)' }),
        input('mk-label', { placeholder: 'clutch round, funny moment…' })),
      button('mk-add', '⚑ Mark this moment', 'btn primary')),
    statusLine('mk-status'),
    make('div', { id: 'mk-list', class: 'mk-list' }),
    make('div', { class: 'btn-row' }, button('mk-export', 'Copy list', 'btn sm'), button('mk-clear', 'Clear', 'btn ghost sm')));
  grid.append(card);
  card.querySelector('#mk-add').addEventListener('click', async () => {
    setStatus('mk-status', 'marking…');
    try {
      await invoke('add_marker', { clientId: ask('twitch client id'), label: $('mk-label').value.trim() });
      $('mk-label').value = '';
      setStatus('mk-status', 'marked ✓', 'on');
      toast('Moment marked');
      loadMarkers();
    } catch (err) {
      setStatus('mk-status', errorText(err), 'err');
    }
  });
  card.querySelector('#mk-clear').addEventListener('click', async () => {
    await invoke('clear_markers').catch(() => {});
    await loadMarkers();
    toast('Markers cleared');
  });
  card.querySelector('#mk-export').addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(markerText(markers));
      toast('Marker list copied');
    } catch (_) {
      toast("Couldn't copy", 'err');
    }
  });
  return loadMarkers;
}
