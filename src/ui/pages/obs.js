// Getting overlays into OBS: the one-click set-up of the setup page's "Add to OBS" card (a checklist of overlays made
// into browser sources of the current scene, an inline connect box, two read-only checks of the scene's browser
// sources and of the audio inputs), an "↗ OBS" button on every overlay address row, and an in-app preview under each.
'use strict';

// file, label, description, ticked in the Essentials pick.
const OBS_OVERLAYS = [
  ['overlay.html', 'Alerts', 'follows, subs, cheers, raids, tips', true],
  ['chat.html', 'Chat', 'every platform in one box', true],
  ['goals.html', 'Goal bars', 'follower / sub / bits / tip goals', true],
  ['labels.html', 'Recent events', 'latest follower, sub, top gifter', false],
  ['scene.html', 'Scene screens', 'Starting Soon / BRB / Ending / Waiting for Next Game', false],
  ['tourney.html', 'Tournament tracker', 'selected event window, points, and qualifying cutoff', false],
  ['standings.html', 'Tournament standings', 'public top players and rank movement', false],
  ['subathon.html', 'Subathon timer', 'clock that extends on subs/bits/tips', false],
  ['chest-counter.html', 'Chest tracker', 'manual or assisted automatic chest count', false],
  ['counter.html', 'Counter', 'deaths / wins / any tally', false],
  ['banner.html', 'Sponsor banner', 'rotating sponsor logos', false],
  ['sounds.html', 'Sound alerts', 'channel-point + chat sound redeems', false],
  ['songs.html', 'Song requests', 'viewer YouTube queue', false],
  ['nowplaying.html', 'Now playing', 'your Spotify track', false],
  ['uptime.html', 'Uptime', "how long you've been live", false],
  ['leaderboard.html', 'Leaderboard', 'top points earners', false],
  ['giveaway.html', 'Giveaway', 'entries + winner reveal', false],
  ['drops.html', 'Point drops', 'timed chat grabs', false],
  ['prediction.html', 'Predictions', 'chat bets on outcomes', false],
  ['poll.html', 'Polls', 'quick chat-voted polls', false],
  ['social.html', 'Social bar', 'your handles', false],
  ['cam.html', 'Webcam frame', 'a frame around your cam', false],
  ['highlight.html', 'Highlight', 'highlight a chat message', false],
  ['panel.html', 'Settings panel', 'on-screen sens/gear from !commands', false],
].map(([file, label, desc, ess]) => ({ file, label, desc, ess }));

const OVERLAY_PAGE = /\/overlay\/([a-z0-9_-]+)\.html/i;
const sCount = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

function obsCanvasSize() {
  const el = $('obs-canvas');
  return el && el.value === 'portrait'
    ? { width: 1080, height: 1920, label: 'portrait 1080 × 1920' }
    : { width: 1920, height: 1080, label: 'landscape 1920 × 1080' };
}

// The OBS control card's fields, when that card is on the page.
function obsControlValue(key) {
  const el = $(`obs-${key}`);
  return el ? String(el.value).trim() : '';
}

// ---- Reading the checks' answers ----------------------------------------------------------------------------------

// An address of the local hub: http on port 4747, host 127.0.0.1, localhost or a per-source gc-<hex>.localhost,
// path under /overlay/.
function isOwnOverlayUrl(text) {
  let u;
  try { u = new URL(String(text), HUB); } catch (_) { return false; }
  return u.protocol === 'http:' && u.port === '4747' && u.pathname.startsWith('/overlay/') &&
    (u.hostname === '127.0.0.1' || u.hostname === 'localhost' || /^gc-[0-9a-f]+\.localhost$/i.test(u.hostname));
}

function urlPath(text) {
  try { const u = new URL(String(text)); return u.pathname + u.search; } catch (_) { return String(text); }
}

