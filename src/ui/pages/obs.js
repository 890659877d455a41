// OBS and the streamer's other broadcasting tools. The one-click set-up of the setup page's "Add to OBS" card (a
// checklist of overlays made into browser sources of the current scene, an inline connect box, two read-only checks
// of the scene's browser sources and of the audio inputs), an "↗ OBS" button on every overlay address row and an
// in-app preview under each; on the tools page the OBS control card (connection, settings, scenes, mic, stream,
// replay buffer and clips with their capture record), the source colour-coding card and the Stream Deck card.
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

// The first-run guide's "Add to OBS" step is done once an overlay went into OBS.
function markOverlaysInObs() {
  pageStore.set('gc.obsAdded', '1');
  callPage('refreshOnboard');
}

// The count line of one batch: what was added, each failure under its reason (sources that failed alike share one
// reason), and the tick only when every source went in.
function obsBatchLine(ok, failures, canvasLabel) {
  let line = `Added ${plural(ok, 'source')} to OBS · ${canvasLabel}`;
  if (!failures.length) return `${line} ✓`;
  const reasons = new Map();
  for (const f of failures) reasons.set(f.reason, [...(reasons.get(f.reason) || []), f.label]);
  line += ` · ${failures.length} failed`;
  for (const [reason, labels] of reasons) line += ` · ${labels.join(', ')}: ${reason}`;
  return line;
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
      q('obs-quick-pass').placeholder = 'saved — type to replace';
    }
  }).catch(() => {});

  const state = q('obs-quick-state');
  const refreshStatus = async () => {
    let connected = await invoke('obs_status').then((v) => v === true, () => false);
    if (!connected) connected = await invoke('obs_autoconnect').then((v) => v === true, () => false);
    const browser = connected ? await obsBrowserSourceSupport() : null;
    if (browser === false) setStatus(state, `○ ${OBS_NO_BROWSER_SOURCE}`, 'warn');
    else {
      setStatus(state, connected ? '● OBS connected — ready' : '○ OBS not connected — enable WebSocket below',
        connected ? 'on' : 'warn');
    }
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
    const failures = [];
    for (const o of chosen) {
      setStatus(status, `adding ${o.label}…`);
      try {
        await invoke('obs_add_source', { name: `glowcast · ${o.label}`, url: `${HUB}/overlay/${o.file}`,
          width: size.width, height: size.height });
        ok += 1;
      } catch (err) {
        failures.push({ label: o.label, reason: errorText(err) || 'OBS refused it' });
      }
    }
    setStatus(status, obsBatchLine(ok, failures, size.label), failures.length ? 'warn' : 'on');
    if (ok) {
      toast(`Added ${plural(ok, 'overlay')} to OBS`);
      markOverlaysInObs();
    } else {
      const reason = failures.every((f) => lacksBrowserSource(f.reason)) ? OBS_NO_BROWSER_SOURCE : failures[0].reason;
      toast(`No overlay was added to OBS: ${reason}`, 'err');
    }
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
      const counts = [managed ? `${managed} Glowcast` : 'no Glowcast sources', plural(n('bad'), 'problem'),
        plural(n('warn'), 'duplicate')];
      if (n('info')) counts.push(plural(n('info'), 'other browser source'));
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
      const counts = [plural(readable, 'readable input'), plural(rows.filter((r) => r.kind === 'bad').length, 'problem')];
      if (skipped > 0) counts.push(plural(skipped, 'non-audio input') + ' skipped');
      healthRows(q('obs-audio-health'), rows, { counts, chip: { bad: 'needs attention', warn: 'review recommended',
        ok: 'readable', info: 'no audio inputs found' } },
      ['No readable OBS audio inputs', 'Add or check an audio input in OBS, then run this check again.']);
      setStatus(status, `checked ${plural(readable, 'readable audio input')} · read-only`, 'on');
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
        markOverlaysInObs();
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

// ---- OBS control ------------------------------------------------------------------------------------------------

const REPLAY_HISTORY_KEY = 'gc.replayHistory';
const REPLAY_HISTORY_LIMIT = 12;

// Running time: h:mm:ss from one hour on, m:ss below.
function runningTime(seconds) {
  const t = Math.max(0, Math.floor(seconds));
  const h = Math.floor(t / 3600);
  const m = Math.floor((t % 3600) / 60);
  const sec = String(t % 60).padStart(2, '0');
  return h ? `${h}:${String(m).padStart(2, '0')}:${sec}` : `${m}:${sec}`;
}

// Newest first, no copies, at most 12; anything unreadable is an empty history.
function readReplayHistory(text) {
  let list;
  try { list = JSON.parse(text); } catch (_) { return []; }
  if (!Array.isArray(list)) return [];
  return [...new Set(list.filter((p) => typeof p === 'string' && p.trim()).map((p) => p.trim()))]
    .slice(0, REPLAY_HISTORY_LIMIT);
}
function withReplayPath(history, path) {
  const p = String(path ?? '').trim();
  if (!p) return history;
  return [p, ...history.filter((x) => x !== p)].slice(0, REPLAY_HISTORY_LIMIT);
}

function replaySavedMessage(path) {
  return path ? `Replay clip saved to ${path}` : 'Replay clip saved';
}

const CAPTURE_VIEW = {
  idle: ['no clip request yet', '', 'Capture status will appear here after a manual or automatic clip request.'],
  requested: ['requesting clip…', 'warn', 'OBS accepted the save request. Waiting for a newly written clip file.'],
  recovering: ['retrying capture…', 'warn',
    'Retrying through the existing OBS connection. The same capture session is being recovered.'],
  saved: ['clip confirmed', 'on', 'The clip file was confirmed. It should also appear under Recent saved clips.'],
};

// The capture record as the card shows it: status, its style, note, detail, whether a retry is offered.
function captureView(rec0) {
  const rec = rec0 && typeof rec0 === 'object' ? rec0 : {};
  const state = rec.state || 'idle';
  let view;
  if (state === 'failed') {
    view = ['capture failed', 'warn', rec.last_error ? `Could not confirm the clip: ${rec.last_error}`
      : 'Could not confirm the clip. Retry after checking that OBS Replay Buffer is running.'];
  } else {
    view = CAPTURE_VIEW[state] || ['capture status unknown', 'warn', CAPTURE_VIEW.idle[2]];
  }
  const retries = Number.isInteger(rec.retry_count) ? rec.retry_count : 0;
  const parts = [rec.trigger ? `${rec.trigger} trigger` : '', retries > 0 ? `${retries} ${retries === 1 ? 'retry' : 'retries'}` : '',
    rec.session_id || ''].filter(Boolean);
  return { status: view[0], style: view[1], note: view[2],
    detail: parts.length ? parts.join(' · ') : 'OBS confirms the file before glowcast calls it saved.', retry: state === 'failed' };
}

// The settings the card saves, cleaned as the streamer would expect.
function obsSettingsFrom(v) {
  const port = parseInt(String(v.port), 10);
  const tip = parseInt(String(v.clipOnTip), 10);
  return { host: String(v.host).trim() || '127.0.0.1', port: Number.isFinite(port) && port > 0 && port <= 65535 ? port : 4455,
    password: String(v.password), privacy_scene: v.privacyScene || '', main_scene: v.mainScene || '',
    mic_input: String(v.mic).trim() || 'Mic/Aux', clip_on_raid: v.clipOnRaid === true,
    clip_on_tip_min: Number.isFinite(tip) && tip >= 0 ? tip : 0 };
}

let replayHistory = [];
let lastObsReplayPath = '';

// Shared with the home page and the cockpit: a confirmed clip joins the history.
function rememberReplayPath(path) {
  const next = withReplayPath(replayHistory, path);
  if (next === replayHistory) return;
  replayHistory = next;
  lastObsReplayPath = replayHistory[0];
  pageStore.set(REPLAY_HISTORY_KEY, JSON.stringify(replayHistory));
  if (typeof window.drawReplayHistory === 'function') window.drawReplayHistory();
}

function obsControlCard() {
  const tag = make('span', { class: 'tag', text: 'OBS linked', hidden: true });
  const card = cardSection({ id: 'card-obs-control', tab: 'tools', title: 'OBS control', span2: true, head: [tag] });
  const pickRow = (id, label) => field(label, make('select', { id }));
  card.append(
    make('p', { class: 'muted', text: 'Connects to OBS Studio over its WebSocket: stream, replay buffer and clips, scenes, the mic.' }),
    make('div', { class: 'three-col' },
      field('Host', input('obs-host', { placeholder: '127.0.0.1' })),
      field('Port', numberInput('obs-port', { min: 1, max: 65535 })),
      make('div', { class: 'secret-field' },
        field('Password', make('input', { id: 'obs-password', type: 'password', autocomplete: 'off',
          placeholder: 'WebSocket password' })),
        button('obs-password-remove', 'Remove', 'btn ghost sm', { hidden: true, 'aria-label': 'Remove the saved OBS password' })),
      field('Mic input', input('obs-mic', { placeholder: 'Mic/Aux' }))),
    make('div', { class: 'three-col' },
      pickRow('obs-privacy-scene', 'Privacy scene (panic key)'), pickRow('obs-main-scene', 'Return scene'),
      field('Auto-clip on tip ≥ $', numberInput('obs-clip-tip', { min: 0 }))),
    make('div', { class: 'checks' }, checkbox('obs-clip-raid', 'Auto-clip on raid')),
    make('div', { class: 'btn-row' }, button('obs-connect', 'Connect', 'btn primary sm'),
      button('obs-disconnect', 'Disconnect', 'btn ghost sm'), button('obs-save', 'Save OBS settings', 'btn sm'),
      statusLine('obs-status', 'not connected')),
    make('div', { id: 'obs-controls', class: 'obs-controls', hidden: true },
      make('h3', { class: 'subhead', text: 'Scenes and mic' }),
      make('div', { class: 'btn-row' }, pickRow('obs-scene', 'Switch scene'), button('obs-go-scene', 'Go to scene', 'btn sm'),
        button('obs-mute', 'Mute mic', 'btn ghost sm'), button('obs-unmute', 'Unmute mic', 'btn ghost sm'))),
    make('h3', { class: 'subhead', text: 'Stream' }),
    make('div', { class: 'btn-row' }, statusLine('obs-stream-st', 'connect OBS to control the stream'),
      button('obs-stream-start', 'Start stream in OBS', 'btn sm'), button('obs-stream-stop', 'End stream in OBS', 'btn ghost sm'),
      button('obs-stream-refresh', 'Refresh status', 'btn ghost xs')),
    make('p', { id: 'obs-stream-note', class: 'muted note' }),
    make('h3', { class: 'subhead', text: 'Replay buffer and clips' }),
    make('div', { class: 'btn-row' }, statusLine('obs-replay-st', 'connect OBS to control Replay Buffer'),
      button('obs-replay-start', 'Start replay buffer', 'btn sm', { disabled: true }),
      button('obs-replay-stop', 'Stop replay buffer', 'btn ghost sm', { disabled: true }),
      button('obs-replay-save', 'Save replay clip', 'btn primary sm', { disabled: true }),
      button('obs-replay-show', 'Show saved clip', 'btn ghost sm', { disabled: true }),
      button('obs-replay-refresh', 'Refresh status', 'btn ghost xs')),
    make('p', { id: 'obs-replay-note', class: 'muted note' }),
    make('div', { class: 'capture-box' },
      make('div', { class: 'btn-row' }, statusLine('obs-capture-st', 'no clip request yet'),
        button('obs-capture-retry', 'Retry failed capture', 'btn sm', { disabled: true })),
      make('p', { id: 'obs-capture-note', class: 'muted note' }),
      make('small', { id: 'obs-capture-detail', class: 'hint' })),
    make('div', { class: 'replay-history' }, make('b', { id: 'obs-history-count', text: 'No clips yet' }),
      make('ul', { id: 'obs-history', class: 'history-list' })),
    make('details', { class: 'advanced' }, make('summary', { text: 'How do I turn on OBS WebSocket? (one-time)' }),
      make('ol', { class: 'help-steps' },
        make('li', { text: 'In OBS, open Tools → WebSocket Server Settings and tick "Enable WebSocket server".' }),
        make('li', { text: 'Click "Show Connect Info" and copy the server password into the Password field here.' }),
        make('li', { text: 'Keep port 4455 unless you changed it there. The server listens only on 127.0.0.1.' }))),
    make('details', { class: 'advanced' }, make('summary', { text: 'Platform capability map — what is automatic today' }),
      make('dl', { class: 'cap-map' }, [['Twitch', 'Official chat/events; OBS owns output'],
        ['YouTube', 'OAuth/API chat/events; provider cadence; OBS owns output'],
        ['TikTok', 'Helper comments; best-effort gifts/follows/subs; OBS owns output'],
        ['Kick', 'Shared chat path; best-effort events; OBS owns output']]
        .map(([k, v]) => make('div', {}, make('dt', { text: k }), make('dd', { text: v }))))));

  const q = (id) => card.querySelector(`#${id}`);
  let connected = false;
  let OBSCFG = {};

  const drawHistory = () => {
    const n = replayHistory.length;
    q('obs-history-count').textContent = n ? `${n} recent clip${n === 1 ? '' : 's'}` : 'No clips yet';
    q('obs-history').replaceChildren(...(n ? replayHistory.map((path) => make('li', {},
      make('code', { class: 'path', text: path }),
      button(null, 'Reveal', 'btn ghost xs', { 'aria-label': `Reveal ${path}`,
        onclick: () => invoke('reveal_file', { path }).catch((err) => toast(errorText(err), 'err')) })))
      : [make('li', { class: 'muted', text: 'Confirmed clips will appear here.' })]));
    q('obs-replay-show').disabled = !lastObsReplayPath;
  };
  window.drawReplayHistory = drawHistory;

  const renderCapture = (rec) => {
    const v = captureView(rec);
    setStatus(q('obs-capture-st'), v.status, v.style);
    q('obs-capture-note').textContent = v.note;
    q('obs-capture-detail').textContent = v.detail;
    q('obs-capture-retry').disabled = !v.retry;
  };
  const refreshCapture = () => invoke('obs_capture_status').then(renderCapture, (err) => {
    setStatus(q('obs-capture-st'), 'capture status unavailable', 'warn');
    q('obs-capture-note').textContent = redactSecrets(errorText(err));
  });

  const setObsStatus = (on, detail) => {
    connected = on;
    setStatus(q('obs-status'), on ? 'connected ✓' : (detail || 'not connected'), on ? 'on' : (detail ? 'warn' : ''));
    q('obs-controls').hidden = !on;
    tag.hidden = !on;
    if (!on) {
      setStatus(q('obs-stream-st'), 'connect OBS to control the stream');
      setStatus(q('obs-replay-st'), 'connect OBS to control Replay Buffer');
      q('obs-stream-note').textContent = '';
      q('obs-replay-note').textContent = '';
      for (const id of ['obs-replay-start', 'obs-replay-stop', 'obs-replay-save']) q(id).disabled = true;
    }
    refreshCockpit();
  };

  const fillScenes = (select, names, selected, none) => {
    select.replaceChildren(...(none ? [make('option', { value: '', text: '— none —' })] : []),
      ...names.map((n) => make('option', { value: n, text: n })));
    select.value = names.includes(selected) || (none && selected === '') ? selected : (none ? '' : names[0] || '');
  };
  const loadScenes = async () => {
    try {
      const r = (await invoke('obs_scenes')) || {};
      const names = Array.isArray(r.scenes) ? r.scenes.map(String) : [];
      const current = str(r.current);
      fillScenes(q('obs-scene'), names, current, false);
      fillScenes(q('obs-privacy-scene'), names, str(OBSCFG.privacy_scene), true);
      fillScenes(q('obs-main-scene'), names, str(OBSCFG.main_scene) || current, true);
    } catch (err) {
      setStatus(q('obs-status'), errorText(err), 'err');
    }
  };

  const refreshStream = async () => {
    try {
      const st = obsStreamState(await invoke('obs_stream_status'));
      const text = st.streaming ? `live in OBS${st.seconds ? ` · ${runningTime(st.seconds)}` : ''}`
        : st.outputActive ? 'OBS output active — stream not confirmed' : 'offline in OBS';
      setStatus(q('obs-stream-st'), text, st.streaming ? 'on' : 'warn');
      q('obs-stream-start').disabled = st.streaming;
      q('obs-stream-stop').disabled = !st.streaming;
      q('obs-stream-note').textContent = st.streaming
        ? 'OBS reports the encoder is live. Individual platform acceptance still belongs to each destination.'
        : 'Ready to start through OBS when your destinations and stream settings are configured.';
    } catch (err) {
      setStatus(q('obs-stream-st'), 'stream status unavailable', 'warn');
      q('obs-stream-note').textContent = redactSecrets(errorText(err));
      q('obs-stream-start').disabled = false;
      q('obs-stream-stop').disabled = false;
    }
    refreshCockpit();
  };
  const refreshReplay = async () => {
    try {
      const r = await invoke('obs_replay_status');
      const active = !!(r && r.outputActive === true);
      setStatus(q('obs-replay-st'), active ? 'running in OBS' : 'stopped in OBS', active ? 'on' : 'warn');
      q('obs-replay-start').disabled = active;
      q('obs-replay-stop').disabled = !active;
      q('obs-replay-save').disabled = !active;
      q('obs-replay-note').textContent = active
        ? 'Replay Buffer is rolling locally. Saving a clip does not start or stop the stream.'
        : 'Start Replay Buffer before saving a local clip.';
    } catch (err) {
      setStatus(q('obs-replay-st'), 'replay status unavailable', 'warn');
      q('obs-replay-note').textContent = redactSecrets(errorText(err));
      q('obs-replay-start').disabled = false;
      q('obs-replay-stop').disabled = false;
      q('obs-replay-save').disabled = true;
    }
    refreshCockpit();
  };
  const afterConnect = async () => {
    await loadScenes();
    await refreshStream();
    await refreshReplay();
  };

  const showPasswordStored = () => {
    q('obs-password').placeholder = OBSCFG.password_set === true ? 'saved — type to replace' : 'WebSocket password';
    q('obs-password-remove').hidden = OBSCFG.password_set !== true;
  };
  const loader = loadedCard(card, {
    load: () => invoke('get_obs_config'),
    apply: (cfg0) => {
      OBSCFG = cfg0 && typeof cfg0 === 'object' ? cfg0 : {};
      q('obs-host').value = str(OBSCFG.host, '127.0.0.1');
      q('obs-port').value = String(Number.isInteger(OBSCFG.port) && OBSCFG.port > 0 ? OBSCFG.port : 4455);
      q('obs-password').value = '';
      showPasswordStored();
      q('obs-mic').value = str(OBSCFG.mic_input, 'Mic/Aux');
      q('obs-clip-raid').checked = OBSCFG.clip_on_raid === true;
      q('obs-clip-tip').value = String(Number(OBSCFG.clip_on_tip_min) > 0 ? Math.floor(OBSCFG.clip_on_tip_min) : 0);
      fillScenes(q('obs-privacy-scene'), [], str(OBSCFG.privacy_scene), true);
      fillScenes(q('obs-main-scene'), [], str(OBSCFG.main_scene), true);
      for (const id of ['obs-privacy-scene', 'obs-main-scene']) {
        const v = str(id === 'obs-main-scene' ? OBSCFG.main_scene : OBSCFG.privacy_scene);
        if (v) { q(id).append(make('option', { value: v, text: v })); q(id).value = v; }
      }
    },
    saves: ['obs-save', 'obs-password-remove'],
  });

  const settings = () => obsSettingsFrom({ host: q('obs-host').value, port: q('obs-port').value,
    password: q('obs-password').value, privacyScene: q('obs-privacy-scene').value, mainScene: q('obs-main-scene').value,
    mic: q('obs-mic').value, clipOnRaid: q('obs-clip-raid').checked, clipOnTip: q('obs-clip-tip').value });
  q('obs-save').addEventListener('click', async () => {
    if (!loader.loaded) return;
    const config = settings();
    try {
      await invoke('set_obs_config', { config });
      OBSCFG = { ...config, password: '', password_set: OBSCFG.password_set === true || config.password !== '' };
      q('obs-host').value = config.host;
      q('obs-port').value = String(config.port);
      q('obs-mic').value = config.mic_input;
      q('obs-password').value = '';
      showPasswordStored();
      toast('OBS settings saved');
    } catch (err) {
      setStatus(q('obs-status'), errorText(err), 'err');
    }
  });
  q('obs-password-remove').addEventListener('click', async () => {
    if (!loader.loaded) return;
    const config = { ...settings(), password: '' };
    try {
      await invoke('set_obs_config', { config, forgetPassword: true });
      OBSCFG = { ...config, password_set: false };
      q('obs-password').value = '';
      showPasswordStored();
      toast('OBS password removed');
    } catch (err) {
      setStatus(q('obs-status'), errorText(err), 'err');
    }
  });
  q('obs-connect').addEventListener('click', async () => {
    const c = settings();
    setStatus(q('obs-status'), 'connecting…');
    try {
      await invoke('obs_connect', { host: c.host, port: c.port, password: c.password });
      setObsStatus(true);
      toast('Connected to OBS');
      afterConnect();
    } catch (err) {
      setObsStatus(false);
      toast(errorText(err), 'err');
    }
  });
  q('obs-disconnect').addEventListener('click', async () => {
    await invoke('obs_disconnect').catch(() => {});
    setObsStatus(false);
  });
  q('obs-go-scene').addEventListener('click', () => invoke('obs_set_scene', { name: q('obs-scene').value })
    .then(() => toast('Scene switched'), (err) => toast(errorText(err), 'err')));
  for (const [id, muted, text] of [['obs-mute', true, 'Mic muted'], ['obs-unmute', false, 'Mic unmuted']]) {
    q(id).addEventListener('click', () => invoke('obs_mute_input', { input: q('obs-mic').value.trim(), muted })
      .then(() => toast(text), (err) => toast(errorText(err), 'err')));
  }

  const streamAction = (start) => async () => {
    const b = q(start ? 'obs-stream-start' : 'obs-stream-stop');
    if (!confirm(start ? 'Start the stream through OBS? This may start every destination configured in OBS.'
      : 'End the stream through OBS? This may stop every destination configured in OBS.')) return;
    b.disabled = true;
    q('obs-stream-note').textContent = start ? 'Starting OBS stream…' : 'Stopping OBS stream…';
    try {
      await invoke(start ? 'obs_start_stream' : 'obs_stop_stream');
      toast(start ? 'OBS stream started' : 'OBS stream ended');
    } catch (err) {
      toast(errorText(err), 'err');
    }
    await refreshStream();
  };
  q('obs-stream-start').addEventListener('click', streamAction(true));
  q('obs-stream-stop').addEventListener('click', streamAction(false));
  q('obs-stream-refresh').addEventListener('click', refreshStream);

  q('obs-replay-start').addEventListener('click', async () => {
    q('obs-replay-start').disabled = true;
    q('obs-replay-note').textContent = 'Starting OBS Replay Buffer…';
    await invoke('obs_start_replay').then(() => toast('Replay Buffer started'), (err) => toast(errorText(err), 'err'));
    await refreshReplay();
  });
  q('obs-replay-stop').addEventListener('click', async () => {
    if (!confirm('Stop the local Replay Buffer? This does not stop streaming, but it ends the current rolling clip window.')) return;
    q('obs-replay-stop').disabled = true;
    q('obs-replay-note').textContent = 'Stopping OBS Replay Buffer…';
    await invoke('obs_stop_replay').then(() => toast('Replay Buffer stopped'), (err) => toast(errorText(err), 'err'));
    await refreshReplay();
    // OBS reports the output a moment after it stopped.
    setTimeout(refreshReplay, 700);
  });
  q('obs-replay-save').addEventListener('click', async () => {
    q('obs-replay-save').disabled = true;
    q('obs-replay-note').textContent = 'Saving clip and waiting for OBS to confirm the file…';
    let note;
    try {
      const path = String(await invoke('obs_save_replay'));
      rememberReplayPath(path);
      toast('Replay clip saved');
      note = `Saved to ${path}`;
    } catch (err) {
      toast(errorText(err), 'err');
      note = redactSecrets(errorText(err));
    }
    await refreshReplay();
    q('obs-replay-note').textContent = note;
  });
  q('obs-capture-retry').addEventListener('click', async () => {
    q('obs-capture-retry').disabled = true;
    q('obs-replay-note').textContent = 'Retrying the failed capture through OBS…';
    try {
      rememberReplayPath(String(await invoke('obs_retry_capture')));
      toast('Replay clip saved after retry');
    } catch (err) {
      toast(errorText(err), 'err');
    }
    await refreshReplay();
    await refreshCapture();
  });
  q('obs-replay-show').addEventListener('click', () => {
    if (lastObsReplayPath) invoke('reveal_file', { path: lastObsReplayPath }).catch((err) => toast(errorText(err), 'err'));
  });
  q('obs-replay-refresh').addEventListener('click', async () => { await refreshReplay(); await refreshCapture(); });
  onShellEvent('capture', renderCapture);

  const start = () => {
    replayHistory = readReplayHistory(pageStore.get(REPLAY_HISTORY_KEY));
    lastObsReplayPath = replayHistory[0] || '';
    drawHistory();
    const starting = ensureObsRunning();
    loader.load();
    starting.then(async (report) => {
      const on = report && report.connected === true ? true : await invoke('obs_status').then((v) => v === true, () => false);
      setObsStatus(on, report && report.error ? String(report.error) : '');
      if (on) await afterConnect();
    });
    refreshCapture();
    setInterval(async () => {
      if (!connected) return;
      await refreshStream();
      await refreshReplay();
    }, 5000);
  };
  return { card, start };
}

// ---- Source colour-coding ------------------------------------------------------------------------------------------

const SOURCE_LABEL_PRESETS = [
  ['✦', 'Overlays', '#e25bff', 'Alert box, banners, goal bars — all your browser-source graphics.'],
  ['📷', 'Facecam', '#39ff14', 'Your webcam or DSLR video feed.'],
  ['🎮', 'Game Capture', '#8b5cf6', 'The gameplay window OBS is capturing.'],
  ['🌐', 'Chat', '#00d4ff', 'On-screen chat box overlay.'],
  ['🎤', 'Mic', '#ff5f1f', 'Your microphone audio input.'],
  ['🎵', 'Desktop Audio', '#f5b945', 'Game and system sound.'],
  ['🎶', 'Now Playing', '#ff4fa3', 'Music / now-playing widget.'],
  ['🔔', 'Alerts', '#ffd21e', 'Follow / sub / tip alert source.'],
  ['💤', 'BRB Scene', '#4f9dff', 'Be-right-back or starting-soon placeholder.'],
  ['🖼', 'Backdrop', '#9d8bbf', 'Background image or wallpaper layer.'],
].map(([icon, text, colour, desc]) => ({ icon, text, colour, desc }));

function sourceLabel(iconText, text) {
  return [String(iconText).trim(), String(text).trim()].filter(Boolean).join(' ');
}
// The label goes into HTML that OBS renders: its markup characters are escaped.
function sourceSnippet(colour, label) {
  const safe = String(label).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  return `<span style="color:${String(colour).toLowerCase()};">${safe}</span>`;
}

function sourceColorCard() {
  const card = cardSection({ id: 'card-obs-colors', tab: 'tools', title: 'Color-code your OBS source list' });
  card.append(
    make('p', { class: 'muted', text: 'OBS shows a source name written as a small HTML snippet in colour. Build one, copy it, then in OBS right-click the source, Rename, paste.' }),
    make('div', { class: 'three-col' },
      field('Icon', input('sc-icon', { maxlength: '4', value: '✦' })),
      field('Text', input('sc-text', { value: 'Overlays' })),
      field('Colour', make('input', { id: 'sc-color', type: 'color', class: 'accent', value: '#e25bff' }))),
    make('div', { class: 'sc-preview' }, make('span', { id: 'sc-preview' })),
    make('div', { class: 'url-row' }, make('code', { id: 'sc-code', class: 'url' }), button('sc-copy', 'Copy', 'btn sm')),
    make('div', { class: 'sc-presets' }, SOURCE_LABEL_PRESETS.map((p, i) => make('div', { class: 'sc-preset' },
      Object.assign(make('b', { text: sourceLabel(p.icon, p.text) }), { style: `color:${p.colour}` }),
      make('small', { text: p.desc }),
      button(`sc-preset-${i}`, 'Copy', 'btn ghost xs', { 'aria-label': `Copy the ${p.text} label` })))));
  const q = (id) => card.querySelector(`#${id}`);
  const snippet = () => sourceSnippet(q('sc-color').value, sourceLabel(q('sc-icon').value, q('sc-text').value));
  const draw = () => {
    const label = sourceLabel(q('sc-icon').value, q('sc-text').value);
    q('sc-preview').textContent = label || 'your source';
    q('sc-preview').style.color = q('sc-color').value;
    q('sc-code').textContent = snippet();
  };
  for (const id of ['sc-icon', 'sc-text', 'sc-color']) q(id).addEventListener('input', draw);
  q('sc-copy').addEventListener('click', () => navigator.clipboard.writeText(snippet())
    .then(() => toast('Copied — in OBS right-click the source, Rename, paste'), () => toast("Couldn't copy", 'err')));
  SOURCE_LABEL_PRESETS.forEach((p, i) => q(`sc-preset-${i}`).addEventListener('click', () => {
    q('sc-icon').value = p.icon;
    q('sc-text').value = p.text;
    q('sc-color').value = p.colour;
    draw();
    navigator.clipboard.writeText(snippet()).then(
      () => toast(`Copied "${p.text}" — in OBS: right-click source, Rename, paste`),
      () => toast("Couldn't copy — the code is in the builder above", 'err'));
  }));
  return { card, start: draw };
}

// ---- Stream Deck --------------------------------------------------------------------------------------------------

function streamDeckCard() {
  const card = cardSection({ id: 'card-streamdeck', tab: 'tools', title: 'Stream Deck' });
  card.append(
    make('p', { class: 'muted', text: 'The glowcast plugin gives Stream Deck buttons that post to the hub on 127.0.0.1:4747, so glowcast must be running. Needs Stream Deck software 6.5 or later.' }),
    make('ul', { class: 'guide-list' }, ['play sound', 'fire alert', 'switch OBS scene', 'toggle OBS source',
      'counter ±/reset', 'run automation', 'speak (TTS)', 'Discord message', 'mute alerts', 'save replay',
      'stream marker'].map((t) => make('li', { text: t }))),
    make('div', { class: 'btn-row' }, button('sd-install', 'Install plugin', 'btn primary sm'), statusLine('sd-status')));
  const status = card.querySelector('#sd-status');
  card.querySelector('#sd-install').addEventListener('click', async () => {
    const address = `${HUB}/streamdeck/glowcast.streamDeckPlugin`;
    setStatus(status, 'opening…');
    const found = await fetchWithTimeout(address, { method: 'HEAD' }).then((r) => r.ok, () => false);
    if (!found) {
      setStatus(status, "Plugin file not found — it ships in the app's streamdeck/ folder.", 'warn');
      toast("Couldn't locate the Stream Deck plugin file", 'err');
      return;
    }
    try {
      await invoke('open_external', { url: address });
      setStatus(status, 'Downloading — open glowcast.streamDeckPlugin to install it.', 'on');
      toast('Opening the Stream Deck plugin');
    } catch (err) {
      setStatus(status, errorText(err), 'err');
      toast(errorText(err), 'err');
    }
  });
  return { card };
}

registerCards(obsControlCard, sourceColorCard, streamDeckCard);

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
