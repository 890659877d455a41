// The chest tracker, a block of the stream overlays card: the chest-counter overlay's look and counts, its hotkeys,
// and the set-up of the assisted automatic watch: a snapshot of an OBS source, the watch area placed on it (by
// default or by dragging), start and stop, and the watch's status and live picture as the back end reports them.
// The watch itself runs in the program; this block only mirrors it.
'use strict';

const RECOMMENDED_CHEST_REGION = Object.freeze({ x: 0.34, y: 0.24, w: 0.40, h: 0.48 });
const CHEST_LIVE_FRAME_MS = 600;
const CHEST_DEFAULTS = { title: 'TREASURE RUN', subtitle: 'Pirate token hunt', accent: '#e6ae5d', accent2: '#49d5c4' };

// The rules of the block as plain functions, so their edges read (and test) apart from the page.
const chestRules = {
  clamp: (v, lo, hi) => Math.min(Math.max(v, lo), hi),
  finite: (v) => typeof v === 'number' && Number.isFinite(v),

  // The region the four percent fields describe, each field falling back to the recommended value.
  regionFromFields(left, top, width, height) {
    const read = (v, dflt) => { const n = parseFloat(String(v)); return Number.isFinite(n) ? n : dflt; };
    const l = this.clamp(read(left, 34), 0, 98);
    const t = this.clamp(read(top, 24), 0, 98);
    const w = this.clamp(read(width, 40), 2, 100 - l);
    const h = this.clamp(read(height, 48), 2, 100 - t);
    return { x: l / 100, y: t / 100, w: w / 100, h: h / 100 };
  },

  // A region kept inside the picture: never narrower or lower than 2 %, never past an edge.
  clampRegion({ x, y, w, h }) {
    const cx = this.finite(x) ? this.clamp(x, 0, 0.98) : 0;
    const cy = this.finite(y) ? this.clamp(y, 0, 0.98) : 0;
    const cw = this.finite(w) && w !== 0 ? this.clamp(w, 0.02, 1 - cx) : 0.02;
    const ch = this.finite(h) && h !== 0 ? this.clamp(h, 0.02, 1 - cy) : 0.02;
    return { x: cx, y: cy, w: cw, h: ch };
  },

  // The fields' percentages for a region.
  regionPercents(r) {
    return [Math.round(r.x * 100), Math.round(r.y * 100), Math.max(2, Math.round(r.w * 100)), Math.max(2, Math.round(r.h * 100))];
  },

  // The sensitivity field (percent) as the 0..1 the watch takes; anything but a number is the middle.
  sensitivity(text) {
    const n = parseFloat(String(text));
    return Number.isFinite(n) ? this.clamp(n, 0, 100) / 100 : 0.5;
  },

  // OBS source names may carry colour markup: the name as the streamer reads it.
  readableName(name) {
    const entities = { nbsp: ' ', amp: '&', lt: '<', gt: '>', quot: '"', '#39': "'" };
    const text = String(name ?? '').replace(/<[^>]*>/g, '')
      .replace(/&(nbsp|amp|lt|gt|quot|#39);/gi, (_, e) => entities[e.toLowerCase()])
      .replace(/\s+/g, ' ').trim().replace(/^\u{1F3AE}\s*/u, '');
    return text || 'Game Capture';
  },

  // One drag step from the region at the drag's start: "move" keeps the size, a corner moves its two edges.
  dragRegion(kind, start, point, region0) {
    if (kind === 'move') {
      return { x: this.clamp(region0.x + point.x - start.x, 0, 1 - region0.w),
        y: this.clamp(region0.y + point.y - start.y, 0, 1 - region0.h), w: region0.w, h: region0.h };
    }
    let left = region0.x;
    let top = region0.y;
    let right = region0.x + region0.w;
    let bottom = region0.y + region0.h;
    if (kind.includes('w')) left = this.clamp(point.x, 0, right - 0.02);
    if (kind.includes('e')) right = this.clamp(point.x, left + 0.02, 1);
    if (kind.includes('n')) top = this.clamp(point.y, 0, bottom - 0.02);
    if (kind.includes('s')) bottom = this.clamp(point.y, top + 0.02, 1);
    return { x: left, y: top, w: right - left, h: bottom - top };
  },

  pill(status) {
    if (status.active === true) return ['watching', 'active'];
    if (status.error) return ['needs attention', 'error'];
    return ['off', ''];
  },

  detail(status) {
    const active = status.active === true;
    let text = str(status.message, active ? 'watching locally' : 'manual controls remain available');
    if (active && this.finite(status.score)) text += ` · cue ${Math.round(status.score * 100)}%`;
    if (this.finite(status.detections) && status.detections !== 0) text += ` · ${status.detections} counted`;
    return text;
  },

  clockTime(ms) {
    const d = new Date(ms);
    const two = (n) => String(n).padStart(2, '0');
    return `${d.getHours()}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
  },
};

function chestTrackerBlock() {
  const hkPlus = button('ov-chest-hk-plus', '+1: not set', 'btn sm');
  const hkMinus = button('ov-chest-hk-minus', '-1: not set', 'btn sm');
  const pct = (id, label, value) => field(label, numberInput(id, { min: 0, max: 100, value }));
  const handle = (corner) => make('span', { class: `chest-handle ${corner}`, 'data-corner': corner, 'aria-hidden': 'true' });
  const block = make('div', { id: 'chest-tracker', class: 'chest-tracker' },
    make('h3', { class: 'subhead', text: 'Chest tracker' }),
    overlayUrlRow('ov-chest', 'chest tracker'),
    make('div', { class: 'btn-row counter-row' },
      make('span', { id: 'ov-chest-counts', class: 'chest-counts', text: 'this game 0 · total 0' }),
      button('ov-chest-plus', '+1 chest', 'btn sm'),
      button('ov-chest-minus', '-1 chest', 'btn sm'),
      button('ov-chest-reset-stream', 'reset run', 'btn ghost sm'),
      button('ov-chest-reset-all', 'reset all', 'btn ghost sm'),
      hkPlus, hkMinus),
    make('div', { class: 'three-col' },
      field('Title', input('ov-chest-title', { placeholder: CHEST_DEFAULTS.title })),
      field('Subtitle', input('ov-chest-subtitle', { placeholder: CHEST_DEFAULTS.subtitle })),
      field('Brass accent', accentInput('ov-chest-accent', CHEST_DEFAULTS.accent)),
      field('Sea-glass accent', accentInput('ov-chest-accent2', CHEST_DEFAULTS.accent2))),
    make('div', { class: 'btn-row' }, button('ov-chest-save', 'Save look', 'btn primary sm'), statusLine('ov-chest-status')),

    make('h4', { class: 'chest-auto-title', text: 'Automatic chest watch' }),
    make('p', { class: 'muted chest-note', text: 'Reads only the OBS source\'s picture, here on this machine: no game memory, no input.' }),
    make('div', { class: 'three-col chest-source-row' },
      field('OBS source', input('ov-chest-source', { placeholder: 'Game Capture' })),
      field('Sensitivity %', numberInput('ov-chest-sensitivity', { min: 0, max: 100, value: 50 }))),
    make('div', { class: 'btn-row' },
      button('ov-chest-load', 'Load current OBS frame', 'btn sm'),
      button('ov-chest-auto-area', 'Use automatic chest area', 'btn ghost sm'),
      button('ov-chest-start', 'Start automatic watch', 'btn primary sm'),
      button('ov-chest-stop', 'Stop watch', 'btn sm', { disabled: true }),
      make('span', { id: 'ov-chest-pill', class: 'chest-pill', role: 'status', text: 'off' })),
    make('div', { id: 'ov-chest-detail', class: 'status chest-detail', 'aria-live': 'polite', text: 'manual controls remain available' }),
    make('div', { id: 'ov-chest-picker', class: 'chest-picker' },
      make('img', { id: 'ov-chest-frame', class: 'chest-frame', alt: 'OBS frame of the watched source', hidden: true }),
      make('p', { id: 'ov-chest-empty', class: 'chest-empty', text: 'Your OBS frame will appear here.' }),
      make('div', { id: 'ov-chest-box', class: 'chest-box', hidden: true },
        handle('nw'), handle('ne'), handle('sw'), handle('se'),
        make('span', { class: 'chest-box-label', text: 'WATCH AREA' })),
      make('span', { id: 'ov-chest-badge', class: 'chest-badge', hidden: true })),
    make('div', { class: 'num-grid chest-region' },
      pct('ov-chest-x', 'Left %', 34), pct('ov-chest-y', 'Top %', 24), pct('ov-chest-w', 'Width %', 40),
      pct('ov-chest-h', 'Height %', 48)),
    statusLine('ov-chest-picker-status'));

  const q = (id) => block.querySelector(`#${id}`);
  const state = {
    pickerSource: '', pickerLoaded: false, watcherActive: false, pickerRegionCustomized: false,
    region: { ...RECOMMENDED_CHEST_REGION }, drag: null, liveTimer: null, frameInFlight: false, busy: false,
    pickerLastCapturedAt: 0, lookLoaded: false,
  };
  const pickerStatus = (text, style = '') => setStatus(q('ov-chest-picker-status'), text, style);

  // Counts
  const showCounts = (rec) => {
    if (!rec || typeof rec !== 'object') return;
    q('ov-chest-counts').textContent = `this game ${count(rec.stream, 0)} · total ${count(rec.alltime, 0)}`;
  };
  const chestAct = (cmd, args) => invoke(cmd, args).then(showCounts,
    (err) => setStatus(q('ov-chest-status'), errorText(err), 'err'));
  q('ov-chest-plus').addEventListener('click', () => chestAct('chest_bump', { delta: 1 }));
  q('ov-chest-minus').addEventListener('click', () => chestAct('chest_bump', { delta: -1 }));
  q('ov-chest-reset-stream').addEventListener('click', () => chestAct('chest_reset', { scope: 'stream' }));
  q('ov-chest-reset-all').addEventListener('click', () => chestAct('chest_reset', { scope: 'all' }));

  // Look: a partial save, never the counts.
  const look = () => ({ title: q('ov-chest-title').value, subtitle: q('ov-chest-subtitle').value,
    accent: q('ov-chest-accent').value, accent2: q('ov-chest-accent2').value });
  const pushLook = () => invoke('set_overlay_config', { name: 'chest-counter', config: look() });
  const livePush = () => pushLook().then(() => setStatus(q('ov-chest-status'), 'live in OBS ✓', 'on'),
    (err) => setStatus(q('ov-chest-status'), errorText(err), 'err'));
  let typing = null;
  for (const id of ['ov-chest-title', 'ov-chest-subtitle']) {
    q(id).addEventListener('input', () => {
      clearTimeout(typing);
      typing = setTimeout(() => { if (state.lookLoaded) livePush(); }, 300);
    });
  }
  for (const id of ['ov-chest-accent', 'ov-chest-accent2']) q(id).addEventListener('change', () => { if (state.lookLoaded) livePush(); });
  q('ov-chest-save').addEventListener('click', () => {
    if (!state.lookLoaded) return;
    pushLook().then(() => { setStatus(q('ov-chest-status'), 'saved - live in OBS', 'on'); toast('Chest tracker look saved'); },
      (err) => setStatus(q('ov-chest-status'), errorText(err), 'err'));
  });
  const loadLook = () => invoke('get_overlay_config', { name: 'chest-counter' }).then((cfg0) => {
    const cfg = cfg0 && typeof cfg0 === 'object' && !Array.isArray(cfg0) ? cfg0 : {};
    const hex = (v, dflt) => (typeof v === 'string' && /^#[0-9a-f]{6}$/i.test(v) ? v : dflt);
    q('ov-chest-title').value = str(cfg.title, CHEST_DEFAULTS.title);
    q('ov-chest-subtitle').value = str(cfg.subtitle, CHEST_DEFAULTS.subtitle);
    q('ov-chest-accent').value = hex(cfg.accent, CHEST_DEFAULTS.accent);
    q('ov-chest-accent2').value = hex(cfg.accent2, CHEST_DEFAULTS.accent2);
    showCounts(cfg);
    state.lookLoaded = true;
    q('ov-chest-save').disabled = false;
    setStatus(q('ov-chest-status'), '');
  }, (err) => {
    state.lookLoaded = false;
    q('ov-chest-save').disabled = true;
    setStatus(q('ov-chest-status'), `not loaded: ${errorText(err)}`, 'err');
    const retry = button('ov-chest-retry', 'Retry', 'btn xs');
    retry.addEventListener('click', () => { retry.remove(); loadLook(); });
    q('ov-chest-status').after(retry);
  });
  q('ov-chest-save').disabled = true;

  // Hotkeys, kept in page storage and registered again at every start.
  const hk = { plus: pageStore.get('gc.ov.chest.hk.plus') || '', minus: pageStore.get('gc.ov.chest.hk.minus') || '' };
  const showHotkeys = () => {
    hkPlus.textContent = `+1: ${prettyHotkey(hk.plus)}`;
    hkMinus.textContent = `-1: ${prettyHotkey(hk.minus)}`;
  };
  const registerHotkeys = () => invoke('set_chest_hotkey', { plus: hk.plus || null, minus: hk.minus || null })
    .then(() => toast('Chest tracker hotkeys active'), (err) => toast(`Chest hotkey error: ${errorText(err)}`, 'err'));
  for (const [b, action, label] of [[hkPlus, 'plus', '+1'], [hkMinus, 'minus', '-1']]) {
    b.addEventListener('click', () => captureCombo(b, label, (combo) => {
      hk[action] = combo;
      pageStore.set(`gc.ov.chest.hk.${action}`, combo);
      registerHotkeys();
    }));
  }

  // The watch area: exact fractions in `state.region`, whole percentages in the fields.
  const drawBox = () => {
    const box = q('ov-chest-box');
    const r = state.region;
    box.style.left = `${r.x * 100}%`;
    box.style.top = `${r.y * 100}%`;
    box.style.width = `${r.w * 100}%`;
    box.style.height = `${r.h * 100}%`;
  };
  const setPickerRegion = (r) => {
    state.region = chestRules.clampRegion(r);
    chestRules.regionPercents(state.region).forEach((v, i) => { q(['ov-chest-x', 'ov-chest-y', 'ov-chest-w', 'ov-chest-h'][i]).value = String(v); });
    drawBox();
  };
  const fieldRegion = () => chestRules.regionFromFields(q('ov-chest-x').value, q('ov-chest-y').value,
    q('ov-chest-w').value, q('ov-chest-h').value);
  for (const id of ['ov-chest-x', 'ov-chest-y', 'ov-chest-w', 'ov-chest-h']) {
    q(id).addEventListener('input', () => {
      state.pickerRegionCustomized = true;
      state.region = fieldRegion();
      drawBox();
    });
  }
  q('ov-chest-auto-area').addEventListener('click', () => {
    state.pickerRegionCustomized = false;
    setPickerRegion(RECOMMENDED_CHEST_REGION);
    pickerStatus(state.pickerLoaded ? 'Automatic chest-opening area restored. Fine-tuning remains available below.'
      : 'Automatic chest-opening area selected. Load a frame to preview it.');
  });

  // Dragging the box or one of its corners.
  const picker = q('ov-chest-picker');
  const pointAt = (e) => {
    const rect = picker.getBoundingClientRect();
    return { x: chestRules.clamp((e.clientX - rect.left) / Math.max(rect.width, 1), 0, 1),
      y: chestRules.clamp((e.clientY - rect.top) / Math.max(rect.height, 1), 0, 1) };
  };
  const boxEl = q('ov-chest-box');
  boxEl.addEventListener('pointerdown', (e) => {
    const corner = e.target instanceof Element ? e.target.getAttribute('data-corner') : null;
    const kind = corner || 'move';
    state.pickerRegionCustomized = true;
    state.drag = { kind, pointer: e.pointerId, start: pointAt(e), region0: { ...state.region } };
    try { boxEl.setPointerCapture(e.pointerId); } catch (_) { /* the pointer went already */ }
    e.preventDefault();
    pickerStatus(kind === 'move' ? 'Move the watch area, then release.' : 'Resize the watch area, then release.');
  });
  boxEl.addEventListener('pointermove', (e) => {
    const drag = state.drag;
    if (!drag || drag.pointer !== e.pointerId) return;
    setPickerRegion(chestRules.dragRegion(drag.kind, drag.start, pointAt(e), drag.region0));
  });
  const endDrag = (e) => {
    if (!state.drag || state.drag.pointer !== e.pointerId) return;
    state.drag = null;
    pickerStatus('Watch area ready. Start automatic watch when OBS is showing the game.');
  };
  boxEl.addEventListener('pointerup', endDrag);
  boxEl.addEventListener('pointercancel', endDrag);

  // The picture: a snapshot, or while watching the latest frame the watch took.
  const showImage = (data) => {
    if (typeof data !== 'string' || !data.startsWith('data:image/')) return false;
    q('ov-chest-frame').setAttribute('src', data);
    q('ov-chest-frame').hidden = false;
    q('ov-chest-empty').hidden = true;
    boxEl.hidden = false;
    return true;
  };
  const showBadge = () => {
    const badge = q('ov-chest-badge');
    badge.hidden = !state.pickerLoaded;
    badge.textContent = state.watcherActive ? 'LIVE OBS · ~0.6s' : 'SETUP SNAPSHOT';
    badge.classList.toggle('active', state.watcherActive);
  };
  const unload = () => {
    state.pickerLoaded = false;
    state.pickerSource = '';
    stopLive();
    q('ov-chest-frame').hidden = true;
    q('ov-chest-frame').removeAttribute('src');
    q('ov-chest-empty').hidden = false;
    boxEl.hidden = true;
    showBadge();
  };

  const liveTick = () => {
    if (state.frameInFlight) return;  // one request at a time; a slow answer skips ticks
    state.frameInFlight = true;
    boundedInvoke('chest_auto_frame').then((frame) => {
      if (!state.pickerLoaded || !state.watcherActive || !frame || typeof frame !== 'object') return;
      if (!chestRules.finite(frame.capturedAt) || frame.capturedAt <= state.pickerLastCapturedAt) return;
      if (!showImage(frame.imageData)) return;
      state.pickerLastCapturedAt = frame.capturedAt;
      pickerStatus(`Live OBS preview · last sample ${chestRules.clockTime(frame.capturedAt)}. Watching the chest-opening area.`);
    }, () => { /* the watch reports OBS trouble in its own status */ }).finally(() => { state.frameInFlight = false; });
  };
  const startLive = () => {
    if (state.liveTimer || !state.pickerLoaded || !state.watcherActive) return;
    state.liveTimer = setInterval(liveTick, CHEST_LIVE_FRAME_MS);
    liveTick();
  };
  function stopLive() {
    clearInterval(state.liveTimer);
    state.liveTimer = null;
  }

  const loadFrame = async (quiet = false) => {
    const source = q('ov-chest-source').value.trim();
    const load = q('ov-chest-load');
    load.disabled = true;
    state.busy = true;
    pickerStatus('Requesting a live frame from OBS...');
    try {
      const frame = await invoke('chest_auto_preview', { source });
      if (!showImage(frame && frame.imageData)) throw new Error('OBS returned no picture');
      state.pickerSource = chestRules.readableName(str(frame.source, source));
      q('ov-chest-source').value = state.pickerSource;
      state.pickerLoaded = true;
      state.pickerLastCapturedAt = 0;
      if (!state.pickerRegionCustomized) setPickerRegion(RECOMMENDED_CHEST_REGION);
      else drawBox();
      showBadge();
      pickerStatus(state.watcherActive ? 'Live OBS preview starting. The chest-opening area is selected automatically.'
        : 'Setup snapshot loaded. The chest-opening area was selected automatically.', 'on');
      startLive();
      if (!quiet) toast('OBS frame loaded - chest-opening area selected automatically');
    } catch (err) {
      unload();
      pickerStatus(`Could not load an OBS frame: ${errorText(err)}`, 'err');
      if (!quiet) toast(`Chest picker error: ${errorText(err)}`, 'err');
      throw err;
    } finally {
      load.disabled = false;
      state.busy = false;
    }
  };
  q('ov-chest-load').addEventListener('click', () => loadFrame().catch(() => {}));
  q('ov-chest-source').addEventListener('input', () => {
    if (!state.pickerLoaded || q('ov-chest-source').value.trim() === state.pickerSource) return;
    unload();
    state.pickerRegionCustomized = false;
    pickerStatus('Source changed - load a new OBS frame before starting the watch.', 'warn');
  });

  // The watch's status, as the back end reports it.
  const syncStatus = (status0) => {
    const status = status0 && typeof status0 === 'object' ? status0 : {};
    const [text, cls] = chestRules.pill(status);
    const pill = q('ov-chest-pill');
    pill.textContent = text;
    pill.classList.remove('active', 'error');
    if (cls) pill.classList.add(cls);
    state.watcherActive = status.active === true;
    q('ov-chest-start').disabled = state.watcherActive;
    q('ov-chest-stop').disabled = !state.watcherActive;
    setStatus(q('ov-chest-detail'), chestRules.detail(status), status.error && !state.watcherActive ? 'err' : '');
    showBadge();
    if (state.watcherActive) {
      startLive();
    } else {
      stopLive();
      if (state.pickerLoaded) {
        pickerStatus('Setup snapshot. The automatic chest-opening area is selected; start the watch to keep this preview live.');
      }
    }
  };
  // The back end sends every change of the status as an event too, and events can overtake a command's answer: an
  // answer is shown only when no status event arrived while the command ran, so it never puts back an older state.
  let statusEvents = 0;
  const answered = () => {
    const seen = statusEvents;
    return (status) => { if (statusEvents === seen) syncStatus(status); };
  };
  q('ov-chest-start').addEventListener('click', async () => {
    if (!state.pickerLoaded || q('ov-chest-source').value.trim() !== state.pickerSource) {
      try { await loadFrame(true); } catch (_) { return; }
    }
    try {
      const show = answered();
      show(await invoke('chest_auto_start', { source: q('ov-chest-source').value, region: fieldRegion(),
        sensitivity: chestRules.sensitivity(q('ov-chest-sensitivity').value) }));
      toast('Automatic chest watch started locally');
    } catch (err) {
      syncStatus({ active: false, error: errorText(err), message: 'Automatic watch could not start.' });
      toast(`Chest auto-watch error: ${errorText(err)}`, 'err');
    }
  });
  q('ov-chest-stop').addEventListener('click', () => {
    const show = answered();
    return invoke('chest_auto_stop').then((status) => {
      show(status);
      toast('Automatic chest watch stopped');
    }, (err) => toast(`Chest auto-watch error: ${errorText(err)}`, 'err'));
  });

  onShellEvent('chest-auto-status', (status) => {
    statusEvents += 1;
    syncStatus(status);
  });
  onShellEvent('chest-counter', showCounts);
  onShellEvent('chest-auto-event', (e) => {
    if (e.config && typeof e.config === 'object') showCounts(e.config);
    setStatus(q('ov-chest-status'), str(e.message, 'automatic chest count updated — live in OBS'), 'on');
  });

  const start = () => {
    setPickerRegion(RECOMMENDED_CHEST_REGION);
    showHotkeys();
    wireOverlayUrl('ov-chest', 'chest-counter', 'Chest tracker', true);
    if (hk.plus || hk.minus) registerHotkeys();
    loadLook();
    invoke('chest_auto_status').then(answered(), () => {});
  };
  return { block, start };
}
