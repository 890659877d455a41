// The home page ("Command Center"): the one-click tiles, this session's figures and the last alert events, the live
// operations cockpit, the first-run checklist, the activity feed with the live heartbeat, and stream markers.
'use strict';

const HOME_EVENTS_MAX = 20;
const HOME_EVENTS = [];
let alertsMuted = false;
let lastLive = null;
let MARKERS = [];

const spaced = (name) => String(name ?? '').replace(/_/g, ' ');
const pad2 = (n) => String(n).padStart(2, '0');
const hhmm = (ms) => { const d = new Date(ms); return `${pad2(d.getHours())}:${pad2(d.getMinutes())}`; };
const hhmmss = (ms) => { const d = new Date(ms); return `${hhmm(ms)}:${pad2(d.getSeconds())}`; };

// ---- Tiles ---------------------------------------------------------------------------------------------------------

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

// Shared with the Twitch card's "Replay last alert".
async function replayLastAlert() {
  try {
    const event = await invoke('replay_last_alert');
    toast(`Replayed last alert: ${spaced(event)}`);
    feed(`↻ replayed ${spaced(event)}`, 'fire');
  } catch (err) {
    toast(errorText(err), 'err');
  }
}

// Shared with the cockpit's "Save replay clip": the path joins the OBS control card's history when that card exists.
async function saveReplayClip() {
  try {
    const path = await invoke('obs_save_replay');
    const shown = typeof path === 'string' ? path : '';
    callPage('rememberReplayPath', shown);
    toast(shown ? `Replay clip saved to ${shown}` : 'Replay clip saved');
    return true;
  } catch (err) {
    toast(errorText(err), 'err');
    return false;
  }
}

