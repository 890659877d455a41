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

export function wireTourney(card) {
  const q = within(card);
  const status = (text, style = '') => setStatus(q('tn-status'), text, style);
  const state = tourneyState();
  const showGames = () => { q('tn-games').textContent = `game ${state.games}`; };
  const day = () => (q('tn-day').value === '2' ? 2 : 1);
  const dayField = () => q(day() === 2 ? 'tn-day2' : 'tn-day1');

  // The whole tourney object; a background refresh leaves `hidden` as it is, every manual push shows the overlay.
  const tourneyObject = (background) => {
    const t = {
      tournament: q('tn-name').value.trim(), round: q('tn-round').value.trim(),
      cutoffLabel: q('tn-cut-label').value.trim(), cutoff: numberOr(q('tn-cutoff').value, 0),
      gamesTotal: numberOr(q('tn-games-total').value, 0), day1: numberOr(q('tn-day1').value, 0),
      day2: numberOr(q('tn-day2').value, 0), currentDay: day(), gamesPlayed: state.games,
      accent: hex(q('tn-accent').value, '#22d3a0'),
    };
    if (!background) t.hidden = false;
    return t;
  };
  const pushTourney = (background = false) => {
    if (!state.loaded) return Promise.reject(new Error('the tracker did not load yet'));
    return saveOverlayConfig('tourney', tourneyObject(background)).then(() => {
      if (!background) state.shown = true;
    });
  };
  const manual = (then) => pushTourney().then(then, (err) => status(errorText(err), 'err'));

  // Auto-refresh
  const autoBox = q('tn-auto');
  const setAuto = (on) => {
    clearInterval(state.timer);
    state.timer = null;
    pageStore.set('gc.tourney.autopoll', on ? '1' : '0');
    if (!on) { status('auto refresh off'); return; }
    status('auto refresh on · starting...');
    state.timer = setInterval(tick, AUTO_EVERY_MS);
    tick();
  };
  const maybeStartAuto = () => {
    if (pageStore.get('gc.tourney.autopoll') === '0' || autoBox.checked || !state.shown) return;
    if (!state.chosen || str(String(state.chosen.eventId ?? '')) === '' || !q('tn-ign').value.trim()) return;
    autoBox.checked = true;
    setAuto(true);
  };
  autoBox.addEventListener('change', () => setAuto(autoBox.checked));

  const applyThreshold = (th, auto) => {
    const r = readThreshold(obj(th), auto);
    if (r.label !== undefined) q('tn-cut-label').value = r.label;
    if (r.cutoff !== undefined) q('tn-cutoff').value = r.cutoff;
    return r;
  };
  const applyWindow = async (w) => {
    if (str(w.name)) q('tn-name').value = w.name;
    if (typeof w.roundType === 'string') q('tn-round').value = w.roundType;
    const { text } = applyThreshold(w.threshold, false);
    try {
      await pushTourney();
      // A window without a threshold still ends the fetch's busy text.
      status(text || 'window filled in — Epic lists no cutoff for it; type yours', text ? 'on' : 'warn');
    } catch (err) {
      status(errorText(err), 'err');
    }
  };
  const choose = (w) => {
    state.chosen = w;
    storeIds('gc.tourney', w);
  };

  // The live windows of the region; explicit runs fill the fields from the chosen one. Answers how many came.
  const loadWindows = async (explicit) => {
    const fetchBtn = q('tn-fetch');
    if (explicit) {
      fetchBtn.disabled = true;
      status('fetching from Epic…');
      q('tn-window-field').hidden = true;
    }
    try {
      const body = await serviceGet('/cutoffs', { region: q('tn-region').value });
      if (body.error) throw new Error(String(body.error));
      const list = windowsOf(body);
      if (!list.length) {
        if (explicit) status('no active tournament windows in this region right now', 'warn');
        return 0;
      }
      state.windows = list;
      fillPicker(q('tn-window'), list, (w) => `${str(w.name)}${str(w.roundType) ? ` ${w.roundType}` : ''} — `
        + `${w.live === true ? '● LIVE' : (Number.isFinite(when(w.beginTime)) ? shortWhen(when(w.beginTime)) : 'time unknown')}`);
      const chosen = pickWindow(list, storedIds('gc.tourney'));
      q('tn-window').value = String(list.indexOf(chosen));
      q('tn-window-field').hidden = false;
      choose(chosen);
      if (explicit) await applyWindow(chosen);
      else status(`${plural(list.length, 'tournament')} found — pick yours to auto-fill`);
      if (autoBox.checked) tick();
      else maybeStartAuto();
      return list.length;
    } catch (_) {
      if (explicit) status("couldn't reach the cutoff service — check your connection", 'err');
      return 0;
    } finally {
      if (explicit) fetchBtn.disabled = false;
    }
  };
  q('tn-fetch').addEventListener('click', () => loadWindows(true));
  q('tn-window').addEventListener('change', async () => {
    const w = state.windows[Number(q('tn-window').value)];
    if (!w) return;
    choose(w);
    await applyWindow(w);
    maybeStartAuto();
  });
  q('tn-region').addEventListener('change', () => pageStore.set('gc.tourney.region', q('tn-region').value));
  q('tn-ign').addEventListener('change', () => pageStore.set('gc.tourney.ign', q('tn-ign').value.trim()));

  const myScore = () => serviceGet('/myscore', { ign: q('tn-ign').value.trim(), eventId: String(state.chosen.eventId ?? ''),
    windowId: String(state.chosen.windowId ?? '') });
  const takeScore = (s) => {
    const points = finite(s.points) ? s.points : 0;
    dayField().value = String(points);
    if (finite(s.games)) state.games = s.games;
    showGames();
    return points;
  };
  q('tn-points-btn').addEventListener('click', async () => {
    if (!q('tn-ign').value.trim()) { status('enter your Epic IGN first', 'warn'); return; }
    if (!state.chosen) { status('pick your tournament window above first', 'warn'); return; }
    status('fetching your points from Epic…');
    let s = null;
    try {
      s = await myScore();
    } catch (_) {
      status("couldn't reach the leaderboard service", 'err');
    }
    if (s && s.error) status(String(s.error), 'err');
    else if (s && s.found === false) status(str(s.note, "not on this window's leaderboard yet"), 'warn');
    else if (s) {
      const points = takeScore(s);
      try {
        await pushTourney();
        status(`${points} pts · rank ${s.rank} · ${plural(state.games, 'game')} → Day ${day()}`, 'on');
        toast('Points pulled from Epic');
      } catch (err) {
        status(errorText(err), 'err');
      }
    }
    maybeStartAuto();
  });

  // One refresh: the cutoff, then the streamer's points, then a push that leaves `hidden` alone. Never two at once.
  async function tick() {
    if (state.busy) return;
    state.busy = true;
    try {
      if (!state.chosen) {
        if (!autoBox.checked) return;
        const n = await loadWindows(false);
        state.busy = false;
        if (n > 0 && state.chosen) { await tick(); return; }
        status('auto refresh on · waiting for tournament list');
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
          const r = applyThreshold(w.threshold, true);
          if (r.updated) { updated = true; status(r.text, 'on'); }
        }
      } catch (_) {
        failure = 'cutoff service unreachable';
      }
      const ign = q('tn-ign').value.trim();
      if (ign) {
        try {
          const s = await myScore();
          if (s.error) throw new Error(String(s.error));
          if (s.found === false) status(str(s.note, 'not on this leaderboard yet · auto will retry'), 'warn');
          else {
            const points = takeScore(s);
            updated = true;
            status(`${points} pts · rank ${s.rank} · auto ${shortClock()}`, 'on');
          }
        } catch (_) {
          failure = 'leaderboard service unreachable';
        }
      } else if (!failure) status('auto refresh on · enter an Epic IGN', 'warn');
      try {
        await pushTourney(true);
      } catch (_) {
        status('overlay update failed · auto will retry', 'err');
        return;
      }
      if (failure) status(`${failure} · auto will retry`, 'warn');
      else if (ign && !updated) {
        const now = q('tn-status').textContent.replace(/ · checked \S+$/, '');
        status(`${now} · checked ${shortClock()}`, q('tn-status').classList.contains('warn') ? 'warn' : '');
      }
    } finally {
      state.busy = false;
    }
  }

  // The streamer's own edits
  const swatchBox = q('tn-swatches');
  for (const c of OVERLAY_SWATCHES) {
    swatchBox.append(make('button', { type: 'button', class: 'swatch', title: c, 'aria-label': `Accent ${c}`,
      style: `background:${c}`, onclick: () => { q('tn-accent').value = c; manual(() => {}); } }));
  }
  q('tn-accent').addEventListener('input', () => manual(() => {}));
  q('tn-show').addEventListener('click', () => manual(() => {
    status('live on the overlay', 'on');
    toast('Tournament overlay updated');
    maybeStartAuto();
  }));
  q('tn-day').addEventListener('change', () => {
    state.games = 0;
    showGames();
    manual(() => {});
  });
  q('tn-add-game').addEventListener('click', () => {
    const points = numberOr(q('tn-game-pts').value, 0);
    const f = dayField();
    f.value = String(numberOr(f.value, 0) + points);
    state.games += 1;
    showGames();
    q('tn-game-pts').value = '';
    manual(() => {
      status(`Day ${day()} · game ${state.games} (+${points})`, 'on');
      toast('Game added');
    });
  });
  q('tn-reset').addEventListener('click', () => {
    q('tn-day1').value = '0';
    q('tn-day2').value = '0';
    q('tn-day').value = '1';
    state.games = 0;
    showGames();
    manual(() => { status('reset'); toast('Tournament reset'); });
  });
  q('tn-hide').addEventListener('click', () => saveOverlayConfig('tourney', { hidden: true })
    .then(() => {
      state.shown = false;
      status('hidden from stream');
      toast('Tournament overlay hidden');
    }, (err) => status(errorText(err), 'err')));

  // The stored configuration, read with a limit: a hung hub must not hold the card.
  const loader = loadedCard(card, {
    load: () => {
      let timer;
      const limit = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error('overlay config timeout')), 5000); });
      return Promise.race([invoke('get_overlay_config', { name: 'tourney' }), limit]).finally(() => clearTimeout(timer));
    },
    apply: (cfg0) => {
      const c = obj(cfg0);
      const fill = (id, v) => { if (v !== undefined && v !== null && v !== '') q(id).value = String(v); };
      fill('tn-name', c.tournament);
      fill('tn-round', c.round);
      fill('tn-cut-label', c.cutoffLabel);
      fill('tn-cutoff', c.cutoff);
      fill('tn-games-total', c.gamesTotal);
      fill('tn-day1', c.day1);
      fill('tn-day2', c.day2);
      if (c.currentDay === 1 || c.currentDay === 2) q('tn-day').value = String(c.currentDay);
      q('tn-accent').value = hex(c.accent, '#22d3a0');
      if (finite(c.gamesPlayed) && c.gamesPlayed >= 0) state.games = c.gamesPlayed;
      showGames();
      state.shown = c.hidden !== true && (!!str(c.tournament) || numberOr(c.day1, 0) > 0 || numberOr(c.day2, 0) > 0
        || numberOr(c.cutoff, 0) > 0);
      state.loaded = true;
    },
    saves: ['tn-show', 'tn-add-game', 'tn-reset'],
  });

  return () => {
    const region = pageStore.get('gc.tourney.region');
    if (REGIONS.some(([v]) => v === region)) q('tn-region').value = region;
    q('tn-ign').value = pageStore.get('gc.tourney.ign') || '';
    wireOverlayUrl('ov-tourney', 'tourney', 'Tournament', true);
    loader.load().then(() => {
      // A stored "on" ticks the box; its first refresh loads the windows itself.
      if (pageStore.get('gc.tourney.autopoll') === '1') {
        autoBox.checked = true;
        setAuto(true);
      } else if (state.shown) loadWindows(false);
      else whenOpened(card, () => loadWindows(false));
    });
  };
}