// Rows of the source-health report: { kind: ok|warn|bad|info, name, label, detail }.
function classifySources(report) {
  const sources = Array.isArray(report && report.sources) ? report.sources : [];
  const ownPaths = sources.filter((s) => s && s.url && isOwnOverlayUrl(s.url)).map((s) => urlPath(s.url));
  return sources.map((s0) => {
    const s = s0 || {};
    const name = str(s.name, 'Unnamed browser source');
    const url = typeof s.url === 'string' ? s.url : '';
    const own = url !== '' && isOwnOverlayUrl(url);
    const ours = /^glowcast\b/i.test(name) || own;
    const path = url ? urlPath(url) : '';
    const row = (kind, label, detail) => ({ kind, name, label, detail });
    if (!url) return row(ours ? 'bad' : 'info', 'Missing URL', str(s.error, 'OBS returned no browser URL'));
    if (ours && !own) return row('bad', 'Wrong URL', 'expected the local glowcast hub');
    if (ours && s.enabled === false) return row('bad', 'Disabled', 'scene item is hidden in OBS');
    if (own && ownPaths.filter((p) => p === path).length > 1) {
      return row('warn', 'Duplicate overlay', `${path} appears more than once in this scene`);
    }
    if (!ours) return row('info', 'Other browser source', path || 'review only — not managed by glowcast');
    return row('ok', 'Ready', path || 'browser source');
  });
}

function classifyAudio(report, mic) {
  const inputs = Array.isArray(report && report.inputs) ? report.inputs.map((i) => i || {}) : [];
  const rows = inputs.map((i) => {
    const name = str(i.name, 'Unnamed input');
    const detail = typeof i.volumeDb === 'number' ? `volume ${i.volumeDb.toFixed(1)} dB` : 'mute/volume values readable';
    if (i.muted === true) return { kind: 'bad', name, label: 'Muted', detail: 'input is muted in OBS' };
    if ((typeof i.volumeDb === 'number' && i.volumeDb <= -60) || (typeof i.volumeMul === 'number' && i.volumeMul <= 0.001)) {
      return { kind: 'warn', name, label: 'Very low volume', detail };
    }
    return { kind: 'ok', name, label: 'Readable', detail };
  });
  const found = !mic || inputs.some((i) => typeof i.name === 'string' && i.name.toLowerCase() === mic.toLowerCase());
  if (!found) rows.unshift({ kind: 'bad', name: mic, label: 'Configured mic not found',
    detail: 'check the OBS input name in the control card' });
  return rows;
}

const KIND_MARK = { ok: '✓', warn: '!', bad: '×', info: 'i' };

function overallKind(rows) {
  for (const k of ['bad', 'warn', 'ok']) if (rows.some((r) => r.kind === k)) return k;
  return 'info';
}

function healthRows(panel, rows, summary, empty) {
  const kind = overallKind(rows);
  panel.replaceChildren(
    make('div', { class: 'health-summary' }, make('span', { class: `health-chip ${kind}`, text: summary.chip[kind] }),
      summary.counts.map((t) => make('span', { class: 'muted', text: t }))),
    rows.length
      ? make('ul', { class: 'health-rows' }, rows.map((r) => make('li', { class: `health-row ${r.kind}` },
        make('span', { class: 'mark', 'aria-hidden': 'true', text: KIND_MARK[r.kind] }),
        make('span', { class: 'what' }, make('b', { text: `${r.name} · ${r.label}` }), make('small', { text: r.detail })))))
      : make('ul', { class: 'health-rows' }, make('li', { class: 'health-row info' },
        make('span', { class: 'mark', 'aria-hidden': 'true', text: 'i' }),
        make('span', { class: 'what' }, make('b', { text: empty[0] }), make('small', { text: empty[1] })))));
  panel.hidden = false;
}

// ---- The one-click set-up -----------------------------------------------------------------------------------------