function bumpCounter(delta) {
  // A refused bump changes nothing on screen; the watchdog reports it.
  return invoke('counter_bump', { delta }).then(cDisp);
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

// ---- Session and event widgets -------------------------------------------------------------------------------------

function refreshHome() {
  const box = $('home-session');
  if (box) {
    box.replaceChildren();
    const s = typeof SESS === 'object' && SESS ? SESS : null;
    if (!s || !s.startedAt) {
      box.append(make('div', { class: 'empty', text: 'not live — start a session or go live' }));
    } else {
      const c = s.counts || {};
      const figures = [['follows', c.follow], ['subs', c.subscription], ['gifted', c.gift_sub], ['bits', s.bitsAmt],
        ['raids', c.raid], ['tips', `$${s.tipAmt || 0}`], ['chat', c.chat]];
      for (const [label, value] of figures) {
        box.append(make('div', { class: 'fig' }, make('b', { text: String(value ?? 0) }), make('span', { text: label })));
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

function heartbeatText(now = Date.now()) {
  if (!lastLive) return { text: 'listening — no events yet', recent: false };
  const age = now - lastLive.at;
  const ago = age < 1000 ? 'just now' : age < 60000 ? `${Math.floor(age / 1000)}s ago` : `${Math.round(age / 60000)}m ago`;
  return { text: `last event: ${spaced(lastLive.event)} · ${ago}`, recent: true };
}

function updateHeartbeat() {
  const { text, recent } = heartbeatText();
  for (const id of ['heartbeat', 'home-heartbeat']) {
    showText($(id), text, recent ? 'heartbeat recent' : 'heartbeat');
  }
}

function noteLiveEvent(event) {
  const name = String(event ?? 'alert');
  lastLive = { event: name, at: Date.now() };
  HOME_EVENTS.unshift(lastLive);
  HOME_EVENTS.length = Math.min(HOME_EVENTS.length, HOME_EVENTS_MAX);
  updateHeartbeat();
  renderHomeEvents();
}

function homeCard() {
  const card = cardSection({ id: 'home', tab: 'home', title: 'Quick actions', span2: true });
  const tiles = make('div', { class: 'home-tiles' });
  for (const t of HOME_TILES) {
    const tile = make('button', { id: t.id, type: 'button', class: t.cls ? `home-tile ${t.cls}` : 'home-tile',
      'data-tip': t.tip, 'aria-label': `${t.label} — ${t.tip}` },
    t.icon ? icon(t.icon) : make('span', { class: 'ic glyph', 'aria-hidden': 'true', text: t.glyph }),
    make('span', { class: 'lb', text: t.label }));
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
  const start = () => {
    refreshHome();
    updateHeartbeat();
    everySecondWhileShown(updateHeartbeat);
    onPageShown('home', refreshHome);
  };
  return { card, start };
}

// ---- First-run checklist -------------------------------------------------------------------------------------------

// Each step jumps to the card that does what it asks.
const ONBOARD_STEPS = [
  { id: 'ob-import', tab: 'alerts', card: 'card-packs', title: 'Get your alerts',
    text: 'New? Pick a starter pack in one click. Already have alerts elsewhere? Import them.' },
  { id: 'ob-obs', tab: 'setup', card: 'card-obs', title: 'Add to OBS',
    text: 'Use Set up OBS for me — it adds your overlays to OBS in one click.' },
  { id: 'ob-live', tab: 'setup', card: 'card-golive', title: 'Connect your first platform',
    text: 'Start with Twitch, or connect YouTube, Kick, or TikTok in Chat below — then run the setup check before you go live.' },
];
const ONBOARD_CHAT = ['twitch', 'kick', 'youtube', 'tiktok'];

// Each step is done by the action it asks for: alerts in the list (a starter pack or an import); overlays added to
// OBS by the one-click set-up (or its address copied, the manual way); Twitch or any chat platform connected.
async function refreshOnboard() {
  const card = $('onboard');
  if (!card || card.hidden) return;
  const flag = (cmd, args) => invoke(cmd, args).then((v) => v === true, () => false);
  const [alerts, running, ...chats] = await Promise.all([
    invoke('list_alerts').then((a) => (a && Array.isArray(a.alerts) ? a.alerts.length : 0), () => 0),
    flag('twitch_running'), ...ONBOARD_CHAT.map((platform) => flag('chat_running', { platform }))]);
  const inObs = pageStore.get('gc.obsAdded') === '1' || pageStore.get('gc.obsCopied') === '1';
  const done = [alerts > 0, inObs, running || chats.some(Boolean)];
  done.forEach((ok, i) => {
    const step = $(ONBOARD_STEPS[i].id);
    step.classList.toggle('done', ok);
    step.querySelector('.mark').textContent = ok ? '✓' : '○';
  });
  const n = done.filter(Boolean).length;
  $('ob-count').textContent = String(n);
  if (n === 3) {
    pageStore.set('gc.onboardDone', '1');
    setTimeout(() => { card.hidden = true; }, 1500);
  }
}

function onboardCard() {
  const card = cardSection({ id: 'onboard', tab: 'home', title: '⚡ Welcome to glowcast', span2: true,
    head: [make('span', { class: 'ob-ring', 'aria-label': 'steps done' }, make('b', { id: 'ob-count', text: '0' }), '/3'),
      button('ob-dismiss', 'Dismiss', 'btn ghost xs')] });
  card.hidden = true;
  const steps = make('ol', { class: 'ob-steps' });
  for (const s of ONBOARD_STEPS) {
    const b = make('button', { type: 'button', id: s.id, class: 'ob-step' },
      make('span', { class: 'mark', 'aria-hidden': 'true', text: '○' }),
      make('span', { class: 'ob-text' }, make('b', { text: s.title }), make('span', { class: 'muted', text: s.text })));
    b.addEventListener('click', () => controlFocus(s.tab, s.card));
    steps.append(make('li', {}, b));
  }
  card.append(make('p', { class: 'muted', text: 'Get streaming in 3 steps' }), steps,
    make('p', { class: 'hint', text: 'Click any step to jump to it. This guide hides itself once all three are done.' }));
  card.querySelector('#ob-dismiss').addEventListener('click', () => {
    pageStore.set('gc.onboardDone', '1');
    card.hidden = true;
  });
  const start = () => {
    if (pageStore.get('gc.onboardDone') === '1') return;
    card.hidden = false;
    showTab('home');
    refreshOnboard();
  };
  return { card, start };
}

// The frame's activity card: the live heartbeat joins its heading, and it takes its place in the page's order.
function activityCard() {
  const card = $('activity');
  card.querySelector('.card-head').append(make('span', { id: 'home-heartbeat', class: 'heartbeat', role: 'status',
    text: 'listening — no events yet' }));
  return { card };
}

// ---- Stream markers ------------------------------------------------------------------------------------------------

function markerTime(at) {
  const started = typeof SESS === 'object' && SESS && SESS.startedAt > 0 ? SESS.startedAt : 0;
  if (started && at >= started) {
    const s = Math.floor((at - started) / 1000);
    const h = Math.floor(s / 3600);
    const m = Math.floor((s % 3600) / 60);
    return h >= 1 ? `${h}:${pad2(m)}:${pad2(s % 60)}` : `${m}:${pad2(s % 60)}`;
  }
  return hhmmss(at);
}

function markerText(markers) {
  if (!markers.length) return 'No markers.';
  return ['glowcast — stream markers', '', ...markers.map((m) => `${markerTime(m.at)}  ${str(m.label, 'marker')}`)].join('\n');
}

async function loadMarkers() {
  MARKERS = await invoke('get_markers').then((v) => (Array.isArray(v) ? v.filter((m) => m && typeof m === 'object') : []),
    () => []);
  const list = $('mk-list');
  if (!list) return;
  list.replaceChildren();
  if (!MARKERS.length) { list.append(make('div', { class: 'empty', text: 'no markers yet' })); return; }
  for (const m of [...MARKERS].reverse()) {
    list.append(make('div', { class: 'mk-row' }, make('span', { class: 'time', text: markerTime(Number(m.at) || 0) }),
      make('span', { class: 'label', text: str(m.label, 'marker') }),
      m.twitch_sec !== undefined && m.twitch_sec !== null ? make('span', { class: 'tag', text: 'in VOD' }) : null));
  }
}

function markersCard() {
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
  card.querySelector('#mk-add').addEventListener('click', async () => {
    setStatus('mk-status', 'marking…');
    try {
      await invoke('add_marker', { clientId: twitchClientId(), label: $('mk-label').value.trim() });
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
      await navigator.clipboard.writeText(markerText(MARKERS));
      toast('Marker list copied');
    } catch (_) {
      toast("Couldn't copy", 'err');
    }
  });
  return { card, start: loadMarkers };
}

registerCards(homeCard, onboardCard, activityCard, markersCard);
