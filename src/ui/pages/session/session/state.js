// The running session as the back end counts it (from every hub frame, whether a page is open or not, across
// restarts), the stream history it keeps, and the texts made of them (recap, CSV, uptime).
import { invoke } from '../../../lib/bridge.js';
import { numOr0 } from '../../../lib/values.js';
import { two } from '../../../lib/text.js';
const SESSION_COUNTERS = ['follow', 'subscription', 'gift_sub', 'bits', 'raid', 'tip', 'chat'];
const SESSION_FOLLOWERS_MAX = 50;
const HISTORY_CSV_FIELDS = ['date', 'durationMin', 'follow', 'subscription', 'gift_sub', 'bits', 'bitsAmt', 'raid', 'tip',
  'tipAmt', 'chat'];

function freshSession(startedAt = 0) {
  const counts = {};
  for (const k of SESSION_COUNTERS) counts[k] = 0;
  return { startedAt, counts, bitsAmt: 0, tipAmt: 0, diamondAmt: 0, peakViewers: 0, followers: [], lastSeenAt: startedAt };
}

// The running session (startedAt 0: none). One object for the page's whole life: a new session replaces its fields.
export const SESS = freshSession();
export function replaceSession(s) {
  for (const k of Object.keys(SESS)) delete SESS[k];
  Object.assign(SESS, s);
}
export const newSession = (startedAt = 0) => replaceSession(freshSession(startedAt));

// The back end's record (`get_session`), each figure read as a number; none when it is not one.
export function sessionFrom(v) {
  if (!v || typeof v !== 'object' || !(numOr0(v.startedAt) > 0)) return freshSession();
  const s = freshSession(numOr0(v.startedAt));
  for (const k of SESSION_COUNTERS) s.counts[k] = numOr0(v.counts && v.counts[k]);
  for (const k of ['bitsAmt', 'tipAmt', 'diamondAmt', 'peakViewers', 'lastSeenAt']) s[k] = numOr0(v[k]);
  s.followers = Array.isArray(v.followers) ? v.followers.map(String).slice(0, SESSION_FOLLOWERS_MAX) : [];
  return s;
}
export async function loadSession() {
  replaceSession(sessionFrom(await invoke('get_session')));
}

// A frame that may change the session's figures as the back end counts them: a chat line or a live alert.
export function movesSession(frame) {
  if (!frame || typeof frame !== 'object') return false;
  if (frame.t === 'chat') return true;
  return typeof frame.t !== 'string' && typeof frame.event === 'string' && frame.event !== 'chat'
    && SESSION_COUNTERS.includes(frame.event);
}

// The stream history as the back end last answered it.
export const HISTORY = [];
export async function loadHistory() {
  const list = await invoke('get_analytics').then((v) => (Array.isArray(v) ? v.filter((r) => r && typeof r === 'object') : []),
    () => []);
  HISTORY.splice(0, HISTORY.length, ...list);
  return HISTORY;
}

// Dollars: bits at a cent, cash tips, TikTok diamonds at half a cent, subs and gifted subs at $2.50.
export function sessionEstimate(s) {
  const c = s.counts || {};
  return numOr0(s.bitsAmt) * 0.01 + numOr0(s.tipAmt) + numOr0(s.diamondAmt) * 0.005
    + (numOr0(c.subscription) + numOr0(c.gift_sub)) * 2.5;
}

export function uptimeText(now = Date.now()) {
  if (!SESS.startedAt) return null;
  const s = Math.max(0, Math.floor((now - SESS.startedAt) / 1000));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return h >= 1 ? `live ${h}:${two(m)}:${two(s % 60)}` : `live ${m}:${two(s % 60)}`;
}




export function recapText(now = Date.now()) {
  const c = SESS.counts;
  const lines = ['glowcast — stream recap', SESS.startedAt
    ? `Live for ~${Math.max(0, Math.round((now - SESS.startedAt) / 60000))} min (started ${new Date(SESS.startedAt).toLocaleString()})`
    : '(no active session)', ''];
  const rows = [['Follows:', c.follow], ['Subs:', c.subscription], ['Gifted subs:', c.gift_sub], ['Bits:', SESS.bitsAmt],
    ['Raids:', c.raid], ['Tips:', `${c.tip} ($${SESS.tipAmt})`], ['Chat messages:', c.chat]];
  for (const [label, value] of rows) lines.push(`${label.padEnd(15)}${value}`);
  if (SESS.followers.length) lines.push('', `New followers (${SESS.followers.length}):`, SESS.followers.join(', '));
  return lines.join('\n');
}

export function historyCsv(list) {
  if (!list.length) return 'No session history yet.';
  const cell = (v) => JSON.stringify(v === undefined || v === null ? '' : v);
  return [HISTORY_CSV_FIELDS.join(','), ...list.map((r) => HISTORY_CSV_FIELDS.map((f) => cell(r[f])).join(','))].join('\n');
}


