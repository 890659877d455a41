// The setup page's Twitch card ("① Connect your first platform"): device-code sign-in, the automatic connection with
// a saved sign-in, the live panel; and the page's handler of the `listener` shell event, through which the back end
// reports the Twitch listener and the long jobs (alert import, loudness normalisation, voice engine and media tools
// set-up; the voice card reads its own kinds of the same event).
'use strict';

const TWITCH_BUILTIN_CLIENT_ID = 'k8dwz3ntr5ga1qxm9chj2ul6ybe4fo';
const TWITCH_ACTIVATE_URL = 'https://www.twitch.tv/activate';
const TWITCH_DEV_CONSOLE = 'https://dev.twitch.tv/console/apps';
const RECONNECT_REASON_MAX = 96;
let twitchActivateUrl = TWITCH_ACTIVATE_URL;

// The login the live panel shows; the announcement card sends it with its test.
function twitchLogin() {
  const el = $('live-login');
  const login = el ? el.textContent.trim() : '';
  return login === '—' ? '' : login;
}

function shortAddress(url) {
  try {
    const u = new URL(url);
    return `${u.host.replace(/^www\./, '')}${u.pathname === '/' ? '' : u.pathname}`;
  } catch (_) {
    return String(url);
  }
}

function showTwitch(state) {
  for (const s of ['disconnected', 'pending', 'live']) {
    const panel = $(`tw-${s}`);
    if (panel) panel.hidden = s !== state;
  }
  callPage('siSetConnected', state === 'live');
}

function setActivateUrl(url) {
  twitchActivateUrl = url;
  const b = $('open-activate');
  if (b) b.textContent = `Open ${shortAddress(url)} ↗`;
}

function showDeviceCode(code) {
  const box = $('devcode');
  if (!box) return;
  const shown = str(code);
  box.textContent = shown || 'Waiting for Twitch to issue a code...';
  box.classList.toggle('is-waiting', !shown);
}

// The pill and the cockpit follow the listener's own connection reports: "connected" only while subscriptions are
// enabled on a socket whose keepalives come on time, "reconnecting" while it recovers, "sign in again" only when
// Twitch refused the saved sign-in; "connecting" between the start and the first report.
function setTwitchLink(state) {
  setPill('pill-twitch', state === 'connected' ? 'on' : state ? 'warn' : null);
  const pill = $('pill-twitch');
  if (!pill) return;
  pill.dataset.link = state || '';
  const said = pill.querySelector('.sr-only');
  if (said && state) said.textContent = `: ${state}`;
}

function setReconnectTag(reason) {
  const tag = $('reconnect-tag');
  if (!tag) return;
  if (reason === null) { tag.hidden = true; return; }
  const text = String(reason || 'connection lost').replace(/\s+/g, ' ').trim().slice(0, RECONNECT_REASON_MAX);
  tag.textContent = `reconnecting: ${text}`;
  tag.hidden = false;
}

// The card and the pill for one connection state of the listener.
function showLink(state, text) {
  if (state === 'connected') {
    setReconnectTag(null);
    showTwitch('live');
    setTwitchLink('connected');
  } else if (state === 'sign in again') {
    setReconnectTag(null);
    showTwitch('disconnected');
    setTwitchLink('sign in again');
  } else {
    setReconnectTag(text);
    setTwitchLink('reconnecting');
  }
}

// A dashboard opened while the listener runs takes the program's last connection report, unless a report of its
// own came in meanwhile.
async function refreshTwitch() {
  const running = await invoke('twitch_running').then((v) => v === true, () => false);
  const kept = running ? await invoke('twitch_link').catch(() => null) : null;
  showTwitch(running ? 'live' : 'disconnected');
  const pill = $('pill-twitch');
  const known = pill && pill.dataset.link;
  const state = kept && typeof kept === 'object' ? str(kept.state) : '';
  if (state && (!known || known === 'connecting')) {
    const text = typeof kept.text === 'string' ? kept.text.trim() : '';
    showLink(state, text);
    rememberSignal('twitch', { kind: 'connection', text: cockpitText(text) || 'connection', link: state });
    refreshCockpit();
  } else {
    setTwitchLink(running ? known || 'connecting' : null);
  }
  return running;
}

