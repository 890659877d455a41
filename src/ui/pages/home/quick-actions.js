// "Quick actions": the one-click tiles (go live, mute, replay the last alert, clip, the counter) and the widgets of
// this session's figures and the last alert events. The Twitch listener reports live events ("live event" on the bus);
// the heartbeat beside the activity card's heading follows them.
import { $, everySecondWhileShown, icon, make } from '../../lib/dom.js';
import { invoke, onShellEvent } from '../../lib/bridge.js';
import { hubStream } from '../../lib/hub.js';
import { button, cardSection } from '../../lib/fields.js';
import { feed, toast } from '../../lib/notify.js';
import { onPageShown, showTab } from '../../lib/pages.js';
import { countLabel, errorText, hhmm } from '../../lib/text.js';
import { HOME_EVENTS, heartbeatText, lastLiveEvent, rememberLiveEvent, replayLastAlert, spaced, updateHeartbeat as showHeartbeat } from '../../lib/live-events.js';
import { ask, on, tell } from '../../lib/refresh.js';

export { heartbeatText, lastLiveEvent, replayLastAlert };

let alertsMuted = false;

function syncMuteUi(muted) {
  alertsMuted = muted === true;
  const tile = $('home-mute');
  if (!tile) return;
  tile.classList.toggle('muted-on', alertsMuted);
  tile.querySelector('.lb').textContent = alertsMuted ? 'Muted' : 'Mute alerts';
  tile.setAttribute('aria-pressed', alertsMuted ? 'true' : 'false');
}

async function toggleMute() {
  alertsMuted = !alertsMuted;
  try {
    await invoke('set_alerts_muted', { muted: alertsMuted });
  } catch (err) {
    alertsMuted = !alertsMuted;
    toast(errorText(err), 'err');
    return;
  }
  syncMuteUi(alertsMuted);
  toast(alertsMuted ? 'Alert sounds muted' : 'Alert sounds on');
  feed(alertsMuted ? 'alerts muted' : 'alerts unmuted');
}

// Shared with the cockpit's "Save replay clip": the path joins the OBS control card's history ("replay saved").
export async function saveReplayClip() {
  try {
    const path = await invoke('obs_save_replay');
    const shown = typeof path === 'string' ? path : '';
    tell('replay saved', shown);
    toast(shown ? `Replay clip saved to ${shown}` : 'Replay clip saved');
    return true;
  } catch (err) {
    toast(errorText(err), 'err');
    return false;
  }
}

function bumpCounter(delta) {
  // A refused bump changes nothing on screen; the watchdog reports it.
  return invoke('counter_bump', { delta }).then((rec) => { tell('counter changed', rec); });
}

const HOME_TILES = [
  { id: 'home-golive', icon: 'live', label: 'Go Live', tip: 'Connect Twitch and open the go-live setup.', cls: 'go',
    run: () => showTab('setup') },
  { id: 'home-mute', icon: 'mute', label: 'Mute alerts', tip: 'Temporarily silence alert sounds and read-outs.',
    run: toggleMute },
  { id: 'home-replay', icon: 'replay', label: 'Replay last', tip: 'Replay the most recent alert on the overlay.',
    run: replayLastAlert },
  { id: 'home-clip', icon: 'clip', label: 'Clip that', tip: 'Save the current OBS Replay Buffer as a clip.',
    run: saveReplayClip },
  { id: 'home-cminus', glyph: '−1', label: 'Counter', tip: 'Decrease the home counter by 1.', run: () => bumpCounter(-1) },
  { id: 'home-cplus', glyph: '+1', label: 'Counter', tip: 'Increase the home counter by 1.', run: () => bumpCounter(1) },
];

