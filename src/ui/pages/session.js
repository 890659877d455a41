// The session page ("This session"): the back end's log of the last stream, the cross-platform audience with a rough
// earnings estimate, the running session's tallies counted from the hub's event stream with its recap, and the
// stream history. The guide page: short how-tos, the chat command cheat sheet and a diagnostics copy.
'use strict';

const SESSION_KEY = 'gc.session';
const SESSION_COUNTERS = ['follow', 'subscription', 'gift_sub', 'bits', 'raid', 'tip', 'chat'];
const SESSION_STALE_MS = 18 * 3600 * 1000;
const SESSION_FOLLOWERS_MAX = 50;
const VIEWERS_EVERY_MS = 60000;
const SESSION_LOG_ROWS = 120;
const GUIDE_COMMUNITY_URL = 'https://glowcast.app/community';
const HISTORY_CSV_FIELDS = ['date', 'durationMin', 'follow', 'subscription', 'gift_sub', 'bits', 'bitsAmt', 'raid', 'tip',
  'tipAmt', 'chat'];

function freshSession(startedAt = 0) {
  const counts = {};
  for (const k of SESSION_COUNTERS) counts[k] = 0;
  return { startedAt, counts, bitsAmt: 0, tipAmt: 0, diamondAmt: 0, peakViewers: 0, followers: [], lastSeenAt: startedAt };
}
let SESS = freshSession();
let HISTORY = [];

const numOr0 = (v) => { const n = Number(v); return Number.isFinite(n) ? n : 0; };
const grouped = (n) => Number(n).toLocaleString('en-US');
const minutesText = (min) => { const m = Math.max(0, Math.round(min)); return m >= 60 ? `${Math.floor(m / 60)}h ${m % 60}m` : `${m}m`; };
const shortDateTime = (ms) => (ms ? new Date(ms).toLocaleString('en-US', { month: 'short', day: 'numeric', hour: 'numeric',
  minute: '2-digit' }) : '—');

// Dollars: bits at a cent, cash tips, TikTok diamonds at half a cent, subs and gifted subs at $2.50.
function sessionEstimate(s) {
  const c = s.counts || {};
  return numOr0(s.bitsAmt) * 0.01 + numOr0(s.tipAmt) + numOr0(s.diamondAmt) * 0.005
    + (numOr0(c.subscription) + numOr0(c.gift_sub)) * 2.5;
}

function saveSession() {
  pageStore.set(SESSION_KEY, JSON.stringify(SESS));
}

function restoreSession() {
  let stored = null;
  try { stored = JSON.parse(pageStore.get(SESSION_KEY)); } catch (_) { stored = null; }
  if (!stored || typeof stored !== 'object' || !(numOr0(stored.startedAt) > 0)) return;
  const s = freshSession(numOr0(stored.startedAt));
  for (const k of SESSION_COUNTERS) s.counts[k] = numOr0(stored.counts && stored.counts[k]);
  for (const k of ['bitsAmt', 'tipAmt', 'diamondAmt', 'peakViewers', 'lastSeenAt']) s[k] = numOr0(stored[k]);
  s.followers = Array.isArray(stored.followers) ? stored.followers.map(String).slice(0, SESSION_FOLLOWERS_MAX) : [];
  SESS = s;
}

const sessionActive = (s) => SESSION_COUNTERS.some((k) => numOr0(s.counts[k]) !== 0);

// One hub frame while a session runs. Test and preview alerts never count.
function countFrame(frame, now = Date.now()) {
  if (!SESS.startedAt || !frame || typeof frame !== 'object') return;
  const vars = frame.vars && typeof frame.vars === 'object' ? frame.vars : {};
  if (vars.__test) return;
  if (frame.t === 'chat') {
    SESS.counts.chat += 1;
    SESS.lastSeenAt = now;
    if (SESS.counts.chat % 5 === 0) saveSession();
    renderSession();
    return;
  }
  const event = frame.event;
  if (typeof event !== 'string' || event === 'chat' || !SESSION_COUNTERS.includes(event)) return;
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
  renderSession();
}

