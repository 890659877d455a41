// The overlays page: the stream overlays card (counter, sponsor banner, goal bars, recent-event labels), the page's
// sub-list of cards, and giveaways, drawn among the viewers who typed the entry keyword.
'use strict';

const obj = (v) => (v && typeof v === 'object' && !Array.isArray(v) ? v : {});
const colour = (v, dflt) => (typeof v === 'string' && /^#[0-9a-f]{6}$/i.test(v) ? v : dflt);

const GOAL_TYPES = [['follow', 'Followers'], ['subscription', 'Subs'], ['bits', 'Bits'], ['tip', 'Tips']];
const LABEL_TYPES = [['latest_follow', 'Latest follower'], ['latest_sub', 'Latest sub'], ['top_gifter', 'Top gifter'],
  ['latest_tip', 'Latest tip']];
const blankBannerItem = () => ({ name: '', tag: '', accent: '#a855f7', glow: '#c98bff', logo: '' });
const firstGoal = () => ({ type: 'follow', label: 'Follower Goal', target: 100, start: 0, accent: '#22d3a0' });

// Pure pieces of the saves, kept apart from the page so their rules read at a glance.
const overlayLooks = {
  // The counts are the back end's: a look never carries them, so the merge keeps them.
  counter: (v) => ({ title: v.title, streamLabel: v.streamLabel, allLabel: v.allLabel, streamColor: v.streamColor,
    totalColor: v.totalColor, logo: v.logo || '' }),
  banner: (brand, items) => ({ brand: { name: brand.name, sub: brand.sub, logo: brand.logo || '' },
    items: items.filter((it) => String(it.name).trim() !== '') }),
  // A target that is not a whole number above 0 is 1; a start that is not a whole number ≥ 0 is 0.
  goal: (g) => {
    const target = parseInt(String(g.target), 10);
    const start = parseInt(String(g.start), 10);
    return { type: g.type, label: g.label, target: Number.isFinite(target) && target >= 1 ? target : 1,
      start: Number.isFinite(start) && start >= 0 ? start : 0, accent: g.accent };
  },
  // Stored items tick exactly their types; no `items` key leaves every box ticked.
  labelTicks: (cfg) => (Array.isArray(cfg.items)
    ? LABEL_TYPES.map(([t]) => cfg.items.some((it) => it && it.type === t)) : LABEL_TYPES.map(() => true)),
};

// Pushes the look of an overlay as the streamer types: 300 ms after the last change.
function debouncedPush(push, ms = 300) {
  let timer = null;
  return () => {
    clearTimeout(timer);
    timer = setTimeout(push, ms);
  };
}

function streamOverlaysCard() {
  const card = cardSection({ id: 'card-overlays', tab: 'overlays', title: 'Stream overlays', span2: true });
  // The chest tracker (pages/chest.js) is this card's last block.
  const chest = callPage('chestTrackerBlock');
  const hkPlus = button('ov-c-hk-plus', '+1: not set', 'btn sm');
  const hkMinus = button('ov-c-hk-minus', '−1: not set', 'btn sm');
  card.append(
    make('p', { class: 'muted', text: 'Each overlay is a browser source in OBS. Edits here show on stream at once.' }),
    make('h3', { class: 'subhead', text: 'Counter' }),
    overlayUrlRow('ov-counter', 'counter'),
    make('div', { class: 'btn-row counter-row' },
      make('span', { class: 'count-box' }, make('small', { text: 'stream' }), make('b', { id: 'ov-c-stream', text: '0' })),
      make('span', { class: 'count-box' }, make('small', { text: 'all-time' }), make('b', { id: 'ov-c-alltime', text: '0' })),
      button('ov-c-plus', '+1', 'btn sm', { 'aria-label': 'Counter plus one' }),
      button('ov-c-minus', '−1', 'btn sm', { 'aria-label': 'Counter minus one' }),
      button('ov-c-reset-stream', 'reset stream', 'btn ghost sm'),
      button('ov-c-reset-all', 'reset all', 'btn ghost sm')),
    make('div', { class: 'three-col' },
      field('Title', input('ov-c-title', { placeholder: 'Deaths' })),
      field('Stream label', input('ov-c-stream-label', { placeholder: 'This Stream' })),
      field('All-time label', input('ov-c-all-label', { placeholder: 'All-Time' })),
      field('Stream colour', accentInput('ov-c-stream-color', '#33a6ea')),
      field('Total colour', accentInput('ov-c-total-color', '#a855f7'))),
    make('div', { class: 'btn-row' }, button('ov-c-logo', 'Insert logo…', 'btn sm'),
      button('ov-c-save', 'Save look', 'btn primary sm'), hkPlus, hkMinus, statusLine('ov-c-status')),

    make('h3', { class: 'subhead', text: 'Sponsor banner' }),
    overlayUrlRow('ov-banner', 'banner'),
    make('div', { class: 'three-col' },
      field('Brand name', input('ov-b-name')),
      field('Tagline', input('ov-b-sub')),
      make('div', { class: 'field narrow' }, button('ov-b-logo', 'Insert logo…', 'btn sm'))),
    make('div', { id: 'ov-b-items', class: 'rows' }),
    make('div', { class: 'btn-row' }, button('ov-b-add', '+ Add item', 'btn ghost sm'),
      button('ov-b-save', 'Save banner', 'btn primary sm'), statusLine('ov-b-status')),

    make('h3', { class: 'subhead', text: 'Goal bars' }),
    overlayUrlRow('ov-goals', 'goals'),
    make('div', { class: 'goal-row goal-head', 'aria-hidden': 'true' },
      ['Type', 'Label', 'Target', 'Start', 'Colour', ''].map((t) => make('span', { text: t }))),
    make('div', { id: 'ov-g-rows', class: 'rows' }),
    make('div', { class: 'btn-row' }, button('ov-g-add', '+ Add goal', 'btn ghost sm'),
      button('ov-g-save', 'Save goals', 'btn primary sm'), button('ov-g-reset', 'Reset session counts', 'btn ghost sm'),
      statusLine('ov-g-status')),

    make('h3', { class: 'subhead', text: 'Recent-event labels' }),
    overlayUrlRow('ov-labels', 'labels'),
    make('div', { class: 'checks' }, LABEL_TYPES.map(([t, label]) => checkbox(`ov-l-${t}`, label, { checked: true }))),
    make('div', { class: 'btn-row' }, field('Accent', accentInput('ov-l-accent', '#22d3a0')),
      button('ov-l-save', 'Save labels', 'btn primary sm'), button('ov-l-reset', 'Reset session', 'btn ghost sm'),
      statusLine('ov-l-status')));

  const q = (id) => card.querySelector(`#${id}`);
  const state = { counterLogo: '', brandLogo: '', items: [blankBannerItem()], goals: [firstGoal()] };
  const send = (name, config) => invoke('set_overlay_config', { name, config });
  // A push as the streamer edits: "live in OBS ✓" or the refusal in the block's status line.
  const live = (statusId, name, config) => send(name, config)
    .then(() => setStatus(q(statusId), 'live in OBS ✓', 'on'), (err) => setStatus(q(statusId), errorText(err), 'err'));
  const saved = (statusId, name, config, text, toastText) => send(name, config)
    .then(() => { setStatus(q(statusId), text, 'on'); toast(toastText); },
      (err) => setStatus(q(statusId), errorText(err), 'err'));

  // Counter
  const counterLook = () => overlayLooks.counter({ title: q('ov-c-title').value, streamLabel: q('ov-c-stream-label').value,
    allLabel: q('ov-c-all-label').value, streamColor: q('ov-c-stream-color').value, totalColor: q('ov-c-total-color').value,
    logo: state.counterLogo });
  const pushCounter = () => live('ov-c-status', 'counter', counterLook());
  const typed = debouncedPush(() => { if (loader.loaded) pushCounter(); });
  for (const id of ['ov-c-title', 'ov-c-stream-label', 'ov-c-all-label']) q(id).addEventListener('input', typed);
  for (const id of ['ov-c-stream-color', 'ov-c-total-color']) {
    q(id).addEventListener('change', () => {
      if (!loader.loaded) return;
      send('counter', counterLook()).catch(() => {});
      setStatus(q('ov-c-status'), 'live in OBS ✓', 'on');
    });
  }
  const counterAct = (cmd, args) => invoke(cmd, args).then(cDisp, (err) => setStatus(q('ov-c-status'), errorText(err), 'err'));
  q('ov-c-plus').addEventListener('click', () => counterAct('counter_bump', { delta: 1 }));
  q('ov-c-minus').addEventListener('click', () => counterAct('counter_bump', { delta: -1 }));
  q('ov-c-reset-stream').addEventListener('click', () => counterAct('counter_reset', { scope: 'stream' }));
  q('ov-c-reset-all').addEventListener('click', () => counterAct('counter_reset', { scope: 'all' }));
  q('ov-c-logo').addEventListener('click', async () => {
    try {
      const path = await invoke('import_overlay_asset');
      if (!path) return;
      state.counterLogo = String(path);
      q('ov-c-logo').textContent = 'Logo set ✓';
      if (loader.loaded) pushCounter();
    } catch (err) {
      setStatus(q('ov-c-status'), errorText(err), 'err');
    }
  });
  q('ov-c-save').addEventListener('click', () => {
    if (loader.loaded) saved('ov-c-status', 'counter', counterLook(), 'saved — live in OBS', 'Counter look saved');
  });

  // Counter hotkeys, kept in page storage and registered again at every start.
  const hk = { plus: pageStore.get('gc.ov.hk.plus') || '', minus: pageStore.get('gc.ov.hk.minus') || '' };
  const showHotkeys = () => {
    hkPlus.textContent = `+1: ${prettyHotkey(hk.plus)}`;
    hkMinus.textContent = `−1: ${prettyHotkey(hk.minus)}`;
  };
  const registerHotkeys = () => invoke('set_counter_hotkey', { plus: hk.plus || null, minus: hk.minus || null })
    .then(() => toast('Counter hotkeys active'), (err) => toast(`Hotkey error: ${errorText(err)}`, 'err'));
  for (const [b, action, label] of [[hkPlus, 'plus', '+1'], [hkMinus, 'minus', '−1']]) {
    b.addEventListener('click', () => captureCombo(b, label, (combo) => {
      hk[action] = combo;
      pageStore.set(`gc.ov.hk.${action}`, combo);
      registerHotkeys();
    }));
  }

  // Sponsor banner
  const renderItems = () => {
    const box = q('ov-b-items');
    box.replaceChildren(...state.items.map((it, i) => {
      const name = make('input', { type: 'text', placeholder: 'name', value: it.name, 'aria-label': `Item ${i + 1} name` });
      const tag = make('input', { type: 'text', placeholder: 'tagline', value: it.tag, 'aria-label': `Item ${i + 1} tagline` });
      const accent = make('input', { type: 'color', class: 'accent', title: 'accent', value: colour(it.accent, '#a855f7'),
        'aria-label': `Item ${i + 1} accent` });
      const logo = button(null, it.logo ? 'logo ✓' : 'logo…', it.logo ? 'btn xs set' : 'btn ghost xs',
        { 'aria-label': `Item ${i + 1} logo` });
      const remove = button(null, '✕', 'btn ghost xs', { 'aria-label': `Remove item ${i + 1}` });
      name.addEventListener('input', () => { it.name = name.value; });
      tag.addEventListener('input', () => { it.tag = tag.value; });
      accent.addEventListener('input', () => { it.accent = accent.value; it.glow = accent.value; });
      logo.addEventListener('click', async () => {
        try {
          const path = await invoke('import_overlay_asset');
          if (!path) return;
          it.logo = String(path);
          renderItems();
        } catch (err) {
          setStatus(q('ov-b-status'), errorText(err), 'err');
        }
      });
      remove.addEventListener('click', () => {
        state.items.splice(i, 1);
        if (!state.items.length) state.items.push(blankBannerItem());
        renderItems();
      });
      return make('div', { class: 'banner-row' }, name, tag, accent, logo, remove);
    }));
  };
  q('ov-b-add').addEventListener('click', () => {
    state.items.push({ name: '', tag: '', accent: '#5b9dff', glow: '#8fc0ff', logo: '' });
    renderItems();
  });
  q('ov-b-logo').addEventListener('click', async () => {
    try {
      const path = await invoke('import_overlay_asset');
      if (!path) return;
      state.brandLogo = String(path);
      q('ov-b-logo').textContent = 'Logo set ✓';
    } catch (err) {
      setStatus(q('ov-b-status'), errorText(err), 'err');
    }
  });
  q('ov-b-save').addEventListener('click', () => {
    if (!loader.loaded) return;
    const look = overlayLooks.banner({ name: q('ov-b-name').value, sub: q('ov-b-sub').value, logo: state.brandLogo },
      state.items);
    saved('ov-b-status', 'banner', look, `saved — ${plural(look.items.length, 'item')}, live in OBS`, 'Banner saved');
  });

  // Goal bars
  const renderGoals = () => {
    const box = q('ov-g-rows');
    box.replaceChildren(...state.goals.map((g, i) => {
      const type = make('select', { 'aria-label': `Goal ${i + 1} type` },
        GOAL_TYPES.map(([v, label]) => make('option', { value: v, text: label })));
      type.value = GOAL_TYPES.some(([v]) => v === g.type) ? g.type : 'follow';
      const label = make('input', { type: 'text', placeholder: 'Label', value: g.label, 'aria-label': `Goal ${i + 1} label` });
      const target = make('input', { type: 'number', min: '1', value: String(g.target), 'aria-label': `Goal ${i + 1} target` });
      const start = make('input', { type: 'number', min: '0', value: String(g.start), 'aria-label': `Goal ${i + 1} start` });
      const accent = make('input', { type: 'color', class: 'accent', value: colour(g.accent, '#22d3a0'),
        'aria-label': `Goal ${i + 1} accent` });
      const remove = button(null, '✕', 'btn ghost xs', { 'aria-label': `Remove goal ${i + 1}` });
      type.addEventListener('change', () => { g.type = type.value; });
      label.addEventListener('input', () => { g.label = label.value; });
      target.addEventListener('input', () => { g.target = target.value; });
      start.addEventListener('input', () => { g.start = start.value; });
      accent.addEventListener('input', () => { g.accent = accent.value; });
      remove.addEventListener('click', () => { state.goals.splice(i, 1); renderGoals(); });
      return make('div', { class: 'goal-row' }, type, label, target, start, accent, remove);
    }));
  };
  q('ov-g-add').addEventListener('click', () => {
    state.goals.push({ type: 'subscription', label: 'Sub Goal', target: 50, start: 0, accent: '#8b5cf6' });
    renderGoals();
  });
  q('ov-g-save').addEventListener('click', () => {
    if (!loader.loaded) return;
    const goals = state.goals.map(overlayLooks.goal);
    saved('ov-g-status', 'goals', { goals }, `saved — ${plural(goals.length, 'goal')}, live in OBS`, 'Goals saved');
  });
  q('ov-g-reset').addEventListener('click', () => saved('ov-g-status', 'goals', { resetAt: Date.now() },
    'session counts reset to start values', 'Goal counts reset'));

  // Recent-event labels
  q('ov-l-save').addEventListener('click', () => {
    if (!loader.loaded) return;
    const items = LABEL_TYPES.filter(([t]) => q(`ov-l-${t}`).checked).map(([type]) => ({ type }));
    saved('ov-l-status', 'labels', { items, accent: q('ov-l-accent').value },
      `saved — ${plural(items.length, 'label')}, live in OBS`, 'Labels saved');
  });
  q('ov-l-reset').addEventListener('click', () => saved('ov-l-status', 'labels', { resetAt: Date.now() },
    'recent values cleared', 'Labels reset'));

  const loader = loadedCard(card, {
    load: () => Promise.all(['counter', 'banner', 'goals', 'labels'].map((name) => invoke('get_overlay_config', { name }))),
    apply: ([counter0, banner0, goals0, labels0]) => {
      const c = obj(counter0);
      q('ov-c-title').value = str(c.title);
      q('ov-c-stream-label').value = str(c.streamLabel);
      q('ov-c-all-label').value = str(c.allLabel);
      q('ov-c-stream-color').value = colour(c.streamColor, '#33a6ea');
      q('ov-c-total-color').value = colour(c.totalColor, '#a855f7');
      state.counterLogo = str(c.logo);
      if (state.counterLogo) q('ov-c-logo').textContent = 'Logo set ✓';
      cDisp(c);

      const b = obj(banner0);
      const brand = obj(b.brand);
      q('ov-b-name').value = str(brand.name);
      q('ov-b-sub').value = str(brand.sub);
      state.brandLogo = str(brand.logo);
      if (state.brandLogo) q('ov-b-logo').textContent = 'Logo set ✓';
      const items = Array.isArray(b.items) ? b.items.map(obj).map((it) => ({ name: str(it.name), tag: str(it.tag),
        accent: colour(it.accent, '#a855f7'), glow: colour(it.glow, colour(it.accent, '#c98bff')), logo: str(it.logo) })) : [];
      state.items = items.length ? items : [blankBannerItem()];
      renderItems();

      const goals = Array.isArray(obj(goals0).goals) ? obj(goals0).goals.map(obj) : [];
      state.goals = goals.length ? goals.map((g) => ({ type: str(g.type, 'follow'), label: str(g.label),
        target: Number.isFinite(g.target) ? g.target : 1, start: Number.isFinite(g.start) ? g.start : 0,
        accent: colour(g.accent, '#22d3a0') })) : [firstGoal()];
      renderGoals();

      const l = obj(labels0);
      overlayLooks.labelTicks(l).forEach((on, i) => { q(`ov-l-${LABEL_TYPES[i][0]}`).checked = on; });
      q('ov-l-accent').value = colour(l.accent, '#22d3a0');
    },
    saves: ['ov-c-save', 'ov-b-save', 'ov-g-save', 'ov-l-save'],
  });
  onShellEvent('counter', cDisp);

  const start = () => {
    renderItems();
    renderGoals();
    showHotkeys();
    wireOverlayUrl('ov-counter', 'counter', 'Counter');
    wireOverlayUrl('ov-banner', 'banner', 'Banner');
    wireOverlayUrl('ov-goals', 'goals', 'Goals', true);
    wireOverlayUrl('ov-labels', 'labels', 'Labels', true);
    if (hk.plus || hk.minus) registerHotkeys();
    loader.load();
    chest.start();
    document.addEventListener('gc-tab', (e) => overlaySublist.visit(e.detail));
    overlaySublist.visit(currentTab());
  };
  card.append(chest.block);
  return { card, start };
}

// The sub-list over the overlays page: a chip per card (as the page held them when first opened) shows that card
// alone; "All", and every visit to the page, shows them all again.
const overlaySublist = {
  bar: null,
  targets: [],
  build(grid) {
    if (this.bar) return;
    const cards = [...grid.querySelectorAll(':scope > .card[data-tab="overlays"]')];
    if (!cards.length) return;
    this.targets = [null, ...cards];
    this.bar = make('div', { id: 'ov-sublist', class: 'ov-sublist', role: 'toolbar', 'aria-label': 'Overlay cards' },
      this.targets.map((target) => make('button', { type: 'button', class: 'chip', 'aria-pressed': 'false',
        text: target ? (target.querySelector('h2')?.textContent || '').trim() || 'Overlay' : 'All',
        onclick: () => this.filter(grid, target) })));
    cards[0].before(this.bar);
  },
  filter(grid, target) {
    grid.classList.toggle('ov-filter', !!target);
    for (const c of this.targets.slice(1)) c.classList.toggle('ov-hide', !!target && c !== target);
    [...this.bar.children].forEach((chip, i) => chip.setAttribute('aria-pressed', String(this.targets[i] === target)));
  },
  visit(tab) {
    const grid = document.querySelector('main.grid');
    if (tab !== 'overlays' || !grid) return;
    this.build(grid);
    if (this.bar) this.filter(grid, null);
  },
};

function giveawayState() {
  return {
    open: false,
    keyword: '!enter',
    entries: new Map(),
    // A relayed entry or a chat line whose first word is the keyword adds its user once; a closed giveaway adds nobody.
    take(frame) {
      if (!this.open || !frame || typeof frame !== 'object') return false;
      let user = '';
      if (frame.t === 'giveaway' && frame.action === 'entry') user = str(frame.user);
      else if (frame.t === 'chat') {
        const first = String(frame.text ?? '').trim().split(/\s+/)[0] || '';
        if (first.toLowerCase() === this.keyword.toLowerCase()) user = str(frame.user);
      }
      const key = user.trim().toLowerCase();
      if (!key || this.entries.has(key)) return false;
      this.entries.set(key, user.trim());
      return true;
    },
  };
}

function giveawayCard() {
  const card = cardSection({ id: 'card-giveaway', tab: 'overlays', title: 'Giveaways' });
  card.append(
    make('p', { class: 'muted', text: 'Open a giveaway, viewers type the keyword in chat, then draw a winner on stream.' }),
    make('div', { class: 'three-col' },
      field('Entry keyword', input('gv-keyword', { placeholder: '!enter' })),
      field('Prize (optional)', input('gv-prize')),
      field('Accent', accentInput('gv-accent', '#22d3a0'))),
    make('div', { class: 'btn-row' }, button('gv-open', 'Open giveaway', 'btn primary'), button('gv-draw', '🎉 Draw winner', 'btn'),
      button('gv-clear', 'Clear', 'btn ghost'), make('span', { id: 'gv-count', class: 'tag', text: 'Entries: 0' })),
    statusLine('gv-status', 'Closed.'),
    overlayUrlRow('gv-ov', 'giveaway'));

  const GV = giveawayState();
  const reflect = () => {
    const b = $('gv-open');
    b.textContent = GV.open ? 'Close giveaway' : 'Open giveaway';
    b.classList.toggle('primary', !GV.open);
    $('gv-count').textContent = `Entries: ${GV.entries.size}`;
    if (GV.open) setStatus('gv-status', `open — type ${GV.keyword} in chat to enter`, 'on');
    else if (!$('gv-status').textContent.startsWith('🎉')) setStatus('gv-status', 'Closed.');
  };
  const loader = loadedCard(card, {
    load: () => invoke('get_giveaway'),
    apply: (v0) => {
      const v = v0 || {};
      GV.open = v.open === true;
      GV.keyword = str(v.keyword, '!enter').toLowerCase();
      $('gv-keyword').value = str(v.keyword, '!enter');
      $('gv-prize').value = str(v.prize);
      reflect();
    },
    saves: ['gv-open'],
  });
  card.querySelector('#gv-open').addEventListener('click', async () => {
    if (!loader.loaded) return;
    const open = !GV.open;
    const keyword = ($('gv-keyword').value.trim() || '!enter').toLowerCase();
    const prize = $('gv-prize').value.trim();
    await saveAccent('giveaway', $('gv-accent').value);
    try {
      await invoke('set_giveaway', { open, keyword, prize });
      GV.open = open;
      GV.keyword = keyword;
      if (open) GV.entries.clear();
      toast(open ? 'Giveaway open — entries collecting' : 'Giveaway closed');
      reflect();
    } catch (err) {
      setStatus('gv-status', errorText(err), 'err');
    }
  });
  card.querySelector('#gv-draw').addEventListener('click', async () => {
    if (!GV.entries.size) {
      setStatus('gv-status', 'no entries yet', 'warn');
      toast('No entries yet', 'err');
      return;
    }
    try {
      const winner = String(await invoke('giveaway_draw', { entrants: [...GV.entries.values()] }));
      GV.open = false;
      setStatus('gv-status', `🎉 winner: ${winner}`, 'on');
      toast(`Winner: ${winner}`);
      reflect();
    } catch (err) {
      setStatus('gv-status', errorText(err), 'err');
      toast(errorText(err), 'err');
    }
  });
  card.querySelector('#gv-clear').addEventListener('click', async () => {
    try {
      await invoke('giveaway_clear');
      GV.open = false;
      GV.entries.clear();
      setStatus('gv-status', 'Closed.');
      reflect();
    } catch (err) {
      setStatus('gv-status', errorText(err), 'err');
    }
  });
  const start = () => {
    reflect();
    loadAccent($('gv-accent'), 'giveaway');
    wireOverlayUrl('gv-ov', 'giveaway', 'giveaway', true);
    hubStream.subscribe((f) => { if (GV.take(f)) reflect(); });
    loader.load();
  };
  return { card, start };
}

registerCards(streamOverlaysCard, giveawayCard);
