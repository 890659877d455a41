// "This session": the running session's tallies as the back end counts them, its recap to copy or save, and the
// stream history. Other cards follow the session through onSessionChange, other pages through "session changed" on the bus
// and ask for it ("session"): the home widgets, the markers' stream time, the audience's estimate; the
// Twitch listener starts and ends it with the stream.
import { $, drawWhenShown, everySecondWhileShown, make, showText } from '../../lib/dom.js';
import { hubStream } from '../../lib/hub.js';
import { invoke } from '../../lib/bridge.js';
import { grouped, minutesText } from '../../lib/text.js';
import { numOr0 } from '../../lib/values.js';
import { showTab } from '../../lib/pages.js';
import { toast } from '../../lib/notify.js';
import { answer, on, tell } from '../../lib/refresh.js';
import { HISTORY, SESS, historyCsv, loadHistory, loadSession, movesSession, newSession, recapText, sessionEstimate, uptimeText } from './session/state.js';
import { sessionMarkup, statTiles } from './session/markup.js';

export { SESS, recapText, sessionEstimate };

// `fn` runs at every change of the session's figures.
export function onSessionChange(fn) { on('session changed', fn); }
answer('session', () => SESS);

// The figures drawn are the back end's: asked again after each frame that moves them (one question at a time, and
// one more when frames came while it was out), when the page's stream opens again, and at load.
let asking = null;
let askAgain = false;
// The start of the session this page last knew as its own (from its first answer, a go-live, a button), apart
// from the figures, which every answer replaces: whether a go-live report is a new stream is judged against it.
let knownStart = null;
function refreshSession() {
  if (asking) {
    askAgain = true;
    return asking;
  }
  askAgain = false;
  asking = loadSession().then(() => {
    if (knownStart === null) knownStart = SESS.startedAt;
    drawWhenShown(renderSession);
  }, () => {}).finally(() => {
    asking = null;
    if (askAgain) refreshSession();
  });
  return asking;
}

// When the stream went live: Twitch's `started_at`, else now.
export function streamStartMs(startedAt, now = Date.now()) {
  const at = typeof startedAt === 'string' && startedAt ? Date.parse(startedAt) : NaN;
  return Number.isFinite(at) && at > 0 ? at : now;
}

// A go-live report. The stream that already is the running session (reported again after a restart of glowcast, a
// reconnect or a wake from sleep) carries on: no new session, no jump, and false, so nobody says it went live again.
export function sessionAutoStart(startedAt) {
  const start = streamStartMs(startedAt);
  const known = knownStart ?? SESS.startedAt;
  if (known && known === start) return false;
  knownStart = start;
  // The back end ended the one before (into the history) and counts this one.
  newSession(start);
  renderSession();
  renderHistory();
  showTab('session');
  refreshSession();
  return true;
}

export function sessionAutoStop() {
  knownStart = 0;
  if (!SESS.startedAt) return;
  newSession();
  renderSession();
  renderHistory();
}

// The Twitch listener's go-live (answered: did a session start?) and offline reports come from the setup page.
answer('stream online', sessionAutoStart);
on('stream offline', sessionAutoStop);

function renderUptime() {
  const t = uptimeText();
  showText($('sess-uptime'), t || 'not started', t ? 'heartbeat recent' : 'heartbeat');
  return Boolean(t);
}
// Drawn and, while a session runs, ticking each second (from the card's start).
let uptime = renderUptime;

function renderSession() {
  const c = SESS.counts;
  const tiles = $('sess-tiles');
  if (tiles) {
    statTiles(tiles, [['follows', c.follow], ['subs', c.subscription], ['gifted', c.gift_sub], ['bits', SESS.bitsAmt],
      ['raids', c.raid], ['tips', `${c.tip} ($${SESS.tipAmt})`], ['chat msgs', c.chat]]);
  }
  const names = $('sess-followers');
  if (names) names.textContent = SESS.followers.length ? SESS.followers.join(', ') : 'none yet';
  uptime();
  tell('session changed');
}

async function renderHistory() {
  await loadHistory();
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

export function sessionCard(grid) {
  const card = sessionMarkup();
  grid.append(card);
  card.querySelector('#sess-start').addEventListener('click', async () => {
    const at = await invoke('session_start').then((v) => (Number.isFinite(v) && v > 0 ? v : Date.now()), () => Date.now());
    knownStart = at;
    newSession(at);
    renderSession();
    renderHistory();
    toast('Session started');
  });
  card.querySelector('#sess-stop').addEventListener('click', async () => {
    await invoke('session_stop').catch(() => {});
    knownStart = 0;
    newSession();
    renderSession();
    await renderHistory();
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
    renderSession();
    refreshSession();
    renderHistory();
    hubStream.subscribe((frame) => { if (movesSession(frame)) refreshSession(); });
    hubStream.onOpen(refreshSession);
    uptime = everySecondWhileShown(renderUptime);
  };
  return start;
}