function obsQuickSetupBlock() {
  const checklist = make('div', { class: 'obs-checklist', role: 'group', 'aria-label': 'Overlays to add' },
    OBS_OVERLAYS.map((o, i) => make('label', { class: 'obs-pick' },
      make('input', { type: 'checkbox', id: `obs-pick-${i}`, checked: o.ess }),
      make('span', {}, make('b', { text: o.label }), make('small', { text: o.desc })))));
  const canvas = make('select', { id: 'obs-canvas' },
    make('option', { value: 'landscape', text: 'Landscape · 1920 × 1080' }),
    make('option', { value: 'portrait', text: 'Portrait · 1080 × 1920' }));
  return make('div', { id: 'obs-quick', class: 'obs-quick' },
    make('h3', { class: 'subhead' }, icon('bolt'), ' Set up OBS for me'),
    make('p', { class: 'muted', text: 'Tick the overlays you want: each becomes a browser source in your current OBS scene, '
      + 'named and sized for your canvas. Running it again updates them instead of adding copies.' }),
    make('div', { id: 'obs-quick-state', class: 'status', role: 'status', 'aria-live': 'polite', text: 'checking OBS…' }),
    make('div', { id: 'obs-connect-box', class: 'obs-connect' },
      field('OBS WebSocket password', make('input', { id: 'obs-quick-pass', type: 'password', autocomplete: 'off',
        placeholder: 'WebSocket password' }), 'OBS: Tools → WebSocket Server Settings → Show Connect Info'),
      make('div', { class: 'btn-row' }, button('obs-quick-connect', 'Connect OBS', 'btn sm'),
        statusLine('obs-quick-connect-st'))),
    make('div', { class: 'btn-row' }, make('span', { class: 'muted', text: 'Pick:' }),
      button('obs-pick-ess', 'Essentials', 'btn ghost xs'), button('obs-pick-all', 'All', 'btn ghost xs'),
      button('obs-pick-none', 'None', 'btn ghost xs'), field('New source canvas', canvas)),
    checklist,
    make('div', { class: 'btn-row' }, button('obs-add-selected', 'Add selected to OBS', 'btn primary'),
      statusLine('obs-add-status')),
    make('div', { class: 'btn-row' }, button('obs-check-sources', 'Check current OBS scene', 'btn sm'),
      button('obs-check-audio', 'Check OBS audio inputs', 'btn sm')),
    statusLine('obs-health-status'),
    make('div', { id: 'obs-source-health', class: 'health-panel', hidden: true }),
    statusLine('obs-audio-status'),
    make('div', { id: 'obs-audio-health', class: 'health-panel', hidden: true }));
}

