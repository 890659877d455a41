// The overlays page's now playing: what the PC plays, picked up by the media-session watcher, or Spotify when the
// streamer connects it.
import { invoke, onShellEvent } from '../../lib/bridge.js';
import { make, within } from '../../lib/dom.js';
import { button, cardSection, field, input, loadedCard, select, setStatus, statusLine } from '../../lib/fields.js';
import { oneOf } from '../../lib/look.js';
import { toast } from '../../lib/notify.js';
import { accentInput, overlayUrlRow, saveOverlayConfig, wireOverlayUrl } from '../../lib/overlay.js';
import { errorText } from '../../lib/text.js';
import { hex, obj, str } from '../../lib/values.js';

const NP_STYLES = [['vinyl', 'Vinyl record'], ['glass', 'Glass minimal'], ['neon', 'Neon arcade'],
  ['spectrum', 'Spectrum bars'], ['broadcast', 'Broadcast']];
const NP_CORNERS = [['bl', 'Bottom left'], ['br', 'Bottom right'], ['tl', 'Top left'], ['tr', 'Top right']];

// The program's sign-in listener waits for the streamer's approval without end; the card gives it five minutes,
// then stops that wait so the next Connect opens a fresh sign-in.
const SPOTIFY_APPROVAL_LIMIT_MS = 5 * 60 * 1000;
const SPOTIFY_NO_APPROVAL = 'no approval from Spotify in 5 minutes — click Connect to try again';

