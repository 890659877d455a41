// The overlays page's competitive-play cards: the tournament tracker (points per day against the qualifying cutoff,
// both fetchable from the tournament service and refreshed every 75 s), the tournament standings board, the Valorant
// rank and RR overlay beside its native provider, and the drop plan. The page calls the tournament service itself;
// its address comes from the program's endpoint settings.
'use strict';

(() => {
  const { obj, hex, clamp, numberOr } = cardValues;
  const finite = (v) => typeof v === 'number' && Number.isFinite(v);
  const REGIONS = [['NAC', 'NA Central'], ['NAW', 'NA West'], ['EU', 'Europe'], ['BR', 'Brazil'], ['ASIA', 'Asia'],
    ['OCE', 'Oceania'], ['ME', 'Middle East']];
  const SERVICE_TIMEOUT_MS = 15000;
  const AUTO_EVERY_MS = 75000;
  const shortWhen = (ms) => new Date(ms).toLocaleString([], { month: 'short', day: 'numeric', hour: '2-digit',
    minute: '2-digit' });
  const clockTime = () => new Date().toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' });
  const when = (v) => {
    const ms = typeof v === 'number' ? v : Date.parse(String(v ?? ''));
    return Number.isFinite(ms) ? ms : NaN;
  };
  const select = (id, options, label) => make('select', { id, class: 'gm-select', 'aria-label': label },
    options.map(([value, text]) => make('option', { value, text })));
  const swatches = (id) => make('div', { id, class: 'gm-swatches', role: 'group', 'aria-label': 'Accent swatches' });

  // The tournament service: its address once the program has answered, every request no-store and aborted after
  // 15 s; an unreadable body counts as empty and a failed status fails with the answer's own error.
  let serviceBase = null;
  const service = () => {
    if (!serviceBase) {
      serviceBase = invoke('tournament_service_url').then((u) => String(u).replace(/\/+$/, ''), () => '');
    }
    return serviceBase;
  };
  async function serviceGet(path, params) {
    const base = await service();
    if (!base) throw new Error('no tournament service address');
    const ctl = new AbortController();
    const timer = setTimeout(() => ctl.abort(), SERVICE_TIMEOUT_MS);
    try {
      const res = await fetch(`${base}${path}?${new URLSearchParams(params)}`, { cache: 'no-store', signal: ctl.signal });
      const body = obj(await res.json().catch(() => ({})));
      if (!res.ok) throw new Error(str(body.error, `HTTP ${res.status}`));
      return body;
    } finally {
      clearTimeout(timer);
    }
  }
  // The tournament service is an outside service: it is first asked once the streamer opens the card's page (or
  // its overlay is configured), never merely because the dashboard started.
  const whenOpened = (card, fn) => {
    if (currentTab() === card.dataset.tab) { fn(); return; }
    const onTab = (e) => {
      if (e.detail !== card.dataset.tab) return;
      document.removeEventListener('gc-tab', onTab);
      fn();
    };
    document.addEventListener('gc-tab', onTab);
  };
  const windowsOf = (body) => (Array.isArray(body.windows) ? body.windows.map(obj) : []);
  const sameWindow = (w, ids) => !!ids && str(w.eventId) !== '' && String(w.eventId) === String(ids.eventId)
    && String(w.windowId) === String(ids.windowId);
  // The stored window when it is still listed, else the first live one, else the first.
  const pickWindow = (list, ids) => list.find((w) => sameWindow(w, ids)) || list.find((w) => w.live === true) || list[0];
  const storedIds = (prefix) => ({ eventId: pageStore.get(`${prefix}.eventId`) || '',
    windowId: pageStore.get(`${prefix}.windowId`) || '' });
  const storeIds = (prefix, w) => {
    pageStore.set(`${prefix}.eventId`, String(w.eventId ?? ''));
    pageStore.set(`${prefix}.windowId`, String(w.windowId ?? ''));
  };
  const fillPicker = (picker, list, label) => {
    picker.replaceChildren(...list.map((w, i) => make('option', { value: String(i), text: label(w) })));
  };

  // ---- Tournament tracker -------------------------------------------------------------------------------------

  function tourneyCard() {
    const card = cardSection({ id: 'card-tourney', tab: 'overlays', title: 'Tournament tracker', span2: true,
      head: [make('span', { id: 'tn-games', class: 'tag', text: 'game 0' })] });
    card.append(
      make('p', { class: 'muted', text: 'Your points for day 1 and day 2 against the qualifying cutoff. Fetch the live '
        + 'cutoff and your own points, and they refresh every 75 s while glowcast is open.' }),
      overlayUrlRow('ov-tourney', 'tournament'),
      make('h3', { class: 'subhead', text: 'Live cutoff' }),
      make('div', { class: 'btn-row' },
        field('Region', select('tn-region', REGIONS, 'Region')),
        button('tn-fetch', 'Fetch live cutoff', 'btn sm')),
      make('div', { class: 'three-col gm-window' },
        make('label', { class: 'field', id: 'tn-window-field', hidden: true }, make('span', { text: 'Tournament window' }),
          make('select', { id: 'tn-window', class: 'gm-select' }))),
      make('div', { class: 'btn-row' },
        field('Epic IGN', input('tn-ign', { placeholder: 'your in-game name', maxlength: 40 })),
        button('tn-points-btn', 'Fetch my points', 'btn sm'),
        checkbox('tn-auto', 'Auto refresh every 75 s')),
      make('h3', { class: 'subhead', text: 'On the overlay' }),
      make('div', { class: 'three-col' },
        field('Tournament', input('tn-name', { placeholder: 'Cash Cup', maxlength: 60 })),
        field('Round', input('tn-round', { placeholder: 'Round 2', maxlength: 40 })),
        field('Cutoff is', input('tn-cut-label', { placeholder: 'Top 50', maxlength: 24 })),
        field('Cutoff points', numberInput('tn-cutoff', { min: 0 }))),
      make('div', { class: 'three-col' },
        field('Games per day', numberInput('tn-games-total', { min: 0 })),
        field('Day 1 points', numberInput('tn-day1', { min: 0 })),
        field('Day 2 points', numberInput('tn-day2', { min: 0 })),
        field('Playing', select('tn-day', [['1', 'Day 1'], ['2', 'Day 2']], 'Day being played')),
        field('Accent', accentInput('tn-accent', '#22d3a0'))),
      swatches('tn-swatches'),
      make('div', { class: 'btn-row' },
        field('This game', numberInput('tn-game-pts', { min: 0 })),
        button('tn-add-game', '+ Add game (current day)', 'btn sm'),
        button('tn-show', 'Show on stream', 'btn primary sm'),
        button('tn-reset', 'Reset', 'btn ghost sm'),
        button('tn-hide', 'Hide overlay', 'btn ghost sm')),
      statusLine('tn-status'));

    const q = (id) => card.querySelector(`#${id}`);
    const status = (text, style = '') => setStatus(q('tn-status'), text, style);
    const state = { games: 0, shown: false, windows: [], chosen: null, timer: null, busy: false, loaded: false };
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
      return invoke('set_overlay_config', { name: 'tourney', config: tourneyObject(background) }).then(() => {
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

    const applyThreshold = (th0, auto) => {
      const th = obj(th0);
      if (th.type === 'rank') {
        q('tn-cut-label').value = `Top ${th.rank}`;
        if (finite(th.cutoffPoints)) {
          q('tn-cutoff').value = String(th.cutoffPoints);
          return { updated: true, text: auto ? `cutoff ${th.cutoffPoints} pts (live, auto)` : `cutoff ${th.cutoffPoints} pts (live)` };
        }
        return { updated: false, text: str(th.cutoffNote, 'no cutoff yet — leaderboard still filling; refetch after a few games') };
      }
      if (th.type === 'value') {
        const points = finite(th.points) ? th.points : 0;
        q('tn-cut-label').value = 'Reach';
        q('tn-cutoff').value = String(points);
        return { updated: true, text: auto ? `cutoff ${points} pts (live, auto)` : `reach ${points} pts to qualify` };
      }
      return { updated: false, text: '' };
    };
    const applyWindow = async (w) => {
      if (str(w.name)) q('tn-name').value = w.name;
      if (typeof w.roundType === 'string') q('tn-round').value = w.roundType;
      const { text } = applyThreshold(w.threshold, false);
      try {
        await pushTourney();
        if (text) status(text, 'on');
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
              status(`${points} pts · rank ${s.rank} · auto ${clockTime()}`, 'on');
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
          status(`${now} · checked ${clockTime()}`, q('tn-status').classList.contains('warn') ? 'warn' : '');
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
    q('tn-hide').addEventListener('click', () => invoke('set_overlay_config', { name: 'tourney', config: { hidden: true } })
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

    const start = () => {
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
    return { card, start };
  }

  // ---- Tournament standings -----------------------------------------------------------------------------------

  function standingsCard() {
    const card = cardSection({ id: 'card-standings', tab: 'overlays', title: 'Tournament standings' });
    card.append(
      make('p', { class: 'muted', text: 'A public top 5 or top 10 of a tournament window for watch parties; the overlay '
        + 'fetches and refreshes the board itself.' }),
      overlayUrlRow('ov-standings', 'standings'),
      make('div', { class: 'btn-row' },
        field('Region', select('ts-region', [['ALL', 'All regions'], ...REGIONS], 'Region')),
        button('ts-load', 'Load tournaments', 'btn sm')),
      make('div', { class: 'three-col gm-window' },
        make('label', { class: 'field', id: 'ts-window-field', hidden: true }, make('span', { text: 'Tournament window' }),
          make('select', { id: 'ts-window', class: 'gm-select' }))),
      make('div', { class: 'three-col' },
        field('Board', select('ts-limit', [['5', 'Top 5'], ['10', 'Top 10']], 'Board size')),
        field('Overlay refresh', select('ts-poll', [['90', 'every 90 s'], ['120', 'every 120 s'], ['180', 'every 180 s']],
          'Overlay refresh')),
        field('Accent', accentInput('ts-accent', '#28e6b0'))),
      swatches('ts-swatches'),
      make('div', { class: 'btn-row' }, button('ts-show', 'Show standings on stream', 'btn primary sm'),
        button('ts-hide', 'Hide overlay', 'btn ghost sm')),
      statusLine('ts-status'));

    const q = (id) => card.querySelector(`#${id}`);
    const status = (text, style = '') => setStatus(q('ts-status'), text, style);
    const state = { windows: [], chosen: null, ids: storedIds('gc.standings'), loading: false };
    const chosenText = (w) => `${str(w.name, 'Tournament')} selected · ${w.live === true ? 'LIVE' : 'window ready'}`;
    const stateOf = (w) => {
      if (w.live === true) return '● LIVE';
      const now = Date.now();
      if (when(w.endTime) < now) return 'RECENT';
      if (when(w.beginTime) > now) return 'NEXT';
      return 'WINDOW';
    };

    const loadWindows = async (explicit) => {
      if (state.loading) return;
      state.loading = true;
      q('ts-load').disabled = true;
      if (explicit) status('loading tournament windows…');
      try {
        const body = await serviceGet('/tournaments', { region: q('ts-region').value, history: '1' });
        if (body.error) throw new Error(String(body.error));
        const list = windowsOf(body);
        state.windows = list;
        fillPicker(q('ts-window'), list, (w) => `${str(w.name, 'Tournament')}${str(w.roundType) ? ` · ${w.roundType}` : ''}`
          + ` — ${stateOf(w)} · ${Number.isFinite(when(w.beginTime)) ? shortWhen(when(w.beginTime)) : 'time unknown'}`);
        q('ts-window-field').hidden = list.length === 0;
        if (!list.length) { state.chosen = null; status('no tournament windows returned', 'warn'); return; }
        const chosen = pickWindow(list, state.ids);
        q('ts-window').value = String(list.indexOf(chosen));
        state.chosen = chosen;
        state.ids = { eventId: String(chosen.eventId ?? ''), windowId: String(chosen.windowId ?? '') };
        storeIds('gc.standings', chosen);
        status(`${plural(list.length, 'window')} ready — select one, then show it`);
      } catch (_) {
        // The silent first load of a card the streamer has not used yet says nothing; asking again reports.
        if (explicit) status("couldn't reach the standings service", 'err');
      } finally {
        state.loading = false;
        q('ts-load').disabled = false;
      }
    };
    q('ts-load').addEventListener('click', () => loadWindows(true));
    q('ts-region').addEventListener('change', () => {
      pageStore.set('gc.standings.region', q('ts-region').value);
      loadWindows(true);
    });
    q('ts-window').addEventListener('change', () => {
      const w = state.windows[Number(q('ts-window').value)];
      if (!w) return;
      state.chosen = w;
      state.ids = { eventId: String(w.eventId ?? ''), windowId: String(w.windowId ?? '') };
      storeIds('gc.standings', w);
      status(chosenText(w));
    });
    q('ts-limit').addEventListener('change', () => status(`ready to show Top ${q('ts-limit').value}`));
    q('ts-poll').addEventListener('change', () => status(`overlay refresh set to every ${q('ts-poll').value}s`));
    q('ts-show').addEventListener('click', async () => {
      const w = state.chosen;
      if (!w || !str(String(w.eventId ?? '')) || !str(String(w.windowId ?? ''))) {
        status('load and select a tournament window first', 'warn');
        return;
      }
      const config = {
        region: str(w.region, q('ts-region').value || 'ALL'), eventId: String(w.eventId), windowId: String(w.windowId),
        tournament: str(w.name), round: str(w.roundType), limit: Number(q('ts-limit').value),
        pollSeconds: Number(q('ts-poll').value), accent: hex(q('ts-accent').value, '#28e6b0'), hidden: false,
        // The overlay fetches the board itself from the same service.
        service: await service(),
      };
      invoke('set_overlay_config', { name: 'standings', config }).then(() => {
        status(`Top ${config.limit} standings live on the overlay`, 'on');
        toast('Tournament standings overlay updated');
      }, (err) => status(errorText(err), 'err'));
    });
    q('ts-hide').addEventListener('click', () => invoke('set_overlay_config', { name: 'standings', config: { hidden: true } })
      .then(() => { status('hidden from stream'); toast('Standings overlay hidden'); }, (err) => status(errorText(err), 'err')));

    const start = () => {
      wireOverlayUrl('ov-standings', 'standings', 'Standings', true);
      addColorEditor('ts-swatches', 'ts-accent', 'standings');
      invoke('get_overlay_config', { name: 'standings' }).then((cfg0) => {
        const c = obj(cfg0);
        if (str(c.eventId)) state.ids = { eventId: String(c.eventId), windowId: String(c.windowId ?? '') };
        if ([['ALL'], ...REGIONS].some(([v]) => v === c.region)) q('ts-region').value = c.region;
        if (c.limit === 5 || c.limit === 10) q('ts-limit').value = String(c.limit);
        if ([90, 120, 180].includes(c.pollSeconds)) q('ts-poll').value = String(c.pollSeconds);
        q('ts-accent').value = hex(c.accent, '#28e6b0');
      }, () => {
        const region = pageStore.get('gc.standings.region');
        if ([['ALL'], ...REGIONS].some(([v]) => v === region)) q('ts-region').value = region;
      }).then(() => (str(state.ids && state.ids.eventId) ? loadWindows(false)
        : whenOpened(card, () => loadWindows(false))));
    };
    return { card, start };
  }

  // ---- Valorant RR --------------------------------------------------------------------------------------------

  const RESULTS = ['PLAYING', 'WIN', 'LOSS', 'DRAW', 'IDLE'];
  const STATUSES = ['live', 'updating', 'offline', 'error'];
  // The manual snapshot the overlay shows until the native provider's next check replaces it.
  const rrSnapshot = (v) => ({
    player: v.player.trim(), tag: v.tag.trim(), rank: v.rank.trim() || 'Unranked',
    rr: clamp(numberOr(v.rr, 0), 0, 100), rrDelta: clamp(numberOr(v.rrDelta, 0), -100, 100),
    result: v.result, status: v.status, source: 'Dashboard snapshot', updatedAt: Date.now(), hidden: false,
    accent: hex(v.accent, '#ff4655'),
  });
  const providerLine = (rec) => {
    const phase = str(rec.providerStatus, str(rec.status, 'starting'));
    const note = str(rec.note, str(rec.message));
    if (phase === 'live') return 'Native Riot feed live · checking about every 30 seconds';
    if (phase === 'paused') return 'Native Riot updates paused · optional bridge can still feed the overlay';
    if (phase === 'offline') return `Waiting for Riot Client · ${note || 'open Riot Client or VALORANT'}`;
    return 'Starting native Riot provider…';
  };

  function valorantCard() {
    const card = cardSection({ id: 'card-valorant', tab: 'overlays', title: 'Valorant RR overlay' });
    card.append(
      make('p', { class: 'muted', text: 'Rank and rank rating. The native provider reads the local Riot Client and '
        + 'updates the overlay about every 30 s; a snapshot here shows until its next check.' }),
      overlayUrlRow('ov-valorant', 'Valorant RR'),
      make('div', { id: 'vr-provider', class: 'gm-provider', role: 'status', text: 'Starting native Riot provider…' }),
      make('div', { class: 'btn-row' },
        checkbox('vr-enabled', 'Automatic local Riot updates', { checked: true }),
        button('vr-refresh', 'Refresh now', 'btn sm')),
      make('div', { class: 'three-col' },
        field('Player', input('vr-player', { maxlength: 32, placeholder: 'player name' })),
        field('Tag', input('vr-tag', { maxlength: 16, placeholder: 'EUW' })),
        field('Rank', input('vr-rank', { maxlength: 48, placeholder: 'Unranked' }))),
      make('div', { class: 'three-col' },
        field('RR', numberInput('vr-rr', { min: 0, max: 100, value: 0 })),
        field('RR change', make('input', { id: 'vr-delta', type: 'number', min: '-100', max: '100', value: '0',
          autocomplete: 'off' })),
        field('Result', select('vr-result', RESULTS.map((r) => [r, r]), 'Result')),
        field('State', select('vr-state', STATUSES.map((s) => [s, s]), 'State')),
        field('Accent', accentInput('vr-accent', '#ff4655'))),
      swatches('vr-swatches'),
      make('div', { class: 'btn-row' }, button('vr-show', 'Show RR on stream', 'btn primary sm'),
        button('vr-hide', 'Hide overlay', 'btn ghost sm')),
      statusLine('vr-status'),
      make('div', { class: 'gm-bridge' }, make('span', { class: 'hint', text: 'Optional bridge for older companion tools:' }),
        make('code', { id: 'vr-bridge', text: 'http://127.0.0.1:4747/valorant' }),
        button('vr-bridge-copy', 'Copy optional bridge', 'btn ghost xs')));

    const q = (id) => card.querySelector(`#${id}`);
    const status = (text, style = '') => setStatus(q('vr-status'), text, style);
    const fillFrom = (rec0) => {
      const rec = obj(rec0);
      if (typeof rec.player === 'string') q('vr-player').value = rec.player;
      if (typeof rec.tag === 'string') q('vr-tag').value = rec.tag;
      if (typeof rec.rank === 'string') q('vr-rank').value = rec.rank;
      if (rec.rr !== null && rec.rr !== undefined) q('vr-rr').value = String(rec.rr);
      if (rec.rrDelta !== null && rec.rrDelta !== undefined) q('vr-delta').value = String(rec.rrDelta);
      if (RESULTS.includes(rec.result)) q('vr-result').value = rec.result;
      if (STATUSES.includes(rec.status)) q('vr-state').value = rec.status;
      if (typeof rec.accent === 'string' && hex(rec.accent, '')) q('vr-accent').value = rec.accent;
    };
    const provider = (rec0) => {
      const rec = obj(rec0);
      const line = providerLine(rec);
      q('vr-provider').textContent = line;
      q('vr-provider').classList.toggle('on', line.startsWith('Native Riot feed live'));
      q('vr-enabled').checked = rec.enabled !== false;
      fillFrom(rec);
    };
    q('vr-enabled').addEventListener('change', () => {
      const enabled = q('vr-enabled').checked;
      invoke('valorant_provider_set_enabled', { enabled }).then(
        () => status(enabled ? 'Native provider resuming…' : 'Native updates paused · the optional bridge is still available'),
        (err) => { q('vr-enabled').checked = !enabled; status(errorText(err), 'err'); });
    });
    q('vr-refresh').addEventListener('click', () => invoke('valorant_provider_refresh').then(
      () => status('Refresh requested · checking Riot Client…'), (err) => status(errorText(err), 'err')));
    q('vr-show').addEventListener('click', () => {
      if (!q('vr-player').value.trim()) { status('enter the player name first', 'warn'); return; }
      const snap = rrSnapshot({ player: q('vr-player').value, tag: q('vr-tag').value, rank: q('vr-rank').value,
        rr: q('vr-rr').value, rrDelta: q('vr-delta').value, result: q('vr-result').value, status: q('vr-state').value,
        accent: q('vr-accent').value });
      invoke('set_overlay_config', { name: 'valorant-rr', config: snap }).then(() => {
        status(q('vr-enabled').checked ? 'preview live; native RR will replace it on its next check'
          : 'snapshot live on the overlay', 'on');
        toast('Valorant RR overlay updated');
      }, (err) => status(errorText(err), 'err'));
    });
    q('vr-hide').addEventListener('click', () => invoke('set_overlay_config', { name: 'valorant-rr', config: { hidden: true } })
      .then(() => { status('hidden from stream'); toast('Valorant RR overlay hidden'); }, (err) => status(errorText(err), 'err')));
    q('vr-bridge-copy').addEventListener('click', async () => {
      try {
        await navigator.clipboard.writeText(q('vr-bridge').textContent);
        toast('Optional bridge address copied');
      } catch (_) {
        toast("Couldn't copy", 'err');
      }
    });
    onShellEvent('valorant-provider', provider);
    const loader = loadedCard(card, { load: () => invoke('get_overlay_config', { name: 'valorant-rr' }), apply: fillFrom });

    const start = () => {
      wireOverlayUrl('ov-valorant', 'valorant-rr', 'Valorant RR', true);
      addColorEditor('vr-swatches', 'vr-accent', 'valorant-rr');
      // The bridge lives on the hub's numeric loopback origin.
      invoke('overlay_url', { name: 'valorant-rr' }).then((u) => {
        try { q('vr-bridge').textContent = `${new URL(String(u)).origin}/valorant`; } catch (_) { /* keeps the written one */ }
      }, () => {});
      loader.load().then(() => invoke('valorant_provider_status')).then(provider, () => {});
    };
    return { card, start };
  }

  // ---- Drop plan ----------------------------------------------------------------------------------------------

  function dropmapCard() {
    const card = cardSection({ id: 'card-dropmap', tab: 'overlays', title: 'Drop plan' });
    card.append(
      make('p', { class: 'muted', text: 'Where you land this game, with a strategy note; local tools may push the same '
        + 'plan through the hub.' }),
      overlayUrlRow('ov-dropmap', 'drop plan'),
      make('div', { class: 'three-col' },
        field('Landing spot', input('dm-poi', { placeholder: 'Lonely Labs', maxlength: 48 })),
        field('Glider cut', select('dm-cut', [['', 'no glider cut'], ['Fastest', 'Fastest'], ['Safe', 'Safe']], 'Glider cut')),
        field('Accent', accentInput('dm-accent', '#22d3a0'))),
      field('Strategy note', input('dm-note', { placeholder: 'hot drop, rotate north early', maxlength: 120 })),
      swatches('dm-swatches'),
      make('div', { class: 'btn-row' }, button('dm-show', 'Show drop on stream', 'btn primary sm'), statusLine('dm-status')));

    const q = (id) => card.querySelector(`#${id}`);
    q('dm-show').addEventListener('click', () => {
      if (!loader.loaded) return;
      const config = { poi: q('dm-poi').value.trim(), note: q('dm-note').value.trim(), gliderCut: q('dm-cut').value };
      invoke('set_overlay_config', { name: 'dropmap', config }).then(() => {
        setStatus(q('dm-status'), 'live on the overlay', 'on');
        toast('Drop plan updated');
      }, (err) => setStatus(q('dm-status'), errorText(err), 'err'));
    });
    const loader = loadedCard(card, {
      load: () => invoke('get_overlay_config', { name: 'dropmap' }),
      apply: (cfg0) => {
        const c = obj(cfg0);
        if (typeof c.poi === 'string') q('dm-poi').value = c.poi;
        if (typeof c.note === 'string') q('dm-note').value = c.note;
        if (['', 'Fastest', 'Safe'].includes(c.gliderCut)) q('dm-cut').value = c.gliderCut;
      },
      saves: ['dm-show'],
    });
    const start = () => {
      wireOverlayUrl('ov-dropmap', 'dropmap', 'Drop plan', true);
      addColorEditor('dm-swatches', 'dm-accent', 'dropmap');
      loader.load();
    };
    return { card, start };
  }

  registerCards(tourneyCard, standingsCard, valorantCard, dropmapCard);
})();