function refreshHome() {
  const SESS = ask('session');
  const box = $('home-session');
  if (box) {
    box.replaceChildren();
    if (!SESS.startedAt) {
      box.append(make('div', { class: 'empty', text: 'not live — start a session or go live' }));
    } else {
      const c = SESS.counts || {};
      const figures = [['follows', c.follow], ['subs', c.subscription], ['gifted', c.gift_sub], ['bits', SESS.bitsAmt],
        ['raids', c.raid], ['tips', `$${SESS.tipAmt || 0}`], ['chat', c.chat]];
      for (const [label, value] of figures) {
        box.append(make('div', { class: 'fig' }, make('b', { text: String(value ?? 0) }), make('span', { text: countLabel(value ?? 0, label) })));
      }
    }
  }
  renderHomeEvents();
}

function renderHomeEvents() {
  const box = $('home-events');
  if (!box) return;
  box.replaceChildren();
  if (!HOME_EVENTS.length) {
    box.append(make('div', { class: 'empty', text: 'waiting for your first alert…' }));
    return;
  }
  for (const e of HOME_EVENTS) {
    box.append(make('div', { class: 'ev' }, make('span', { class: 'bolt', text: '⚡' }),
      make('span', { class: 'name', text: spaced(e.event) }), make('span', { class: 'time', text: hhmm(e.at) })));
  }
}

const updateHeartbeat = () => showHeartbeat('home-heartbeat');
// Drawn and, once there is an age to count, ticking each second (from the card's start).
let heartbeat = updateHeartbeat;

export function noteLiveEvent(event) {
  rememberLiveEvent(event);
  heartbeat();
  renderHomeEvents();
}
// The Twitch listener's live events come from the setup page.
on('live event', noteLiveEvent);

export function homeCard(grid) {
  const card = cardSection({ id: 'home', tab: 'home', title: 'Quick actions', span2: true });
  const tiles = make('div', { class: 'home-tiles' });
  for (const t of HOME_TILES) {
    const tile = make('button', { id: t.id, type: 'button', class: t.cls ? `home-tile ${t.cls}` : 'home-tile',
      // The name starts with what the tile shows, so a streamer who says what they see (voice control) hits it.
      'data-tip': t.tip, 'aria-label': `${t.glyph ? `${t.glyph} ` : ''}${t.label} — ${t.tip}` },
    t.icon ? icon(t.icon) : make('span', { class: 'ic glyph', 'aria-hidden': 'true', text: t.glyph }),
    ' ', make('span', { class: 'lb', text: t.label }));
    tile.addEventListener('click', () => t.run());
    tiles.append(tile);
  }
  const clear = button('home-events-clear', 'Clear view', 'btn xs ghost');
  clear.addEventListener('click', () => {
    HOME_EVENTS.length = 0;
    renderHomeEvents();
    toast('Event view cleared — saved session history is unchanged');
  });
  card.append(tiles, make('div', { class: 'home-widgets' },
    make('div', { class: 'widget' }, make('div', { class: 'subhead', text: 'This session' }),
      make('div', { id: 'home-session', class: 'home-figs' })),
    make('div', { class: 'widget' }, make('div', { class: 'widget-head' },
      make('div', { class: 'subhead', text: 'Last events' }), clear),
    make('div', { id: 'home-events', class: 'home-events' }))));
  grid.append(card);
  // The mute state as the program reports it (a hotkey, another window).
  onShellEvent('control', (p) => { if (typeof p.mute === 'boolean') syncMuteUi(p.mute); });
  on('session changed', refreshHome);
  // Alerts of the other feeds (tips, Kick, YouTube, TikTok) are live events too; Twitch's come through the
  // listener's own report. Tests and replays are not.
  hubStream.subscribe((f) => {
    if (!f || f.t !== undefined || typeof f.event !== 'string' || f.source === 'twitch') return;
    const vars = f.vars && typeof f.vars === 'object' ? f.vars : {};
    if (!vars.__test && !vars.__replay) noteLiveEvent(f.event);
  });
  return () => {
    refreshHome();
    heartbeat = everySecondWhileShown(updateHeartbeat);
    onPageShown('home', refreshHome);
  };
}
