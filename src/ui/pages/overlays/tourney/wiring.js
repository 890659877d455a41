// The tournament tracker card's handlers: the live cutoff and the streamer's points from the tournament service,
// refreshed every 75 s while asked, and the tracker's overlay object.
import { invoke } from '../../../lib/bridge.js';
import { make, within } from '../../../lib/dom.js';
import { loadedCard, setStatus } from '../../../lib/fields.js';
import { toast } from '../../../lib/notify.js';
import { OVERLAY_SWATCHES, saveOverlayConfig, wireOverlayUrl } from '../../../lib/overlay.js';
import { pageStore } from '../../../lib/storage.js';
import { errorText, plural } from '../../../lib/text.js';
import { REGIONS, fillPicker, pickWindow, sameWindow, serviceGet, shortWhen, storedIds, storeIds, when, whenOpened,
  windowsOf } from '../../../lib/tournament.js';
import { hex, numberOr, obj, str } from '../../../lib/values.js';
import { AUTO_EVERY_MS, finite, readThreshold, tourneyState } from './state.js';

const shortClock = () => new Date().toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' });

// The handlers take the card's context: its lookup `q`, its `state` and the auto-refresh box.
const status = ({ q }, text, style = '') => setStatus(q('tn-status'), text, style);
function showGames({ q, state }) { q('tn-games').textContent = `game ${state.games}`; }
const day = ({ q }) => (q('tn-day').value === '2' ? 2 : 1);
const dayField = (c) => c.q(day(c) === 2 ? 'tn-day2' : 'tn-day1');

// The whole tourney object; a background refresh leaves `hidden` as it is, every manual push shows the overlay.
function tourneyObject(c, background) {
  const { q, state } = c;
  const t = {
    tournament: q('tn-name').value.trim(), round: q('tn-round').value.trim(),
    cutoffLabel: q('tn-cut-label').value.trim(), cutoff: numberOr(q('tn-cutoff').value, 0),
    gamesTotal: numberOr(q('tn-games-total').value, 0), day1: numberOr(q('tn-day1').value, 0),
    day2: numberOr(q('tn-day2').value, 0), currentDay: day(c), gamesPlayed: state.games,
    accent: hex(q('tn-accent').value, '#22d3a0'),
  };
  if (!background) t.hidden = false;
  return t;
}
function pushTourney(c, background = false) {
  if (!c.state.loaded) return Promise.reject(new Error('the tracker did not load yet'));
  return saveOverlayConfig('tourney', tourneyObject(c, background)).then(() => {
    if (!background) c.state.shown = true;
  });
}
const manual = (c, then) => pushTourney(c).then(then, (err) => status(c, errorText(err), 'err'));

// Auto-refresh
function setAuto(c, on) {
  const { state } = c;
  clearInterval(state.timer);
  state.timer = null;
  pageStore.set('gc.tourney.autopoll', on ? '1' : '0');
  if (!on) { status(c, 'auto refresh off'); return; }
  status(c, 'auto refresh on · starting...');
  state.timer = setInterval(() => tick(c), AUTO_EVERY_MS);
  tick(c);
}
function maybeStartAuto(c) {
  const { q, state, autoBox } = c;
  if (pageStore.get('gc.tourney.autopoll') === '0' || autoBox.checked || !state.shown) return;
  if (!state.chosen || str(String(state.chosen.eventId ?? '')) === '' || !q('tn-ign').value.trim()) return;
  autoBox.checked = true;
  setAuto(c, true);
}

function applyThreshold({ q }, th, auto) {
  const r = readThreshold(obj(th), auto);
  if (r.label !== undefined) q('tn-cut-label').value = r.label;
  if (r.cutoff !== undefined) q('tn-cutoff').value = r.cutoff;
  return r;
}
async function applyWindow(c, w) {
  const { q } = c;
  if (str(w.name)) q('tn-name').value = w.name;
  if (typeof w.roundType === 'string') q('tn-round').value = w.roundType;
  const { text } = applyThreshold(c, w.threshold, false);
  try {
    await pushTourney(c);
    // A window without a threshold still ends the fetch's busy text.
    status(c, text || 'window filled in — Epic lists no cutoff for it; type yours', text ? 'on' : 'warn');
  } catch (err) {
    status(c, errorText(err), 'err');
  }
}
function choose({ state }, w) {
  state.chosen = w;
  storeIds('gc.tourney', w);
}

