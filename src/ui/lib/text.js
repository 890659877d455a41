// Texts the page shows: error texts without tokens, escaping for the few built strings, times and counts.

// Error texts shown or copied never carry a token. A labelled secret loses its value, and an authorisation scheme
// word ("Bearer", "Basic", "OAuth") counts as part of the value it introduces.
const LABELLED_SECRET = /\b(client[_\- ]?secret|access[_\- ]?token|refresh[_\- ]?token|authorization)\s*[:=]\s*(?:(?:bearer|basic|oauth)\s+)?[^\s,;]+/gi;
export function redactSecrets(text) {
  return String(text)
    .replace(LABELLED_SECRET, '$1=[redacted]')
    .replace(/(authorization:\s*(?:bearer|oauth)\s+)[^\s"',;]+/gi, '$1[redacted]')
    .replace(/\b(bearer)\s+[A-Za-z0-9._~+/=-]{16,}/gi, '$1 [redacted]')
    .replace(/\boauth:[A-Za-z0-9]+/gi, 'oauth:[redacted]')
    .replace(/([?&](?:token|access_token|refresh_token|client_secret|key|code)=)[^&\s"']+/gi, '$1[redacted]')
    .replace(/("(?:access_token|refresh_token|client_secret|token|password)"\s*:\s*")[^"]*/gi, '$1[redacted]');
}

export function errorText(err) {
  const raw = err && typeof err === 'object' && 'message' in err ? err.message : err;
  return redactSecrets(raw === undefined || raw === null ? 'unknown error' : raw);
}

// What a command's refusal was ('not_found', 'offline', 'cancelled', ...): a page that acts on a failure decides by
// this, never by the words. 'other' for a refusal without a kind (a bare text) or any other rejection.
export function errorKind(err) {
  return err && typeof err === 'object' && typeof err.kind === 'string' ? err.kind : 'other';
}

export function escapeHtml(text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

// For text that goes into a built attribute value: quotes as well as markup.
export function escAttr(text) {
  return String(text).replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/'/g, '&#39;').replace(/</g, '&lt;')
    .replace(/>/g, '&gt;');
}

export const two = (n) => String(n).padStart(2, '0');
export function clockTime(d = new Date()) {
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

// "1 sound", "3 sounds".
export const plural = (n, word) => `${n} ${word}${Number(n) === 1 ? '' : 's'}`;

// A figure's label in the number of its count: "raid" under 1, "raids" under 2 ("1 ($5)" counts as 1); labels that
// are no plural ("gifted", "chat") stay.
export const countLabel = (value, label) => (parseFloat(String(value)) === 1 && /[^s]s$/.test(label) ? label.slice(0, -1) : label);

// The dashboard's words for the alert events, one and many; another name is shown with underscores as spaces.
const EVENT_COUNT_WORDS = { follow: ['follow', 'follows'], subscription: ['sub', 'subs'], subscriber: ['sub', 'subs'],
  resub: ['resub', 'resubs'], gift_sub: ['gifted sub', 'gifted subs'], bits: ['cheer', 'cheers'], raid: ['raid', 'raids'],
  tip: ['tip', 'tips'], alert: ['alert', 'alerts'] };
export function eventCount(n, event) {
  const words = EVENT_COUNT_WORDS[event];
  return `${n} ${words ? words[Number(n) === 1 ? 0 : 1] : String(event).replace(/_/g, ' ')}`;
}

// What each Twitch EventSub subscription brings, in the dashboard's words (the listener names them by type).
const SUBSCRIPTION_WORDS = { 'channel.follow': 'follows', 'channel.subscribe': 'subscriptions',
  'channel.subscription.gift': 'gifted subs', 'channel.subscription.message': 'resub messages', 'channel.cheer': 'cheers',
  'channel.raid': 'raids', 'channel.channel_points_custom_reward_redemption.add': 'channel-point redeems',
  'channel.custom_power_up_redemption.add': 'power-ups', 'stream.online': 'going live', 'stream.offline': 'going offline' };
export const subscriptionWords = (type) => SUBSCRIPTION_WORDS[type] || String(type).replace(/[._]+/g, ' ');

// The system glowcast runs on, for texts that name it ("Launch on Linux login"). The dashboard is always on the
// program's own machine (its window, or a browser on the loopback address), so the page's platform is the program's.
export function hostSystemName() {
  const p = `${(navigator.userAgentData && navigator.userAgentData.platform) || ''} ${navigator.platform || ''} ${navigator.userAgent || ''}`;
  if (/\bWin(dows|32|64)?\b/i.test(p)) return 'Windows';
  if (/\bMac/i.test(p)) return 'macOS';
  if (/Linux|X11|BSD/i.test(p)) return 'Linux';
  return 'this computer';
}

// "14:05" and "14:05:09" of a time in milliseconds, in local time.
export const hhmm = (ms) => { const d = new Date(ms); return `${two(d.getHours())}:${two(d.getMinutes())}`; };
export const hhmmss = (ms) => clockTime(new Date(ms));

// "42m", "1h 5m".
export const minutesText = (min) => { const m = Math.max(0, Math.round(min)); return m >= 60 ? `${Math.floor(m / 60)}h ${m % 60}m` : `${m}m`; };

// 12,345.
export const grouped = (n) => Number(n).toLocaleString('en-US');
// "Dec 17, 2:05 PM"; a dash for no time.
export const shortDateTime = (ms) => (ms ? new Date(ms).toLocaleString('en-US', { month: 'short', day: 'numeric', hour: 'numeric',
  minute: '2-digit' }) : '—');

// ", 2 failed" after a long job's count; nothing when none failed.
export const withFailed = (failed) => (Number(failed) ? `, ${failed} failed` : '');

// Every error or status text the cockpit and the platform signals show: labelled secrets and Google access tokens removed, one line, at most
// 180 characters. An authorisation scheme word belongs to the value it introduces.
export function controlErrorText(error, fallback = '') {
  const raw = error && typeof error === 'object' && 'message' in error ? error.message : error;
  let text = raw === undefined || raw === null ? '' : redactSecrets(String(raw));
  text = text.replace(/(^|[^A-Za-z0-9._~-])ya29\.[A-Za-z0-9._~-]+/g, '$1[token redacted]');
  text = text.replace(/\s+/g, ' ').trim();
  if (!text) return fallback;
  return text.length > 180 ? `${text.slice(0, 177)}…` : text;
}