async function autoConnectTwitch() {
  if (pageStore.get('gc.twitch.autoconnect') === '0') return;
  if (await invoke('twitch_running').then((v) => v === true, () => false)) return;
  if (!(await invoke('twitch_has_auth').then((v) => v === true, () => false))) return;
  const clientId = twitchClientId() || TWITCH_BUILTIN_CLIENT_ID;
  showDeviceCode('');
  showTwitch('pending');
  setTwitchLink('connecting');
  try {
    await invoke('start_twitch', { clientId });
    feed('auto-connecting to Twitch with your saved login…');
  } catch (_) {
    // The streamer connects by hand.
    showTwitch('disconnected');
    setTwitchLink(null);
  }
}

async function connectTwitch() {
  showDeviceCode('');
  showTwitch('pending');
  setTwitchLink('connecting');
  feed('connecting to Twitch…');
  try {
    await invoke('start_twitch', { clientId: twitchClientId() });
  } catch (err) {
    showTwitch('disconnected');
    setTwitchLink(null);
    feed(errorText(err), 'err');
  }
}

function addSub(event, ok, detail) {
  const list = $('subs');
  if (!list) return;
  const row = make('li', { class: ok ? 'sub' : 'sub bad' }, make('i', { class: 'dot', 'aria-hidden': 'true' }), str(event, 'event'));
  if (!ok) row.append(` — ${str(detail)}`);
  list.append(row);
}

function goLiveCard() {
  const card = cardSection({ id: 'card-golive', tab: 'setup', title: '① Connect your first platform', span2: true });
  const clientField = input('client-id', { value: TWITCH_BUILTIN_CLIENT_ID });
  card.append(
    make('div', { id: 'tw-disconnected', class: 'tw-panel' },
      make('p', { class: 'muted', text: 'Connect Twitch to receive follows, subs, cheers, raids and channel points as '
        + 'alerts. No developer account needed — approve glowcast once with a short code.' }),
      make('div', { class: 'btn-row' }, button('connect', 'Connect / reconnect Twitch', 'btn primary')),
      make('details', { class: 'advanced' },
        make('summary', { text: 'Advanced — use your own Twitch app' }),
        field('Twitch Client ID (optional)', clientField),
        make('p', { class: 'hint' }, 'Optional. Register a Public app in ',
          make('a', { href: '#', 'data-ext': TWITCH_DEV_CONSOLE, text: "Twitch's developer console" }),
          ' to use your own; leave it as it is to use the built-in app.'))),
    make('div', { id: 'tw-pending', class: 'tw-panel', hidden: true },
      make('p', { class: 'muted', text: 'Enter this code on Twitch:' }),
      make('div', { id: 'devcode', class: 'devcode is-waiting', role: 'status', 'aria-live': 'polite',
        text: 'Waiting for Twitch to issue a code...' }),
      make('div', { class: 'btn-row' },
        button('open-activate', `Open ${shortAddress(TWITCH_ACTIVATE_URL)} ↗`, 'btn primary'),
        button('cancel-connect', 'Cancel and try again', 'btn ghost')),
      make('p', { class: 'hint', text: 'Type the code on the Twitch page and approve glowcast. No code after a few '
        + 'seconds? Cancel and connect again. If it connects by itself, your saved login still works.' })),
    make('div', { id: 'tw-live', class: 'tw-panel', hidden: true },
      make('div', { class: 'tw-live-head' },
        make('b', { class: 'tw-login' }, 'LIVE as ', make('span', { id: 'live-login', text: '—' })),
        make('span', { id: 'reconnect-tag', class: 'tag warn-tag', hidden: true }),
        make('span', { id: 'heartbeat', class: 'heartbeat', role: 'status', text: 'listening — no events yet' })),
      make('div', { class: 'subhead', text: 'Subscriptions' }),
      make('ul', { id: 'subs', class: 'subs' }),
      make('div', { class: 'btn-row' },
        button('replay-last', '↻ Replay last alert', 'btn'),
        button('disconnect', 'Disconnect', 'btn ghost'),
        button('switch-acct', 'Switch account', 'btn ghost'))));

  card.querySelector('#connect').addEventListener('click', connectTwitch);
  card.querySelector('#open-activate').addEventListener('click', () => {
    invoke('open_external', { url: twitchActivateUrl }).catch((err) => toast(errorText(err), 'err'));
  });
  // Cancel, disconnect and switch account leave a refusal to the watchdog and the panel as it was.
  card.querySelector('#cancel-connect').addEventListener('click', async () => {
    await invoke('stop_twitch');
    showTwitch('disconnected');
    setTwitchLink(null);
    feed('Twitch connection canceled - click Connect again for a fresh code');
  });
  card.querySelector('#disconnect').addEventListener('click', async () => {
    await invoke('stop_twitch');
    feed('disconnecting…');
  });
  card.querySelector('#switch-acct').addEventListener('click', async () => {
    await invoke('forget_auth');
    showTwitch('disconnected');
    setTwitchLink(null);
    feed('forgot Twitch login — connect again to pick a channel');
  });
  card.querySelector('#replay-last').addEventListener('click', replayLastAlert);
  const start = () => { refreshTwitch().then(autoConnectTwitch); };
  return { card, start };
}