// A session the streamer never closed (the application was shut while live) ends at its last activity.
function historyRecord(s, now = Date.now()) {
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

async function recordCurrentSession() {
  if (!SESS.startedAt || !sessionActive(SESS)) return;
  await invoke('record_session', { record: historyRecord(SESS) }).catch(() => {});
  await renderHistory();
}

function sessionAutoStart() {
  const previous = SESS.startedAt && sessionActive(SESS) ? recordCurrentSession() : Promise.resolve();
  const now = Date.now();
  SESS = freshSession(now);
  saveSession();
  renderSession();
  showTab('session');
  return previous;
}

async function sessionAutoStop() {
  if (!SESS.startedAt) return;
  await recordCurrentSession();
  SESS = freshSession();
  saveSession();
  renderSession();
}

function uptimeText(now = Date.now()) {
  if (!SESS.startedAt) return null;
  const s = Math.max(0, Math.floor((now - SESS.startedAt) / 1000));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return h >= 1 ? `live ${h}:${pad2(m)}:${pad2(s % 60)}` : `live ${m}:${pad2(s % 60)}`;
}

function renderUptime() {
  const t = uptimeText();
  showText($('sess-uptime'), t || 'not started', t ? 'heartbeat recent' : 'heartbeat');
}

function statTiles(box, figures) {
  box.replaceChildren(...figures.map(([label, value]) => make('div', { class: 'stat' },
    make('b', { text: String(value) }), make('span', { text: label }))));
}

function renderSession() {
  const c = SESS.counts;
  const tiles = $('sess-tiles');
  if (tiles) {
    statTiles(tiles, [['follows', c.follow], ['subs', c.subscription], ['gifted', c.gift_sub], ['bits', SESS.bitsAmt],
      ['raids', c.raid], ['tips', `${c.tip} ($${SESS.tipAmt})`], ['chat msgs', c.chat]]);
  }
  const names = $('sess-followers');
  if (names) names.textContent = SESS.followers.length ? SESS.followers.join(', ') : 'none yet';
  renderUptime();
  refreshXpRevenue();
  callPage('refreshHome');
}

function recapText(now = Date.now()) {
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

function historyCsv(list) {
  if (!list.length) return 'No session history yet.';
  const cell = (v) => JSON.stringify(v === undefined || v === null ? '' : v);
  return [HISTORY_CSV_FIELDS.join(','), ...list.map((r) => HISTORY_CSV_FIELDS.map((f) => cell(r[f])).join(','))].join('\n');
}

async function renderHistory() {
  HISTORY = await invoke('get_analytics').then((v) => (Array.isArray(v) ? v.filter((r) => r && typeof r === 'object') : []),
    () => []);
  const sum = (k) => HISTORY.reduce((a, r) => a + numOr0(r[k]), 0);
  const life = $('hist-lifetime');
  if (life) {
    let text = '';
    if (HISTORY.length) {
      text = `${HISTORY.length} session${HISTORY.length === 1 ? '' : 's'} · ${minutesText(sum('durationMin'))} streamed`;
      const peak = Math.max(0, ...HISTORY.map((r) => numOr0(r.peakViewers)));
      if (peak) text += ` · peak ${grouped(peak)} viewers`;
      const revenue = sum('revenue');
      if (revenue) text += ` · ~$${revenue.toFixed(0)} earned (est.)`;
    }
    life.textContent = text;
  }
  const totals = $('hist-totals');
  if (totals) {
    statTiles(totals, [['follows', sum('follow')], ['subs', sum('subscription')], ['gifted', sum('gift_sub')],
      ['bits', sum('bitsAmt')], ['raids', sum('raid')], ['tips', `${sum('tip')} ($${sum('tipAmt')})`], ['chat', sum('chat')]]);
  }
  const rows = $('hist-rows');
  if (!rows) return;
  rows.replaceChildren();
  if (!HISTORY.length) { rows.append(make('div', { class: 'empty', text: 'no past sessions yet — end a session to log it' })); return; }
  const score = (r) => numOr0(r.follow) + numOr0(r.subscription) + numOr0(r.bitsAmt) / 100;
  const peak = Math.max(1, ...HISTORY.map(score));
  for (const r of [...HISTORY].reverse()) {
    const started = numOr0(r.startedAt) || Date.parse(r.date) || 0;
    const bar = make('span', { class: 'trend' }, make('i', {}));
    bar.firstChild.style.width = `${Math.round((score(r) / peak) * 100)}%`;
    let figures = `+${numOr0(r.follow)}f · ${numOr0(r.subscription)}s · ${numOr0(r.bitsAmt)}b`;
    if (numOr0(r.tipAmt)) figures += ` · $${numOr0(r.tipAmt)}`;
    rows.append(make('div', { class: 'hist-row' },
      make('span', { class: 'date', text: started ? new Date(started).toLocaleDateString('en-US', { month: 'short', day: 'numeric' }) : '—' }),
      make('span', { class: 'dur', text: minutesText(numOr0(r.durationMin)) }), bar, make('span', { class: 'figs', text: figures })));
  }
}

// ---- Last stream report --------------------------------------------------------------------------------------------

// Marks drawn by the page's own fonts: a machine without a colour emoji font shows them too.
const LOG_MARKS = { stream_online: '●', stream_offline: '○', fired: '✦', redeem: '★', subscribed: '⚡', authorized: '✓',
  device_code: '✓', error: '⚠' };

function logLabel(e) {
  switch (e.kind) {
    case 'fired': return `alert fired: ${str(e.event, 'alert')}`;
    case 'error': return `error: ${str(e.text)}`;
    case 'status': return str(e.text, 'status');
    case 'stream_online': return '● went live';
    case 'stream_offline': return '○ went offline';
    case 'redeem': return `channel-point redeem: ${str(e.reward)}`;
    case 'subscribed': return e.ok === false ? `subscribed to ${str(e.event)} ✗ ${str(e.detail)}` : `subscribed to ${str(e.event)} ✓`;
    case 'authorized': return `authorized as ${str(e.login)}`;
    default: return str(e.kind, 'event');
  }
}

function logSummary(entries, now = Date.now()) {
  const newest = (kind) => entries.reduce((best, e) => (e.kind === kind && (!best || numOr0(e.ts) >= numOr0(best.ts)) ? e : best), null);
  const on = newest('stream_online');
  const off = newest('stream_offline');
  const lines = [];
  if (on) {
    const live = !off || numOr0(off.ts) < numOr0(on.ts);
    const minutes = Math.max(0, Math.round(((live ? now : numOr0(off.ts)) - numOr0(on.ts)) / 60000));
    lines.push(`${live ? '● LIVE now' : 'Last stream'} — went live ${shortDateTime(numOr0(on.ts))} · ${minutes} min${live ? ' and counting' : ''}`);
  } else {
    lines.push("⚠️ No go-live recorded — the listener didn't catch a stream. Make sure Twitch is connected while you're live "
      + '(v0.1.24 auto-connects on launch).');
  }
  const fired = new Map();
  for (const e of entries) if (e.kind === 'fired') { const k = str(e.event, 'alert'); fired.set(k, (fired.get(k) || 0) + 1); }
  lines.push(`Events fired: ${fired.size ? [...fired].map(([k, n]) => `${n} ${k}`).join(' · ') : 'no alerts fired'}`);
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

function sessionLogCard() {
  const card = cardSection({ id: 'card-slog', tab: 'session', title: 'Last stream report', span2: true,
    head: [button('slog-refresh', 'Refresh', 'btn xs'), button('slog-clear', 'Clear log', 'btn ghost xs')] });
  card.append(make('p', { class: 'muted', text: 'What the Twitch listener saw: going live, every alert it fired and '
    + 'every error, kept on this PC.' }), make('div', { id: 'slog-summary', class: 'slog-summary' }),
  make('div', { id: 'slog-list', class: 'slog-list', hidden: true }));
  card.querySelector('#slog-refresh').addEventListener('click', loadSessionLog);
  card.querySelector('#slog-clear').addEventListener('click', async () => {
    await invoke('clear_session_log').catch(() => {});
    await loadSessionLog();
    toast('Session log cleared');
  });
  return { card, start: loadSessionLog };
}

// ---- Cross-platform audience ---------------------------------------------------------------------------------------

function refreshXpRevenue() {
  const total = $('xp-revenue');
  if (!total) return;
  total.textContent = `$${sessionEstimate(SESS).toFixed(2)}`;
  const c = SESS.counts;
  let text = `${c.subscription + c.gift_sub} subs · ${SESS.bitsAmt} bits · $${Math.round(SESS.tipAmt)} tips`;
  if (SESS.diamondAmt) text += ` · ${SESS.diamondAmt} 💎`;
  $('xp-breakdown').textContent = text;
}

const fieldText = (id) => { const el = $(id); return el ? String(el.value).trim() : ''; };

async function refreshXpViewers() {
  const chips = $('xp-chips');
  let v;
  try {
    v = await invoke('live_viewers', { clientId: twitchClientId(), kickSlug: fieldText('chat-in-kick'),
      youtubeInput: fieldText('yt-channel'), youtubeKey: fieldText('yt-key') });
  } catch (err) {
    if (chips) chips.replaceChildren(make('span', { class: 'err-text', text: errorText(err) }));
    return;
  }
  const a = v && typeof v === 'object' ? v : {};
  const known = typeof a.total === 'number';
  $('xp-total').textContent = known ? grouped(a.total) : '—';
  if (known && a.total > SESS.peakViewers) {
    SESS.peakViewers = a.total;
    if (SESS.startedAt) saveSession();
  }
  const shown = [['Twitch', a.twitch], ['Kick', a.kick], ['YouTube', a.youtube]].filter(([, n]) => typeof n === 'number');
  if (chips) {
    chips.replaceChildren(...(shown.length ? shown.map(([name, n]) => make('span', { class: 'chip', text: `${name} ${grouped(n)}` }))
      : [make('span', { class: 'muted', text: 'not live on a connected platform right now' })]));
  }
  const config = { total: a.total, twitch: a.twitch, kick: a.kick, youtube: a.youtube };
  invoke('set_overlay_config', { name: 'audience', config }).catch(() => {});
  refreshXpRevenue();
}

function audienceCard() {
  const card = cardSection({ id: 'card-audience', tab: 'session', title: 'Cross-platform audience',
    head: [button('xp-refresh', 'Refresh', 'btn xs')] });
  card.append(
    make('div', { class: 'xp-figs' },
      make('div', { class: 'xp-fig' }, make('b', { id: 'xp-total', text: '—' }), make('span', { text: 'live viewers' })),
      make('div', { class: 'xp-fig' }, make('b', { id: 'xp-revenue', text: '$0.00' }), make('span', { text: 'this session (est.)' }))),
    make('div', { id: 'xp-chips', class: 'chips' }),
    make('p', { id: 'xp-breakdown', class: 'hint' }),
    make('div', { class: 'subhead', text: 'Audience overlay' }),
    overlayUrlRow('aud', 'audience'),
    make('div', { class: 'swatch-row' }, make('label', { class: 'field narrow' }, make('span', { text: 'Accent' }),
      make('input', { id: 'aud-color', type: 'color', value: '#22d3a0' })), make('div', { id: 'aud-swatches', class: 'swatches' })));
  card.querySelector('#xp-refresh').addEventListener('click', refreshXpViewers);
  const start = () => {
    wireOverlayUrl('aud', 'audience', 'Audience');
    addColorEditor('aud-swatches', 'aud-color', 'audience');
    refreshXpRevenue();
    setInterval(() => { if (SESS.startedAt) refreshXpViewers(); }, VIEWERS_EVERY_MS);
  };
  return { card, start };
}

// ---- This session and the stream history ---------------------------------------------------------------------------

function sessionCard() {
  const card = cardSection({ id: 'card-session', tab: 'session', title: 'This session', span2: true,
    head: [make('span', { id: 'sess-uptime', class: 'heartbeat', role: 'status', text: 'not started' })] });
  card.append(
    make('div', { class: 'btn-row' }, button('sess-start', 'Start session', 'btn primary'), button('sess-stop', 'End session', 'btn'),
      button('sess-copy', 'Copy recap', 'btn sm'), button('sess-download', 'Save recap…', 'btn ghost sm')),
    make('div', { id: 'sess-tiles', class: 'stat-tiles' }),
    make('div', { class: 'subhead', text: 'New followers' }),
    make('p', { id: 'sess-followers', class: 'muted', text: 'none yet' }),
    make('div', { class: 'subhead', text: 'Stream history' }),
    make('p', { id: 'hist-lifetime', class: 'muted' }),
    make('div', { id: 'hist-totals', class: 'stat-tiles small' }),
    make('div', { id: 'hist-rows', class: 'hist-rows' }),
    make('div', { class: 'btn-row' }, button('hist-copy', 'Copy history (CSV)', 'btn sm')));
  card.querySelector('#sess-start').addEventListener('click', async () => {
    const at = await invoke('session_start').then((v) => (Number.isFinite(v) && v > 0 ? v : Date.now()), () => Date.now());
    SESS = freshSession(at);
    saveSession();
    renderSession();
    toast('Session started');
  });
  card.querySelector('#sess-stop').addEventListener('click', async () => {
    await invoke('session_stop').catch(() => {});
    await recordCurrentSession();
    SESS = freshSession();
    saveSession();
    renderSession();
    toast('Session ended');
  });
  const copy = async (text, done) => {
    try {
      await navigator.clipboard.writeText(text);
      toast(done);
    } catch (_) {
      toast("Couldn't copy", 'err');
    }
  };
  card.querySelector('#sess-copy').addEventListener('click', () => copy(recapText(), 'Recap copied'));
  card.querySelector('#hist-copy').addEventListener('click', () => copy(historyCsv(HISTORY), 'History copied (CSV)'));
  card.querySelector('#sess-download').addEventListener('click', () => {
    const a = make('a', { download: `stream-recap-${new Date().toISOString().slice(0, 10)}.txt`,
      href: URL.createObjectURL(new Blob([recapText()], { type: 'text/plain' })) });
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 1000);
  });
  const start = () => {
    restoreSession();
    renderSession();
    renderHistory();
    hubStream.subscribe((frame) => countFrame(frame));
    everySecondWhileShown(renderUptime);
  };
  return { card, start };
}

// ---- Guide ---------------------------------------------------------------------------------------------------------

const GUIDE_SECTIONS = [
  ['Get set up', false, [
    'Get alerts: pick a starter pack in one click, or import your alerts from another service.',
    'Add to OBS: use the one-click set-up, or copy a browser-source address into OBS.',
    'Go live: connect Twitch (no developer account needed); alerts fire on this PC without a cloud delay.',
    'Run "Test my setup" before your first stream.']],
  ['Alerts', false, [
    'Test any alert: the preview shows it here and OBS plays its sound once.',
    "Edit each alert's look: font, colours, animation and sound.",
    'Per-tier variations: the biggest matching variation wins, else the base alert plays.',
    'Normalize loudness so every alert sound plays at the same level.',
    'Stream delay sync: live alerts follow your broadcast delay; set-up tests stay immediate.',
    'Connect tips in "Tips & donations".']],
  ['Overlays', false, [
    'Add each overlay address once as a 1920 × 1080 browser source; saved changes reach it live while glowcast is open.',
    'The scene screens source (Starting soon, BRB, Ending) goes in its own scene.',
    'Other overlays: counter, goals, chat, now playing, leaderboard, giveaway, subathon timer and more.',
    '"Share your setup" exports everything as one .gcpack file.']],
  ['Waiting for Next Game', true, [
    'Add the scene address once as a browser source in your break scene.',
    "Show the waiting screen, then switch OBS to that scene yourself (the button doesn't switch scenes).",
    "The scene's look stays as you set it.",
    'Save after every change.']],
  ['Fortnite tournament tracker', true, [
    'Choose your region, fetch the live cutoff and pick the exact event window.',
    'Choose the day, enter your exact display name and fetch your points (this replaces that day\'s total).',
    'Add games by hand meanwhile.',
    'Add the tracker source to OBS; it refreshes about every 75 seconds while glowcast is open.']],
  ['Chat popout & layout', false, [
    'The pop-out window is for your own viewing: always on top, resizable, its content scales with the window.',
    'Chat on stream is the transparent 1920 × 1080 chat source; its widget starts at 360 × 480 near the upper left — '
      + "move it with OBS's Interact."]],
  ['A simple stream growth loop', true, [
    'Before: set your title and category.',
    'During: greet people by name and mark the moments worth clipping.',
    "After: review the session and the history; change one thing per stream. Growth isn't guaranteed."]],
  ['Chat bot, sounds & songs', false, [
    'Connecting Twitch authorises the bot.',
    'Commands, timers, greetings and quotes live in the Chat tab.',
    'Channel points and !points reward your regulars.',
    'Sound alerts can be redeemed with channel points.',
    'Song requests with !sr; moderators use !skip and !songclear.']],
  ['Going live', false, [
    'The go-live announcement posts to Discord when your stream starts.',
    'Session tallies, the recap and the history are on the Session page.',
    'Raid shout-out needs the listener and the bot.',
    'Stream markers drop moments into your Twitch recording.',
    'OBS control: starting or ending affects every destination configured in OBS.',
    'Global hotkeys are in "Startup & hotkeys".']],
  ['Agency / multiple streamers', false, [
    'Each profile is a full set-up; "+" adds one.',
    'Clicking a disc switches: live producers stop and the data swaps.',
    'Hand a look to a client as a .gcpack export.']],
  ['Fixing problems', false, [
    'Overlays missing: run the setup test, check the source address, keep glowcast open.',
    'No alerts on follows: check Twitch; Switch account refreshes the permissions.',
    'Bot or moderation silent: start the bot; new permissions need a reconnect.',
    'Silent read-outs: the system voice needs nothing; cloned and preset voices need the voice engine.',
    "OBS won't connect: enable OBS's WebSocket server and paste its password.",
    'The unknown-publisher warning on install: the updater is signed.']],
];

async function refreshGuideCommands() {
  const box = $('guide-cmds');
  if (!box) return;
  const [cmds, loyalty, songs, clips] = await Promise.all([
    invoke('get_commands').catch(() => null), invoke('get_loyalty').catch(() => null),
    invoke('get_songrequests').catch(() => null), invoke('get_clips').catch(() => null)]);
  const set = cmds && typeof cmds === 'object' ? cmds : {};
  const prefix = str(set.prefix, '!');
  const rows = [];
  for (const c of Array.isArray(set.commands) ? set.commands : []) {
    if (!c || c.enabled === false) continue;
    const what = str(c.response) || (c.panel ? '(on-screen panel)' : '');
    const aliases = Array.isArray(c.aliases) ? c.aliases.filter((a) => str(a)).map((a) => `${prefix}${a}`).join(', ') : '';
    rows.push([`${prefix}${str(c.trigger)}`, what, c.mod_only === true, aliases]);
  }
  if (set.quotes) rows.push([`${prefix}quote`, `random quote · ${prefix}quote add <text> (mods)`]);
  if (loyalty && loyalty.enabled) {
    const claim = str(loyalty.claim_command, `${prefix}points`);
    rows.push([claim, `check your ${str(loyalty.name, 'points')} · ${claim} top for the top 3`]);
  }
  if (songs && songs.enabled) rows.push([str(songs.command, '!sr'), 'request a song (YouTube link) · mods !skip / !songclear']);
  if (clips && clips.enabled) rows.push([str(clips.command, '!clip'), 'clip the stream — anyone gets an instant shareable Twitch clip link']);
  box.replaceChildren();
  if (!rows.length) { box.append(make('div', { class: 'empty', text: 'No commands yet — add some in the Chat tab.' })); return; }
  for (const [cmd, what, mods, aliases] of rows) {
    box.append(make('div', { class: 'cmd-sheet-row' },
      make('code', { text: cmd }), mods ? make('span', { class: 'tag', text: 'mods' }) : null,
      make('span', { class: 'what', text: what }), aliases ? make('span', { class: 'hint', text: aliases }) : null));
  }
}

async function copyDiagnostics() {
  const yes = (v) => (v === true ? 'yes' : 'no');
  const flag = (cmd) => invoke(cmd).then((v) => v === true, () => false);
  const version = await invoke('app_version').catch(() => '?');
  const hubUp = await fetchWithTimeout(`${HUB}/overlay/overlay.html`, { cache: 'no-store' }).then((r) => r.ok, () => false);
  const [obs, twitch, bot, tts] = await Promise.all(['obs_status', 'twitch_running', 'bot_running', 'tts_running'].map(flag));
  const alerts = await invoke('list_alerts').then((a) => (a && Array.isArray(a.alerts) ? a.alerts.length : 0), () => 0);
  const text = ['glowcast diagnostics', `version: ${version}`, `overlay server: ${hubUp ? 'up' : 'DOWN'}`,
    `alerts configured: ${alerts}`, `OBS connected: ${yes(obs)}`, `Twitch connected: ${yes(twitch)}`,
    `bot running: ${yes(bot)}`, `voice engine: ${tts ? 'on' : 'off'}`, `platform: ${navigator.userAgent}`].join('\n');
  try {
    await navigator.clipboard.writeText(text);
    setStatus('diag-status', 'copied — paste it in Discord', 'on');
  } catch (_) {
    setStatus('diag-status', 'copy failed', 'err');
  }
  setTimeout(() => setStatus('diag-status', ''), 4000);
}

function guideCard() {
  const card = cardSection({ id: 'card-guide', tab: 'guide', title: 'How-tos', span2: true });
  const body = make('div', { id: 'guide-body', class: 'guide-body' });
  for (const [title, numbered, items] of GUIDE_SECTIONS) {
    body.append(make('section', { class: 'guide-sec' }, make('h3', { text: title }),
      make(numbered ? 'ol' : 'ul', { class: numbered ? 'guide-steps' : 'guide-list' }, items.map((t) => make('li', { text: t })))));
  }
  body.append(
    make('section', { class: 'guide-sec wide' }, make('h3', { text: 'Chat command cheat sheet' }),
      make('div', { id: 'guide-cmds', class: 'guide-cmds' })),
    make('section', { class: 'guide-sec wide' }, make('h3', { text: 'Still stuck?' }),
      make('p', { class: 'muted', text: 'Ask in the community — we\'re happy to help.' }),
      make('div', { class: 'btn-row' }, button('guide-community', 'Open the Brightmoor Discord', 'btn'),
        button('diag-copy', 'Copy diagnostics', 'btn ghost'), statusLine('diag-status')),
      make('p', { class: 'hint', text: 'Diagnostics hold the version and the connection status — no personal data.' })));
  card.append(body);
  card.querySelector('#guide-community').addEventListener('click', () => {
    invoke('open_external', { url: GUIDE_COMMUNITY_URL }).catch((err) => toast(errorText(err), 'err'));
  });
  card.querySelector('#diag-copy').addEventListener('click', copyDiagnostics);
  const start = () => {
    refreshGuideCommands();
    // Every showing of the guide page reads the command set again.
    onPageShown('guide', refreshGuideCommands);
  };
  return { card, start };
}

registerCards(sessionLogCard, audienceCard, sessionCard, guideCard);
