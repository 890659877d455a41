// The `listener` shell event: the Twitch listener's reports (connection, sign-in, subscriptions, fired alerts, the
// stream going on and off line) for the card, the pill, the feed, the cockpit's memory, the session and the markers.
import { $, everySecondWhileShown } from '../../../lib/dom.js';
import { feed, toast } from '../../../lib/notify.js';
import { str } from '../../../lib/values.js';
import { controlErrorText, plural } from '../../../lib/text.js';
import { addSub, setActivateUrl, setReconnectTag, setTwitchLink, showDeviceCode, showLink, showTwitch } from './wiring.js';
import { updateHeartbeat as showHeartbeat } from '../../../lib/live-events.js';
import { ask, tell } from '../../../lib/refresh.js';

// The live panel's heartbeat: the newest live event and its age, ticking each second once there is an age to count.
const drawHeartbeat = () => showHeartbeat('heartbeat');
let updateHeartbeat = drawHeartbeat;
export function startHeartbeat() { updateHeartbeat = everySecondWhileShown(drawHeartbeat); }

const setText = (id, text) => { const el = $(id); if (el) el.textContent = text; };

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
    tell('setup changed');
  },
  subscribed(p) { addSub(p.event, p.ok === true, p.detail); },
  fired(p) {
    feed(`⚡ fired ${str(p.event, 'alert')}`, 'fire');
    setReconnectTag(null);
    tell('live event', str(p.event, 'alert'));
    updateHeartbeat();
  },
  stream_online(p) {
    if (!ask('stream online', p.started_at)) return;
    feed('● you went live — session started', 'ok');
    toast("You're live — session started");
  },
  stream_offline() {
    feed('○ stream offline — session ended');
    tell('stream offline');
  },
  redeem(p) { feed(`★ ${str(p.user)} redeemed "${str(p.reward)}"`, 'ok'); },
  powerup(p) { feed(`🎁 ${str(p.user)} used Power-up "${str(p.title)}" (${plural(Number(p.bits) || 0, 'bit')})`, 'ok'); },
  powerup_spoke(p) { feed(`🔊 ${str(p.user)}: "${str(p.text)}"`, 'fire'); },
  powerup_skip(p) { feed(`Power-up from ${str(p.user)} not read (${str(p.reason)})`); },
  marker() {
    feed('⚑ marker saved', 'ok');
    tell('markers changed');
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
  // The voice engine set-up and the media-tools request belong to the voice card, which reads the same event; the
  // media download also reports here in the feed. The alert import and the loudness normalisation report to their
  // own cards.
  media_setup_start() { feed('downloading media tools (ffmpeg)…'); },
  media_setup_done() { feed('media tools ready', 'ok'); },
  media_setup_error(p, text) { feed(`media tools failed: ${text}`, 'err'); },
};

export function onListener(p) {
  const kind = str(p.kind);
  const at = typeof p.observedAt === 'number' && Number.isFinite(p.observedAt) ? p.observedAt : Date.now();
  const text = (typeof p.text === 'string' ? p.text : kind === 'authorized' ? 'authorized' : '').trim();
  const signal = { kind: kind || 'status', text: controlErrorText(text) || kind || 'status', at };
  if (kind === 'connection') signal.link = str(p.state);
  else if (kind === 'reauth_required') signal.link = 'sign in again';
  else if (kind === 'stopped' || kind === 'authorized') signal.link = '';
  if (kind === 'connection' && p.state === 'connected') signal.lastHealthyAt = at;
  tell('platform signal', 'twitch', signal);
  tell('status changed');
  const handle = Object.prototype.hasOwnProperty.call(LISTENER_KINDS, kind) ? LISTENER_KINDS[kind] : null;
  if (handle) handle(p, text);
  // A sign-in still waiting for its code hears why none came (Twitch refused, or did not answer), instead of waiting
  // on as if one were on its way; the next code replaces the text.
  if ((kind === 'error' || (kind === 'status' && /dropped|refused|failed|error/i.test(text))) && text) {
    const box = $('devcode');
    const pending = $('tw-pending');
    if (box && pending && !pending.hidden && box.classList.contains('is-waiting')) {
      box.textContent = `No code from Twitch: ${controlErrorText(text)}`;
      box.classList.remove('is-waiting');
    }
  }
}