// ---- Listener events -----------------------------------------------------------------------------------------------

const oneDecimal = (v) => (typeof v === 'number' && Number.isFinite(v) ? v.toFixed(1) : '?');
const withFailed = (failed) => (Number(failed) ? `, ${failed} failed` : '');

const setText = (id, text) => { const el = $(id); if (el) el.textContent = text; };
const setDisabled = (id, off) => { const el = $(id); if (el) el.disabled = off; };

const LISTENER_KINDS = {
  status(p, text) {
    feed(text);
    // The supervisor's restart of a failed listener run.
    if (/^listener dropped: /.test(text)) {
      setReconnectTag(text);
      setTwitchLink('reconnecting');
    }
  },
  connection(p, text) {
    const state = str(p.state);
    showLink(state, text);
    if (state === 'connected') feed(text || 'connected', 'ok');
    else if (state === 'sign in again') feed(text || 'sign in again', 'err');
    else feed(text ? `reconnecting: ${text}` : 'reconnecting');
  },
  device_code(p) {
    if (str(p.uri)) setActivateUrl(p.uri);
    showDeviceCode(p.code);
    showTwitch('pending');
    setTwitchLink('connecting');
    feed('device code issued — authorize in browser');
  },
  authorized(p) {
    setText('live-login', str(p.login, '—'));
    const subs = $('subs');
    if (subs) subs.replaceChildren();
    showTwitch('live');
    setTwitchLink('connecting');
    setReconnectTag(null);
    feed(`authorized as ${str(p.login)}`, 'ok');
    callPage('refreshOnboard');
  },
  subscribed(p) { addSub(p.event, p.ok === true, p.detail); },
  fired(p) {
    feed(`⚡ fired ${str(p.event, 'alert')}`, 'fire');
    setReconnectTag(null);
    callPage('noteLiveEvent', str(p.event, 'alert'));
  },
  stream_online() {
    feed('● you went live — session started', 'ok');
    toast("You're live — session started");
    callPage('sessionAutoStart');
  },
  stream_offline() {
    feed('○ stream offline — session ended');
    callPage('sessionAutoStop');
  },
  redeem(p) { feed(`★ ${str(p.user)} redeemed "${str(p.reward)}"`, 'ok'); },
  powerup(p) { feed(`🎁 ${str(p.user)} used Power-up "${str(p.title)}" (${Number(p.bits) || 0} bits)`, 'ok'); },
  powerup_spoke(p) { feed(`🔊 ${str(p.user)}: "${str(p.text)}"`, 'fire'); },
  powerup_skip(p) { feed(`Power-up from ${str(p.user)} not read (${str(p.reason)})`); },
  marker() {
    feed('⚑ marker saved', 'ok');
    callPage('loadMarkers');
  },
  error(p, text) { feed(text, 'err'); },
  reauth_required(p, text) {
    showTwitch('disconnected');
    setTwitchLink('sign in again');
    setReconnectTag(null);
    feed(`Twitch login expired - click Connect to reconnect (${text || 'auth failed'})`, 'err');
    toast('Twitch login expired - reconnect to resume alerts', 'err');
  },
  stopped() {
    showTwitch('disconnected');
    setTwitchLink(null);
    feed('twitch listener stopped');
  },
  import_done(p) {
    setStatus('import-status', `imported ${p.alerts} alerts (${p.enabled} on), ${p.media} media${withFailed(p.failed)}.`, 'on');
    feed(`import complete — ${p.alerts} alerts`, 'ok');
    toast(`Imported ${p.alerts} alerts`);
    callPage('loadAlerts');
    callPage('refreshOnboard');
  },
  import_error(p, text) {
    setStatus('import-status', `import failed: ${text}`, 'err');
    feed(`import failed: ${text}`, 'err');
  },
  normalize_start(p) {
    setStatus('normalize-status', `normalizing ${plural(p.total, 'sound')} → ${p.target} LUFS…`);
    feed(`normalizing ${p.total} sounds → ${p.target} LUFS`);
  },
  normalize_progress(p) {
    if (p.error !== undefined && p.error !== null && p.error !== '') {
      setStatus('normalize-status', `${p.done}/${p.total} — ${str(p.name)} failed`, 'warn');
      feed(`normalize ${str(p.name)}: ${p.error}`, 'err');
    } else {
      setStatus('normalize-status', `${p.done}/${p.total} — ${str(p.name)} (${oneDecimal(p.before)} → ${p.target} LUFS)`);
      feed(`✓ ${str(p.name)}: ${oneDecimal(p.before)} → ${p.target} LUFS`, 'ok');
    }
  },
  normalize_done(p) {
    setDisabled('normalize', false);
    setStatus('normalize-status', `normalized ${plural(p.normalized, 'sound')} to ${p.target} LUFS${withFailed(p.failed)}.`, 'on');
    feed(`loudness normalized — ${p.normalized} sounds @ ${p.target} LUFS`, 'ok');
    callPage('loadAlerts');
  },
  normalize_error(p, text) {
    setDisabled('normalize', false);
    setStatus('normalize-status', `failed: ${text}`, 'err');
    feed(`normalize failed: ${text}`, 'err');
  },
  // The voice engine set-up and the media-tools request belong to the voice card (voice.js), which reads the same
  // event; the media download also reports here in the feed.
  media_setup_start() { feed('downloading media tools (ffmpeg)…'); },
  media_setup_done() { feed('media tools ready', 'ok'); },
  media_setup_error(p, text) { feed(`media tools failed: ${text}`, 'err'); },
};

function onListener(p) {
  const kind = str(p.kind);
  const at = typeof p.observedAt === 'number' && Number.isFinite(p.observedAt) ? p.observedAt : Date.now();
  const text = (typeof p.text === 'string' ? p.text : kind === 'authorized' ? 'authorized' : '').trim();
  const signal = { kind: kind || 'status', text: cockpitText(text) || kind || 'status', at };
  if (kind === 'connection') signal.link = str(p.state);
  else if (kind === 'reauth_required') signal.link = 'sign in again';
  else if (kind === 'stopped' || kind === 'authorized') signal.link = '';
  if (kind === 'connection' && p.state === 'connected') signal.lastHealthyAt = at;
  rememberSignal('twitch', signal);
  refreshCockpit();
  const handle = Object.prototype.hasOwnProperty.call(LISTENER_KINDS, kind) ? LISTENER_KINDS[kind] : null;
  if (handle) handle(p, text);
}
onShellEvent('listener', onListener);

registerCards(goLiveCard);
