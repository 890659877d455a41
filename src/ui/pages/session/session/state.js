// The running session's tallies (counted from the hub's frames, kept in page storage across a reload), the stream
// history the back end keeps, and the texts made of them (recap, CSV, uptime).
import { invoke } from '../../../lib/bridge.js';
import { numOr0, str } from '../../../lib/values.js';
import { pageStore } from '../../../lib/storage.js';
import { two } from '../../../lib/text.js';
const SESSION_KEY = 'gc.session';
const SESSION_COUNTERS = ['follow', 'subscription', 'gift_sub', 'bits', 'raid', 'tip', 'chat'];
const SESSION_STALE_MS = 18 * 3600 * 1000;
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

export function saveSession() {
  pageStore.set(SESSION_KEY, JSON.stringify(SESS));
}

export function restoreSession() {
  let stored = null;
  try { stored = JSON.parse(pageStore.get(SESSION_KEY)); } catch (_) { stored = null; }
  if (!stored || typeof stored !== 'object' || !(numOr0(stored.startedAt) > 0)) return;
  const s = freshSession(numOr0(stored.startedAt));
  for (const k of SESSION_COUNTERS) s.counts[k] = numOr0(stored.counts && stored.counts[k]);
  for (const k of ['bitsAmt', 'tipAmt', 'diamondAmt', 'peakViewers', 'lastSeenAt']) s[k] = numOr0(stored[k]);
  s.followers = Array.isArray(stored.followers) ? stored.followers.map(String).slice(0, SESSION_FOLLOWERS_MAX) : [];
  replaceSession(s);
}

export const sessionActive = (s) => SESSION_COUNTERS.some((k) => numOr0(s.counts[k]) !== 0);

// One hub frame while a session runs, true when it counted. Test and preview alerts never count.
export function countFrame(frame, now = Date.now()) {
  if (!SESS.startedAt || !frame || typeof frame !== 'object') return false;
  const vars = frame.vars && typeof frame.vars === 'object' ? frame.vars : {};
  if (vars.__test) return false;
  if (frame.t === 'chat') {
    SESS.counts.chat += 1;
    SESS.lastSeenAt = now;
    if (SESS.counts.chat % 5 === 0) saveSession();
    return true;
  }
  const event = frame.event;
  if (typeof event !== 'string' || event === 'chat' || !SESSION_COUNTERS.includes(event)) return false;
  const amount = numOr0(vars.amount);
  // A community gift is one event whose amount is the number of subs.
  SESS.counts[event] += event === 'gift_sub' ? (amount || 1) : 1;
  if (event === 'bits') SESS.bitsAmt += amount;
  if (event === 'tip') {
    if (vars.platform === 'tiktok') SESS.diamondAmt += amount; else SESS.tipAmt += amount;
  }
  if (event === 'follow' && str(vars.name)) {
    SESS.followers.unshift(vars.name);
    SESS.followers.length = Math.min(SESS.followers.length, SESSION_FOLLOWERS_MAX);
  }
  SESS.lastSeenAt = now;
  saveSession();
  return true;
}

// A session the streamer never closed (the application was shut while live) ends at its last activity.
export function historyRecord(s, now = Date.now()) {
  let end = now;
  if (now - s.startedAt > SESSION_STALE_MS) end = s.lastSeenAt > s.startedAt ? s.lastSeenAt : s.startedAt;
  const c = s.counts;
  return {
    date: new Date(s.startedAt).toISOString(), startedAt: s.startedAt, endedAt: end,
    durationMin: Math.max(0, Math.round((end - s.startedAt) / 60000)),
    follow: c.follow, subscription: c.subscription, gift_sub: c.gift_sub, bits: c.bits, bitsAmt: s.bitsAmt, raid: c.raid,
    tip: c.tip, tipAmt: s.tipAmt, chat: c.chat, peakViewers: s.peakViewers, diamondAmt: s.diamondAmt,
    revenue: Math.round(sessionEstimate(s) * 100) / 100,
  };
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