function initObsQuickSetup(card) {
  card.append(obsQuickSetupBlock());
  const q = (id) => card.querySelector(`#${id}`);
  const starting = ensureObsRunning();
  const canvas = q('obs-canvas');
  const storedCanvas = pageStore.get('gc.obs.canvas');
  if (storedCanvas === 'landscape' || storedCanvas === 'portrait') canvas.value = storedCanvas;
  canvas.addEventListener('change', () => pageStore.set('gc.obs.canvas', canvas.value));
  invoke('get_obs_config').then((cfg) => {
    if (cfg && cfg.password_set === true && !q('obs-quick-pass').value) {
      q('obs-quick-pass').placeholder = 'saved password kept — type to replace';
    }
  }).catch(() => {});

  const state = q('obs-quick-state');
  const refreshStatus = async () => {
    let connected = await invoke('obs_status').then((v) => v === true, () => false);
    if (!connected) connected = await invoke('obs_autoconnect').then((v) => v === true, () => false);
    setStatus(state, connected ? '● OBS connected — ready' : '○ OBS not connected — enable WebSocket below',
      connected ? 'on' : 'warn');
    q('obs-connect-box').hidden = connected;
    return connected;
  };
  starting.then(async (report) => {
    const connected = await refreshStatus();
    if (!connected && report && report.error) setStatus(state, `○ ${report.error}`, 'warn');
  });
  document.addEventListener('gc-tab', (e) => { if (e.detail === 'setup') refreshStatus(); });

  q('obs-quick-connect').addEventListener('click', async () => {
    const st = q('obs-quick-connect-st');
    setStatus(st, 'connecting…');
    const password = q('obs-quick-pass').value;
    const port = parseInt(obsControlValue('port'), 10);
    try {
      await invoke('obs_connect', { host: obsControlValue('host') || '127.0.0.1',
        port: Number.isFinite(port) && port > 0 ? port : 4455, password });
      const control = $('obs-password');
      if (control) control.value = password;
      setStatus(st, 'connected ✓', 'on');
      toast('Connected to OBS');
      refreshStatus();
    } catch (err) {
      setStatus(st, errorText(err), 'err');
      toast(errorText(err), 'err');
    }
  });

  const picks = OBS_OVERLAYS.map((_, i) => q(`obs-pick-${i}`));
  q('obs-pick-ess').addEventListener('click', () => picks.forEach((b, i) => { b.checked = OBS_OVERLAYS[i].ess; }));
  q('obs-pick-all').addEventListener('click', () => picks.forEach((b) => { b.checked = true; }));
  q('obs-pick-none').addEventListener('click', () => picks.forEach((b) => { b.checked = false; }));

  const add = q('obs-add-selected');
  add.addEventListener('click', async () => {
    const status = q('obs-add-status');
    if (!(await refreshStatus())) {
      toast('Connect OBS first — use the Connect OBS box above', 'err');
      q('obs-quick-pass').focus();
      return;
    }
    const chosen = OBS_OVERLAYS.filter((_, i) => picks[i].checked);
    if (!chosen.length) {
      toast('Tick at least one overlay', 'err');
      return;
    }
    add.disabled = true;
    const size = obsCanvasSize();
    let ok = 0;
    let failed = 0;
    for (const o of chosen) {
      setStatus(status, `adding ${o.label}…`);
      try {
        await invoke('obs_add_source', { name: `glowcast · ${o.label}`, url: `${HUB}/overlay/${o.file}`,
          width: size.width, height: size.height });
        ok += 1;
      } catch (_) {
        failed += 1;
      }
    }
    setStatus(status, `Added ${sCount(ok, 'source')} to OBS · ${size.label}${failed ? ` · ${failed} failed` : ''} ✓`,
      failed ? 'warn' : 'on');
    toast(`Added ${sCount(ok, 'overlay')} to OBS`);
    add.disabled = false;
  });

  const checkSources = q('obs-check-sources');
  checkSources.addEventListener('click', async () => {
    const status = q('obs-health-status');
    checkSources.disabled = true;
    setStatus(status, 'reading the current OBS scene…');
    try {
      const report = (await invoke('obs_browser_source_health')) || {};
      const scene = str(report.scene, 'current scene');
      const rows = classifySources(report);
      const n = (k) => rows.filter((r) => r.kind === k).length;
      const managed = rows.filter((r) => r.kind !== 'info').length;
      const counts = [managed ? `${managed} Glowcast` : 'no Glowcast sources', sCount(n('bad'), 'problem'),
        sCount(n('warn'), 'duplicate')];
      if (n('info')) counts.push(sCount(n('info'), 'other browser source'));
      healthRows(q('obs-source-health'), rows, { counts, chip: { bad: 'needs attention', warn: 'review recommended',
        ok: 'looks healthy', info: 'nothing managed yet' } },
      [`No Browser Sources in “${scene}”`, 'Use the checklist above to add an overlay.']);
      setStatus(status, `checked “${scene}” · read-only`, 'on');
    } catch (err) {
      setStatus(status, `couldn't check OBS: ${errorText(err)}`, 'warn');
    } finally {
      checkSources.disabled = false;
    }
  });

  const checkAudio = q('obs-check-audio');
  checkAudio.addEventListener('click', async () => {
    const status = q('obs-audio-status');
    checkAudio.disabled = true;
    setStatus(status, 'reading OBS audio inputs…');
    try {
      const report = (await invoke('obs_audio_health')) || {};
      const rows = classifyAudio(report, obsControlValue('mic'));
      const readable = Array.isArray(report.inputs) ? report.inputs.length : 0;
      const skipped = Number.isInteger(report.unreadableInputs) ? report.unreadableInputs : 0;
      const counts = [sCount(readable, 'readable input'), sCount(rows.filter((r) => r.kind === 'bad').length, 'problem')];
      if (skipped > 0) counts.push(sCount(skipped, 'non-audio input') + ' skipped');
      healthRows(q('obs-audio-health'), rows, { counts, chip: { bad: 'needs attention', warn: 'review recommended',
        ok: 'readable', info: 'no audio inputs found' } },
      ['No readable OBS audio inputs', 'Add or check an audio input in OBS, then run this check again.']);
      setStatus(status, `checked ${sCount(readable, 'readable audio input')} · read-only`, 'on');
    } catch (err) {
      setStatus(status, `couldn't check OBS audio: ${errorText(err)}`, 'warn');
    } finally {
      checkAudio.disabled = false;
    }
  });
}

