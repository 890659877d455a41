// "Last stream report": what the Twitch listener logged on this PC (going live, every alert it fired, every error),
// summed up at the top.
import { $, debounce, drawWhenShown, make } from '../../lib/dom.js';
import { button, cardSection } from '../../lib/fields.js';
import { eventCount, hhmmss, plural, shortDateTime, subscriptionWords } from '../../lib/text.js';
import { invoke, onShellEvent } from '../../lib/bridge.js';
import { numOr0, str } from '../../lib/values.js';
import { toast } from '../../lib/notify.js';

const SESSION_LOG_ROWS = 120;

// Marks drawn by the page's own fonts: a machine without a colour emoji font shows them too.
const LOG_MARKS = { stream_online: '🟢', stream_offline: '⚪', fired: '✨', redeem: '★', subscribed: '🔌', authorized: '🔑',
  device_code: '🔑', error: '⚠️' };

function logLabel(e) {
  switch (e.kind) {
    case 'fired': return `alert fired: ${str(e.event, 'alert')}`;
    case 'error': return `error: ${str(e.text)}`;
    case 'status': return str(e.text, 'status');
    case 'stream_online': return '● went live';
    case 'stream_offline': return '○ went offline';
    case 'redeem': return `channel-point redeem: ${str(e.reward)}`;
    case 'subscribed': {
      const what = subscriptionWords(str(e.event));
      return e.ok === false ? `subscribed to ${what} ✗ ${str(e.detail)}` : `subscribed to ${what} ✓`;
    }
    case 'authorized': return `authorized as ${str(e.login)}`;
    // The listener's other records, in words rather than their kind names.
    case 'powerup_raw': return 'power-up received';
    case 'powerup': return `power-up from ${str(e.user)}: "${str(e.title)}" (${plural(numOr0(e.bits), 'bit')})`;
    case 'powerup_spoke': return `power-up read aloud for ${str(e.user)}`;
    case 'powerup_skip': return `power-up from ${str(e.user)} not read (${str(e.reason)})`;
    case 'device_code': return 'sign-in code issued';
    case 'marker': return 'marker saved';
    case 'reauth_required': return 'Twitch login expired';
    case 'stopped': return 'listener stopped';
    default: return str(e.kind, 'event').replace(/_/g, ' ');
  }
}

function logSummary(entries, now = Date.now()) {
  const newest = (kind) => entries.reduce((best, e) => (e.kind === kind && (!best || numOr0(e.ts) >= numOr0(best.ts)) ? e : best), null);
  const on = newest('stream_online');
  const off = newest('stream_offline');
  const lines = [];
  if (on) {
    const live = !off || numOr0(off.ts) < numOr0(on.ts);
    // The stream's own start, which a report after a restart or a reconnect repeats; when it was logged otherwise.
    const at = Date.parse(str(on.started_at));
    const wentLive = Number.isFinite(at) && at > 0 ? at : numOr0(on.ts);
    const minutes = Math.max(0, Math.round(((live ? now : numOr0(off.ts)) - wentLive) / 60000));
    lines.push(`${live ? '● LIVE now' : 'Last stream'} — went live ${shortDateTime(wentLive)} · ${minutes} min${live ? ' and counting' : ''}`);
  } else {
    lines.push("⚠️ No go-live recorded — the listener didn't catch a stream. Make sure Twitch is connected while you're live "
      + '(v0.1.24 auto-connects on launch).');
  }
  const fired = new Map();
  for (const e of entries) if (e.kind === 'fired') { const k = str(e.event, 'alert'); fired.set(k, (fired.get(k) || 0) + 1); }
  lines.push(`Events fired: ${fired.size ? [...fired].map(([k, n]) => eventCount(n, k)).join(' · ') : 'no alerts fired'}`);
  const errors = entries.filter((e) => e.kind === 'error').length;
  if (errors) lines.push(`${errors} error${errors === 1 ? '' : 's'} — see the list below`);
  return lines;
}

async function loadSessionLog() {
  const entries = await invoke('read_session_log').then((v) => (Array.isArray(v) ? v.filter((e) => e && typeof e === 'object') : []),
    () => []);
  const summary = $('slog-summary');
  const list = $('slog-list');
  if (!summary || !list) return;
  list.replaceChildren();
  if (!entries.length) {
    summary.replaceChildren(make('div', { text: 'No events logged yet. Connect Twitch and go live — then check back here '
      + 'to see exactly what fired.' }));
    list.hidden = true;
    return;
  }
  summary.replaceChildren(...logSummary(entries).map((t) => make('div', { class: /^⚠️|error/.test(t) ? 'warn-line' : '', text: t })));
  list.hidden = false;
  for (const e of entries.slice(-SESSION_LOG_ROWS).reverse()) {
    list.append(make('div', { class: e.kind === 'error' ? 'log-row bad' : 'log-row' },
      make('span', { class: 'mark', 'data-kind': e.kind, 'aria-hidden': 'true', text: LOG_MARKS[e.kind] || '·' }),
      make('span', { class: 'time', text: e.ts ? hhmmss(numOr0(e.ts)) : '' }), make('span', { text: logLabel(e) })));
  }
}

export function sessionLogCard(grid) {
  const card = cardSection({ id: 'card-slog', tab: 'session', title: 'Last stream report', span2: true,
    head: [button('slog-refresh', 'Refresh', 'btn xs'), button('slog-clear', 'Clear log', 'btn ghost xs')] });
  card.append(make('p', { class: 'muted', text: 'What the Twitch listener saw: going live, every alert it fired and '
    + 'every error, kept on this PC.' }), make('div', { id: 'slog-summary', class: 'slog-summary' }),
  make('div', { id: 'slog-list', class: 'slog-list', hidden: true }));
  grid.append(card);
  card.querySelector('#slog-refresh').addEventListener('click', loadSessionLog);
  // Every report of the listener is a line of the log: the report follows them as they come.
  const follow = debounce(() => drawWhenShown(loadSessionLog), 400);
  onShellEvent('listener', follow);
  card.querySelector('#slog-clear').addEventListener('click', async () => {
    await invoke('clear_session_log').catch(() => {});
    await loadSessionLog();
    toast('Session log cleared');
  });
  return loadSessionLog;
}