export function nowPlayingCard(grid) {
  const badge = make('span', { id: 'np-smtc', class: 'tag ok', text: 'auto-detect: on' });
  const card = cardSection({ id: 'card-nowplaying', tab: 'overlays', title: 'Now playing', head: [badge] });
  card.append(
    make('p', { class: 'muted', text: 'What your PC plays is picked up automatically; connecting Spotify is optional. '
      + 'A refused Spotify answer (403) falls back to the automatic detection. With the Trackglow player\'s Broadcast '
      + 'button on, the source reads Trackglow when both apps run on this PC.' }),
    overlayUrlRow('ov-np', 'Now playing'),
    make('div', { class: 'three-col' },
      field('Style', select('np-style', NP_STYLES)),
      field('Corner', select('np-corner', NP_CORNERS)),
      field('Accent', accentInput('np-accent', '#22d3a0'))),
    make('div', { class: 'btn-row' }, button('np-save', 'Save look', 'btn primary sm')),
    make('h3', { class: 'subhead', text: 'Spotify (optional)' }),
    make('p', { class: 'hint' }, 'Your own ', make('a', { href: '#', 'data-ext': 'https://developer.spotify.com/dashboard',
      text: 'Spotify app' }), ' uses the redirect address http://127.0.0.1:4749/callback.'),
    make('div', { class: 'three-col' }, field('Client ID', input('np-client', { placeholder: 'Spotify client ID' }))),
    make('div', { class: 'btn-row' }, button('np-connect', 'Connect Spotify (optional)', 'btn sm'),
      button('np-disconnect', 'Disconnect', 'btn ghost sm'), button('np-forget', 'Forget', 'btn ghost sm'),
      statusLine('np-status', 'off')),
    make('div', { id: 'np-track', class: 'np-track', 'aria-live': 'polite' }));
  grid.append(card);
  const q = within(card);
  q('np-style').value = 'vinyl';
  const status = (text, style = '') => setStatus(q('np-status'), text, style);
  const track = (text) => { q('np-track').textContent = text; };
  const loader = loadedCard(card, {
    load: () => invoke('get_overlay_config', { name: 'nowplaying' }),
    apply: (c0) => {
      const c = obj(c0);
      q('np-accent').value = hex(c.accent, q('np-accent').value);
      q('np-corner').value = oneOf(c.corner, NP_CORNERS, q('np-corner').value);
      q('np-style').value = oneOf(c.style, NP_STYLES, q('np-style').value);
    },
    saves: ['np-save', 'np-style'],
  });
  q('np-style').addEventListener('change', () => {
    const chosen = q('np-style').selectedOptions[0];
    saveOverlayConfig('nowplaying', { style: q('np-style').value })
      .then(() => toast(`Now-playing style: ${chosen ? chosen.textContent : q('np-style').value}`),
        (err) => toast(errorText(err), 'err'));
  });
  q('np-save').addEventListener('click', () => {
    if (!loader.loaded) return;
    saveOverlayConfig('nowplaying', { accent: q('np-accent').value, corner: q('np-corner').value, style: q('np-style').value })
      .then(() => toast('Now-playing look saved'), (err) => toast(errorText(err), 'err'));
  });
  // A connect in progress: its limit, and after it the stopped wait's own reports, which say nothing new.
  let approval = null;
  let givenUp = false;
  const endWait = () => { clearTimeout(approval); approval = null; };
  q('np-connect').addEventListener('click', () => {
    const clientId = q('np-client').value.trim();
    if (!clientId) { status('enter client ID', 'err'); return; }
    status('connecting…');
    endWait();
    givenUp = false;
    approval = setTimeout(() => {
      approval = null;
      givenUp = true;
      status(SPOTIFY_NO_APPROVAL, 'err');
      invoke('spotify_disconnect').catch(() => {});
    }, SPOTIFY_APPROVAL_LIMIT_MS);
    invoke('spotify_connect', { clientId }).catch((err) => { endWait(); status(errorText(err), 'err'); });
  });
  q('np-disconnect').addEventListener('click', () => { endWait(); invoke('spotify_disconnect').catch(() => {}); });
  q('np-forget').addEventListener('click', () => {
    endWait();
    invoke('spotify_forget').then(() => {
      status('forgotten');
      track('');
      toast('Spotify link forgotten');
    }, (err) => toast(errorText(err), 'err'));
  });
  onShellEvent('nowplaying', (p) => {
    const text = typeof p.text === 'string' && p.text ? p.text : '';
    if (givenUp && (p.kind === 'error' || p.kind === 'stopped' || p.kind === 'status')) return;
    givenUp = false;
    // Only a progress report keeps the connect waiting.
    if (p.kind !== 'status') endWait();
    switch (p.kind) {
      case 'connected': status('live', 'on'); break;
      case 'status': status(text); break;
      case 'track':
        status(p.playing === true ? 'playing' : 'paused', 'on');
        track(`♪ ${str(p.title)}${str(p.artist) ? ` — ${p.artist}` : ''}`);
        break;
      case 'idle': status('nothing playing', 'on'); track(''); break;
      case 'fallback':
        status('PC auto-detect active', 'on');
        track(text || 'Spotify API access is restricted; automatic PC detection is active.');
        break;
      case 'stopped': status('off'); break;
      case 'error': status(text || 'error', 'err'); break;
      default: break;
    }
  });
  return () => {
    wireOverlayUrl('ov-np', 'nowplaying', 'Now playing', true);
    loader.load();
    invoke('spotify_cached_client_id')
      .then((id) => (id ? id : invoke('spotify_default_client_id')))
      .then((id) => { if (id && !q('np-client').value.trim()) q('np-client').value = String(id); })
      .catch(() => {});
    // Without Spotify the automatic detection drives the card: a lasting failure of it is said at once.
    invoke('spotify_running')
      .then((on) => (on === true ? status('live', 'on') : invoke('smtc_last_error')
        .then((err) => (typeof err === 'string' && err ? status(err, 'err') : status('off')))))
      .catch(() => {});
    // The badge says whether the media-session watcher runs; unanswered, it keeps its first word.
    invoke('smtc_running').then((on) => {
      badge.textContent = on === true ? 'auto-detect: on' : 'auto-detect: off';
      badge.className = on === true ? 'tag ok' : 'tag warn-tag';
    }).catch(() => {});
  };
}