// The live windows of the region; explicit runs fill the fields from the chosen one. Answers how many came.
async function loadWindows(c, explicit) {
  const { q, state } = c;
  const fetchBtn = q('tn-fetch');
  if (explicit) {
    fetchBtn.disabled = true;
    status(c, 'fetching from Epic…');
    q('tn-window-field').hidden = true;
  }
  try {
    const body = await serviceGet('/cutoffs', { region: q('tn-region').value });
    if (body.error) throw new Error(String(body.error));
    const list = windowsOf(body);
    if (!list.length) {
      if (explicit) status(c, 'no active tournament windows in this region right now', 'warn');
      return 0;
    }
    state.windows = list;
    fillPicker(q('tn-window'), list, (w) => `${str(w.name)}${str(w.roundType) ? ` ${w.roundType}` : ''} — `
      + `${w.live === true ? '● LIVE' : (Number.isFinite(when(w.beginTime)) ? shortWhen(when(w.beginTime)) : 'time unknown')}`);
    const chosen = pickWindow(list, storedIds('gc.tourney'));
    q('tn-window').value = String(list.indexOf(chosen));
    q('tn-window-field').hidden = false;
    choose(c, chosen);
    if (explicit) await applyWindow(c, chosen);
    else status(c, `${plural(list.length, 'tournament')} found — pick yours to auto-fill`);
    if (c.autoBox.checked) tick(c);
    else maybeStartAuto(c);
    return list.length;
  } catch (_) {
    if (explicit) status(c, "couldn't reach the cutoff service — check your connection", 'err');
    return 0;
  } finally {
    if (explicit) fetchBtn.disabled = false;
  }
}

async function windowPicked(c) {
  const w = c.state.windows[Number(c.q('tn-window').value)];
  if (!w) return;
  choose(c, w);
  await applyWindow(c, w);
  maybeStartAuto(c);
}

const myScore = ({ q, state }) => serviceGet('/myscore', { ign: q('tn-ign').value.trim(),
  eventId: String(state.chosen.eventId ?? ''), windowId: String(state.chosen.windowId ?? '') });
function takeScore(c, s) {
  const points = finite(s.points) ? s.points : 0;
  dayField(c).value = String(points);
  if (finite(s.games)) c.state.games = s.games;
  showGames(c);
  return points;
}

async function pullPoints(c) {
  const { q, state } = c;
  if (!q('tn-ign').value.trim()) { status(c, 'enter your Epic IGN first', 'warn'); return; }
  if (!state.chosen) { status(c, 'pick your tournament window above first', 'warn'); return; }
  status(c, 'fetching your points from Epic…');
  let s = null;
  try {
    s = await myScore(c);
  } catch (_) {
    status(c, "couldn't reach the leaderboard service", 'err');
  }
  if (s && s.error) status(c, String(s.error), 'err');
  else if (s && s.found === false) status(c, str(s.note, "not on this window's leaderboard yet"), 'warn');
  else if (s) {
    const points = takeScore(c, s);
    try {
      await pushTourney(c);
      status(c, `${points} pts · rank ${s.rank} · ${plural(state.games, 'game')} → Day ${day(c)}`, 'on');
      toast('Points pulled from Epic');
    } catch (err) {
      status(c, errorText(err), 'err');
    }
  }
  maybeStartAuto(c);
}

// One refresh: the cutoff, then the streamer's points, then a push that leaves `hidden` alone. Never two at once.
async function tick(c) {
  const { q, state } = c;
  if (state.busy) return;
  state.busy = true;
  try {
    if (!state.chosen) {
      if (!c.autoBox.checked) return;
      const n = await loadWindows(c, false);
      state.busy = false;
      if (n > 0 && state.chosen) { await tick(c); return; }
      status(c, 'auto refresh on · waiting for tournament list');
      return;
    }
    let failure = '';
    let updated = false;
    try {
      const body = await serviceGet('/cutoffs', { region: q('tn-region').value });
      if (body.error) throw new Error(String(body.error));
      const w = windowsOf(body).find((x) => sameWindow(x, state.chosen));
      if (w) {
        state.chosen = { ...state.chosen, threshold: w.threshold };
        const r = applyThreshold(c, w.threshold, true);
        if (r.updated) { updated = true; status(c, r.text, 'on'); }
      }
    } catch (_) {
      failure = 'cutoff service unreachable';
    }
    const ign = q('tn-ign').value.trim();
    if (ign) {
      try {
        const s = await myScore(c);
        if (s.error) throw new Error(String(s.error));
        if (s.found === false) status(c, str(s.note, 'not on this leaderboard yet · auto will retry'), 'warn');
        else {
          const points = takeScore(c, s);
          updated = true;
          status(c, `${points} pts · rank ${s.rank} · auto ${shortClock()}`, 'on');
        }
      } catch (_) {
        failure = 'leaderboard service unreachable';
      }
    } else if (!failure) status(c, 'auto refresh on · enter an Epic IGN', 'warn');
    try {
      await pushTourney(c, true);
    } catch (_) {
      status(c, 'overlay update failed · auto will retry', 'err');
      return;
    }
    if (failure) status(c, `${failure} · auto will retry`, 'warn');
    else if (ign && !updated) {
      const now = q('tn-status').textContent.replace(/ · checked \S+$/, '');
      status(c, `${now} · checked ${shortClock()}`, q('tn-status').classList.contains('warn') ? 'warn' : '');
    }
  } finally {
    state.busy = false;
  }
}