// ---- "↗ OBS" on every overlay address row -------------------------------------------------------------------------

function initObsAddButtons(root) {
  for (const code of root.querySelectorAll('code[id$="-url"]')) {
    const row = code.closest('.url-row');
    if (!row || row.querySelector('.obs-add')) continue;
    const b = button(null, '↗ OBS', 'btn ghost sm obs-add', { title: 'Add this overlay to OBS as a browser source' });
    b.addEventListener('click', async () => {
      b.disabled = true;
      try {
        const url = code.textContent.trim();
        const m = OVERLAY_PAGE.exec(url);
        if (!m) throw new Error('This overlay URL is not ready yet');
        const page = m[1].toLowerCase();
        const key = page === 'overlay' ? 'alerts' : page;
        const size = obsCanvasSize();
        const answer = await invoke('obs_add_source', { name: `glowcast · ${key}`, url, width: size.width,
          height: size.height });
        toast(`${key} → ${answer} · ${size.label}`);
      } catch (err) {
        toast(errorText(err), 'err');
      } finally {
        b.disabled = false;
      }
    });
    row.append(b);
  }
}

// ---- In-app previews ----------------------------------------------------------------------------------------------

// The overlay's own 1920 x 1080 page, scaled into the box; `demo` gives data-driven overlays sample content.
function previewAddress(text) {
  const u = new URL(text);
  u.searchParams.set('demo', '1');
  if (u.pathname.endsWith('/overlay.html')) u.searchParams.set('preview', '1');
  return u.href;
}

function initThumbnails(root) {
  for (const code of root.querySelectorAll('code[id$="-url"]')) {
    const row = code.closest('.url-row') || code.parentElement;
    if (!row || (row.nextElementSibling && row.nextElementSibling.classList.contains('ov-thumb-wrap'))) continue;
    const nowPlaying = code.id.startsWith('ov-np');
    const label = nowPlaying ? 'Preview sample tracks' : 'Preview in app';
    const box = make('div', { class: nowPlaying ? 'ov-thumb wide' : 'ov-thumb', id: `${code.id}-preview`, hidden: true });
    const toggle = button(null, '', 'btn ghost xs preview-toggle', { 'aria-expanded': 'false', 'aria-controls': box.id });
    const toggleText = make('span', { text: label });
    toggle.append(icon('eye'), toggleText);
    const wrap = make('div', { class: nowPlaying ? 'ov-thumb-wrap nowplaying-preview' : 'ov-thumb-wrap' }, toggle, box);
    row.after(wrap);
    let frame = null;
    const fit = () => {
      if (frame) frame.style.transform = `scale(${Math.min(box.clientWidth / 1920, box.clientHeight / 1080) || 0.2})`;
    };
    toggle.addEventListener('click', () => {
      if (!box.hidden) {
        box.hidden = true;
        toggleText.textContent = label;
        toggle.setAttribute('aria-expanded', 'false');
        return;
      }
      if (!frame) {
        const text = code.textContent.trim();
        let src = null;
        try { if (OVERLAY_PAGE.test(text)) src = previewAddress(text); } catch (_) { /* not an address */ }
        if (!src) {
          toggleText.textContent = 'Preview unavailable';
          return;
        }
        frame = make('iframe', { src, scrolling: 'no', tabindex: '-1',
          title: nowPlaying ? 'Now playing vinyl preview with sample tracks' : 'Overlay preview' });
        frame.style.transform = 'scale(0.2)';
        box.append(frame);
        new ResizeObserver(fit).observe(box);
      }
      box.hidden = false;
      toggleText.textContent = 'Hide preview';
      toggle.setAttribute('aria-expanded', 'true');
      requestAnimationFrame(fit);
    });
  }
}

registerPage(() => ({
  listening: Promise.resolve(),
  start: () => {
    const card = $('card-obs');
    if (card) initObsQuickSetup(card);
    const grid = document.querySelector('main.grid');
    initObsAddButtons(grid);
    initThumbnails(grid);
  },
}));
