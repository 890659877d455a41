// The Twitch card's panels (disconnected, code pending, live), the top bar's Twitch pill, and connecting: by hand with
// a device code, or automatically with a saved sign-in.
import { $, make } from '../../../lib/dom.js';
import { controlErrorText, errorText, subscriptionWords } from '../../../lib/text.js';
import { feed, setPill } from '../../../lib/notify.js';
import { invoke } from '../../../lib/bridge.js';
import { pageStore } from '../../../lib/storage.js';
import { str } from '../../../lib/values.js';
import { tell } from '../../../lib/refresh.js';
import { siSetConnected } from '../streaminfo.js';

export const TWITCH_BUILTIN_CLIENT_ID = 'k8dwz3ntr5ga1qxm9chj2ul6ybe4fo';
export const TWITCH_ACTIVATE_URL = 'https://www.twitch.tv/activate';
export const TWITCH_DEV_CONSOLE = 'https://dev.twitch.tv/console/apps';
export const RECONNECT_REASON_MAX = 96;


// The address the Open button opens: the one the last device code named.
export const activate = { url: TWITCH_ACTIVATE_URL };

export function shortAddress(url) {
  try {
    const u = new URL(url);
    return `${u.host.replace(/^www\./, '')}${u.pathname === '/' ? '' : u.pathname}`;
  } catch (_) {
    return String(url);
  }
}

export function showTwitch(state) {
  for (const s of ['disconnected', 'pending', 'live']) {
    const panel = $(`tw-${s}`);
    if (panel) panel.hidden = s !== state;
  }
  siSetConnected(state === 'live');
}

export function setActivateUrl(url) {
  activate.url = url;
  const b = $('open-activate');
  if (b) b.textContent = `Open ${shortAddress(url)} ↗`;
}

export function showDeviceCode(code) {
  const box = $('devcode');
  if (!box) return;
  const shown = str(code);
  box.textContent = shown || 'Waiting for Twitch to issue a code...';
  box.classList.toggle('is-waiting', !shown);
}

// The pill and the cockpit follow the listener's own connection reports: "connected" only while subscriptions are
// enabled on a socket whose keepalives come on time, "reconnecting" while it recovers, "sign in again" only when
// Twitch refused the saved sign-in; "connecting" between the start and the first report.
export function setTwitchLink(state) {
  setPill('pill-twitch', state === 'connected' ? 'on' : state ? 'warn' : null);
  const pill = $('pill-twitch');
  if (!pill) return;
  pill.dataset.link = state || '';
  const said = pill.querySelector('.sr-only');
  if (said && state) said.textContent = `: ${state}`;
}

export function setReconnectTag(reason) {
  const tag = $('reconnect-tag');
  if (!tag) return;
  if (reason === null) { tag.hidden = true; return; }
  const text = String(reason || 'connection lost').replace(/\s+/g, ' ').trim().slice(0, RECONNECT_REASON_MAX);
  tag.textContent = `reconnecting: ${text}`;
  tag.hidden = false;
}

// The card and the pill for one connection state of the listener.
export function showLink(state, text) {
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

export const TWITCH_NOT_ANSWERING = 'Twitch is not answering — retrying';

// While the saved sign-in waits out Twitch not answering its renewal, the card, the pill and the cockpit say so;
// once it answers again they go back to the listener's last report. Asked every few seconds while the listener runs.
let renewalOutage = false;
export async function refreshRenewal() {
  const pill = $('pill-twitch');
  if (!pill || !pill.dataset.link) return;
  const kept = await invoke('twitch_link').catch(() => null);
  const retrying = !!(kept && typeof kept === 'object' && kept.renewal === 'retrying');
  // A report of the listener's own may have redrawn the pill meanwhile: the outage still holds.
  if (retrying ? renewalOutage && pill.dataset.link === 'reconnecting' : !renewalOutage) return;
  renewalOutage = retrying;
  const state = retrying ? 'reconnecting' : str(kept && kept.state) || 'connected';
  const text = retrying ? TWITCH_NOT_ANSWERING : str(kept && kept.text);
  showLink(state, text);
  tell('platform signal', 'twitch', { kind: 'connection', text: controlErrorText(text) || 'connection', link: state });
  tell('status changed');
}

// A dashboard opened while the listener runs takes the program's last connection report, unless a report of its
// own came in meanwhile.
export async function refreshTwitch() {
  const running = await invoke('twitch_running').then((v) => v === true, () => false);
  const kept = running ? await invoke('twitch_link').catch(() => null) : null;
  showTwitch(running ? 'live' : 'disconnected');
  // The sign-in came before this page: the link says whose it is.
  const login = kept && typeof kept === 'object' ? str(kept.login) : '';
  const shown = $('live-login');
  if (login && shown && shown.textContent === '—') shown.textContent = login;
  const pill = $('pill-twitch');
  const known = pill && pill.dataset.link;
  const state = kept && typeof kept === 'object' ? str(kept.state) : '';
  if (state && (!known || known === 'connecting')) {
    const text = typeof kept.text === 'string' ? kept.text.trim() : '';
    showLink(state, text);
    tell('platform signal', 'twitch', { kind: 'connection', text: controlErrorText(text) || 'connection', link: state });
    tell('status changed');
  } else {
    setTwitchLink(running ? known || 'connecting' : null);
  }
  if (running) await refreshRenewal();
  return running;
}

export async function autoConnectTwitch() {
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
    // glowcast brought the listener back by itself meanwhile: it runs, which is no error. Otherwise the streamer
    // connects by hand.
    if (await refreshTwitch()) return;
    showTwitch('disconnected');
    setTwitchLink(null);
  }
}

export async function connectTwitch() {
  showDeviceCode('');
  showTwitch('pending');
  setTwitchLink('connecting');
  feed('connecting to Twitch…');
  try {
    await invoke('start_twitch', { clientId: twitchClientId() });
  } catch (err) {
    if (await refreshTwitch()) return;
    showTwitch('disconnected');
    setTwitchLink(null);
    feed(errorText(err), 'err');
  }
}

export function addSub(event, ok, detail) {
  const list = $('subs');
  if (!list) return;
  const row = make('li', { class: ok ? 'sub' : 'sub bad' }, make('i', { class: 'dot', 'aria-hidden': 'true' }),
    subscriptionWords(str(event, 'event')));
  if (!ok) row.append(` — ${str(detail)}`);
  list.append(row);
}

// The Twitch client id field; empty when the card has none.
export function twitchClientId() {
  const el = $('client-id');
  return el ? String(el.value).trim() : '';
}