// The streamer's own edits
function changeDay(c) {
  c.state.games = 0;
  showGames(c);
  manual(c, () => {});
}
function addGame(c) {
  const { q, state } = c;
  const points = numberOr(q('tn-game-pts').value, 0);
  const f = dayField(c);
  f.value = String(numberOr(f.value, 0) + points);
  state.games += 1;
  showGames(c);
  q('tn-game-pts').value = '';
  manual(c, () => {
    status(c, `Day ${day(c)} · game ${state.games} (+${points})`, 'on');
    toast('Game added');
  });
}
function reset(c) {
  const { q } = c;
  q('tn-day1').value = '0';
  q('tn-day2').value = '0';
  q('tn-day').value = '1';
  c.state.games = 0;
  showGames(c);
  manual(c, () => { status(c, 'reset'); toast('Tournament reset'); });
}
function hide(c) {
  return saveOverlayConfig('tourney', { hidden: true }).then(() => {
    c.state.shown = false;
    status(c, 'hidden from stream');
    toast('Tournament overlay hidden');
  }, (err) => status(c, errorText(err), 'err'));
}

// The stored configuration, read with a limit: a hung hub must not hold the card.
function loadConfig() {
  let timer;
  const limit = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error('overlay config timeout')), 5000); });
  return Promise.race([invoke('get_overlay_config', { name: 'tourney' }), limit]).finally(() => clearTimeout(timer));
}
function applyConfig(c, cfg0) {
  const { q, state } = c;
  const cfg = obj(cfg0);
  const fill = (id, v) => { if (v !== undefined && v !== null && v !== '') q(id).value = String(v); };
  fill('tn-name', cfg.tournament);
  fill('tn-round', cfg.round);
  fill('tn-cut-label', cfg.cutoffLabel);
  fill('tn-cutoff', cfg.cutoff);
  fill('tn-games-total', cfg.gamesTotal);
  fill('tn-day1', cfg.day1);
  fill('tn-day2', cfg.day2);
  if (cfg.currentDay === 1 || cfg.currentDay === 2) q('tn-day').value = String(cfg.currentDay);
  q('tn-accent').value = hex(cfg.accent, '#22d3a0');
  if (finite(cfg.gamesPlayed) && cfg.gamesPlayed >= 0) state.games = cfg.gamesPlayed;
  showGames(c);
  state.shown = cfg.hidden !== true && (!!str(cfg.tournament) || numberOr(cfg.day1, 0) > 0 || numberOr(cfg.day2, 0) > 0
    || numberOr(cfg.cutoff, 0) > 0);
  state.loaded = true;
}

function start(c, card, loader) {
  const { q, state, autoBox } = c;
  const region = pageStore.get('gc.tourney.region');
  if (REGIONS.some(([v]) => v === region)) q('tn-region').value = region;
  q('tn-ign').value = pageStore.get('gc.tourney.ign') || '';
  wireOverlayUrl('ov-tourney', 'tourney', 'Tournament', true);
  loader.load().then(() => {
    // A stored "on" ticks the box; its first refresh loads the windows itself.
    if (pageStore.get('gc.tourney.autopoll') === '1') {
      autoBox.checked = true;
      setAuto(c, true);
    } else if (state.shown) loadWindows(c, false);
    else whenOpened(card, () => loadWindows(c, false));
  });
}

export function wireTourney(card) {
  const q = within(card);
  const c = { q, state: tourneyState(), autoBox: q('tn-auto') };
  const on = (id, type, fn) => q(id).addEventListener(type, fn);
  c.autoBox.addEventListener('change', () => setAuto(c, c.autoBox.checked));
  on('tn-fetch', 'click', () => loadWindows(c, true));
  on('tn-window', 'change', () => windowPicked(c));
  on('tn-region', 'change', () => pageStore.set('gc.tourney.region', q('tn-region').value));
  on('tn-ign', 'change', () => pageStore.set('gc.tourney.ign', q('tn-ign').value.trim()));
  on('tn-points-btn', 'click', () => pullPoints(c));

  const swatchBox = q('tn-swatches');
  for (const color of OVERLAY_SWATCHES) {
    swatchBox.append(make('button', { type: 'button', class: 'swatch', title: color, 'aria-label': `Accent ${color}`,
      style: `background:${color}`, onclick: () => { q('tn-accent').value = color; manual(c, () => {}); } }));
  }
  on('tn-accent', 'input', () => manual(c, () => {}));
  on('tn-show', 'click', () => manual(c, () => {
    status(c, 'live on the overlay', 'on');
    toast('Tournament overlay updated');
    maybeStartAuto(c);
  }));
  on('tn-day', 'change', () => changeDay(c));
  on('tn-add-game', 'click', () => addGame(c));
  on('tn-reset', 'click', () => reset(c));
  on('tn-hide', 'click', () => hide(c));

  const loader = loadedCard(card, { load: loadConfig, apply: (cfg0) => applyConfig(c, cfg0),
    saves: ['tn-show', 'tn-add-game', 'tn-reset'] });
  return () => start(c, card, loader);
}
