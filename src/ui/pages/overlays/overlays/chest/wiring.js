// The chest tracker block's handlers: counts, the look (a partial save, never the counts), hotkeys, and the
// automatic watch's set-up and status as the back end reports them. The watch itself runs in the program; the block
// only mirrors it.
import { boundedInvoke, invoke, onShellEvent } from '../../../../lib/bridge.js';
import { debounce, within } from '../../../../lib/dom.js';
import { button, setStatus } from '../../../../lib/fields.js';
import { counterHotkeys } from '../../../../lib/counter-hotkeys.js';
import { pushLive } from '../../../../lib/look.js';
import { toast } from '../../../../lib/notify.js';
import { saveOverlayConfig, wireOverlayUrl } from '../../../../lib/overlay.js';
import { errorText } from '../../../../lib/text.js';
import { count, hex, obj, str } from '../../../../lib/values.js';
import { CHEST_DEFAULTS, CHEST_LIVE_FRAME_MS, RECOMMENDED_CHEST_REGION, chestRules, chestState } from './state.js';

const REGION_FIELDS = ['ov-chest-x', 'ov-chest-y', 'ov-chest-w', 'ov-chest-h'];

// The handlers take the block's context: its lookup `q`, its `state`, the watch box and its picture, and the number
// of status events seen.
const pickerStatus = (c, text, style = '') => setStatus(c.q('ov-chest-picker-status'), text, style);

// Counts
function showCounts(c, rec) {
  if (!rec || typeof rec !== 'object') return;
  c.q('ov-chest-counts').textContent = `this game ${count(rec.stream, 0)} · total ${count(rec.alltime, 0)}`;
}
const chestAct = (c, cmd, args) => invoke(cmd, args).then((rec) => showCounts(c, rec),
  (err) => setStatus(c.q('ov-chest-status'), errorText(err), 'err'));

// Look
const look = ({ q }) => ({ title: q('ov-chest-title').value, subtitle: q('ov-chest-subtitle').value,
  accent: q('ov-chest-accent').value, accent2: q('ov-chest-accent2').value });
function livePush(c) { if (c.state.lookLoaded) pushLive(c.q('ov-chest-status'), 'chest-counter', look(c)); }

function saveLook(c) {
  if (!c.state.lookLoaded) return;
  saveOverlayConfig('chest-counter', look(c)).then(() => {
    setStatus(c.q('ov-chest-status'), 'saved - live in OBS', 'on');
    toast('Chest tracker look saved');
  }, (err) => setStatus(c.q('ov-chest-status'), errorText(err), 'err'));
}

function loadLook(c) {
  const { q, state } = c;
  return invoke('get_overlay_config', { name: 'chest-counter' }).then((cfg0) => {
    const cfg = obj(cfg0);
    q('ov-chest-title').value = str(cfg.title, CHEST_DEFAULTS.title);
    q('ov-chest-subtitle').value = str(cfg.subtitle, CHEST_DEFAULTS.subtitle);
    q('ov-chest-accent').value = hex(cfg.accent, CHEST_DEFAULTS.accent);
    q('ov-chest-accent2').value = hex(cfg.accent2, CHEST_DEFAULTS.accent2);
    showCounts(c, cfg);
    state.lookLoaded = true;
    q('ov-chest-save').disabled = false;
    setStatus(q('ov-chest-status'), '');
  }, (err) => {
    state.lookLoaded = false;
    q('ov-chest-save').disabled = true;
    setStatus(q('ov-chest-status'), `not loaded: ${errorText(err)}`, 'err');
    const retry = button('ov-chest-retry', 'Retry', 'btn xs');
    retry.addEventListener('click', () => { retry.remove(); loadLook(c); });
    q('ov-chest-status').after(retry);
  });
}

// The watch area: exact fractions in `state.region`, whole percentages in the fields.
function drawBox({ state, boxEl }) {
  const r = state.region;
  boxEl.style.left = `${r.x * 100}%`;
  boxEl.style.top = `${r.y * 100}%`;
  boxEl.style.width = `${r.w * 100}%`;
  boxEl.style.height = `${r.h * 100}%`;
}
function setPickerRegion(c, r) {
  c.state.region = chestRules.clampRegion(r);
  chestRules.regionPercents(c.state.region).forEach((v, i) => { c.q(REGION_FIELDS[i]).value = String(v); });
  drawBox(c);
}
const fieldRegion = ({ q }) => chestRules.regionFromFields(...REGION_FIELDS.map((id) => q(id).value));

function typedRegion(c) {
  c.state.pickerRegionCustomized = true;
  c.state.region = fieldRegion(c);
  drawBox(c);
}

function automaticArea(c) {
  c.state.pickerRegionCustomized = false;
  setPickerRegion(c, RECOMMENDED_CHEST_REGION);
  pickerStatus(c, c.state.pickerLoaded ? 'Automatic chest-opening area restored. Fine-tuning remains available below.'
    : 'Automatic chest-opening area selected. Load a frame to preview it.');
}

// Dragging the box or one of its corners.
function pointAt({ picker }, e) {
  const rect = picker.getBoundingClientRect();
  return { x: chestRules.clamp((e.clientX - rect.left) / Math.max(rect.width, 1), 0, 1),
    y: chestRules.clamp((e.clientY - rect.top) / Math.max(rect.height, 1), 0, 1) };
}
function startDrag(c, e) {
  const { state, boxEl } = c;
  const corner = e.target instanceof Element ? e.target.getAttribute('data-corner') : null;
  const kind = corner || 'move';
  state.pickerRegionCustomized = true;
  state.drag = { kind, pointer: e.pointerId, start: pointAt(c, e), region0: { ...state.region } };
  try { boxEl.setPointerCapture(e.pointerId); } catch (_) { /* the pointer went already */ }
  e.preventDefault();
  pickerStatus(c, kind === 'move' ? 'Move the watch area, then release.' : 'Resize the watch area, then release.');
}
function moveDrag(c, e) {
  const drag = c.state.drag;
  if (!drag || drag.pointer !== e.pointerId) return;
  setPickerRegion(c, chestRules.dragRegion(drag.kind, drag.start, pointAt(c, e), drag.region0));
}
function endDrag(c, e) {
  if (!c.state.drag || c.state.drag.pointer !== e.pointerId) return;
  c.state.drag = null;
  pickerStatus(c, 'Watch area ready. Start automatic watch when OBS is showing the game.');
}

// The picture: a snapshot, or while watching the latest frame the watch took.
function showImage({ q, boxEl }, data) {
  if (typeof data !== 'string' || !data.startsWith('data:image/')) return false;
  q('ov-chest-frame').setAttribute('src', data);
  q('ov-chest-frame').hidden = false;
  q('ov-chest-empty').hidden = true;
  boxEl.hidden = false;
  return true;
}
function showBadge({ q, state }) {
  const badge = q('ov-chest-badge');
  badge.hidden = !state.pickerLoaded;
  badge.textContent = state.watcherActive ? 'LIVE OBS · ~0.6s' : 'SETUP SNAPSHOT';
  badge.classList.toggle('active', state.watcherActive);
}
function stopLive({ state }) {
  clearInterval(state.liveTimer);
  state.liveTimer = null;
}
function unload(c) {
  const { q, state, boxEl } = c;
  state.pickerLoaded = false;
  state.pickerSource = '';
  stopLive(c);
  q('ov-chest-frame').hidden = true;
  q('ov-chest-frame').removeAttribute('src');
  q('ov-chest-empty').hidden = false;
  boxEl.hidden = true;
  showBadge(c);
}

function liveTick(c) {
  const { state } = c;
  if (state.frameInFlight) return;  // one request at a time; a slow answer skips ticks
  state.frameInFlight = true;
  boundedInvoke('chest_auto_frame').then((frame) => {
    if (!state.pickerLoaded || !state.watcherActive || !frame || typeof frame !== 'object') return;
    if (!chestRules.finite(frame.capturedAt) || frame.capturedAt <= state.pickerLastCapturedAt) return;
    if (!showImage(c, frame.imageData)) return;
    state.pickerLastCapturedAt = frame.capturedAt;
    pickerStatus(c, `Live OBS preview · last sample ${chestRules.clockTime(frame.capturedAt)}. Watching the chest-opening area.`);
  }, () => { /* the watch reports OBS trouble in its own status */ }).finally(() => { state.frameInFlight = false; });
}
function startLive(c) {
  const { state } = c;
  if (state.liveTimer || document.hidden || !state.pickerLoaded || !state.watcherActive) return;
  state.liveTimer = setInterval(() => liveTick(c), CHEST_LIVE_FRAME_MS);
  liveTick(c);
}

async function loadFrame(c, quiet = false) {
  const { q, state } = c;
  const source = q('ov-chest-source').value.trim();
  const load = q('ov-chest-load');
  load.disabled = true;
  state.busy = true;
  pickerStatus(c, 'Requesting a live frame from OBS...');
  try {
    const frame = await invoke('chest_auto_preview', { source });
    if (!showImage(c, frame && frame.imageData)) throw new Error('OBS returned no picture');
    state.pickerSource = chestRules.readableName(str(frame.source, source));
    q('ov-chest-source').value = state.pickerSource;
    state.pickerLoaded = true;
    state.pickerLastCapturedAt = 0;
    if (!state.pickerRegionCustomized) setPickerRegion(c, RECOMMENDED_CHEST_REGION);
    else drawBox(c);
    showBadge(c);
    pickerStatus(c, state.watcherActive ? 'Live OBS preview starting. The chest-opening area is selected automatically.'
      : 'Setup snapshot loaded. The chest-opening area was selected automatically.', 'on');
    startLive(c);
    if (!quiet) toast('OBS frame loaded - chest-opening area selected automatically');
  } catch (err) {
    unload(c);
    pickerStatus(c, `Could not load an OBS frame: ${errorText(err)}`, 'err');
    if (!quiet) toast(`Chest picker error: ${errorText(err)}`, 'err');
    throw err;
  } finally {
    load.disabled = false;
    state.busy = false;
  }
}

function sourceTyped(c) {
  if (!c.state.pickerLoaded || c.q('ov-chest-source').value.trim() === c.state.pickerSource) return;
  unload(c);
  c.state.pickerRegionCustomized = false;
  pickerStatus(c, 'Source changed - load a new OBS frame before starting the watch.', 'warn');
}

// The watch's status, as the back end reports it.
function syncStatus(c, status0) {
  const { q, state } = c;
  const status = obj(status0);
  const [text, cls] = chestRules.pill(status);
  const pill = q('ov-chest-pill');
  pill.textContent = text;
  pill.classList.remove('active', 'error');
  if (cls) pill.classList.add(cls);
  state.watcherActive = status.active === true;
  q('ov-chest-start').disabled = state.watcherActive;
  q('ov-chest-stop').disabled = !state.watcherActive;
  setStatus(q('ov-chest-detail'), chestRules.detail(status), status.error && !state.watcherActive ? 'err' : '');
  showBadge(c);
  if (state.watcherActive) {
    startLive(c);
  } else {
    stopLive(c);
    if (state.pickerLoaded) {
      pickerStatus(c, 'Setup snapshot. The automatic chest-opening area is selected; start the watch to keep this preview live.');
    }
  }
}
// The back end sends every change of the status as an event too, and events can overtake a command's answer: an
// answer is shown only when no status event arrived while the command ran, so it never puts back an older state.
function answered(c) {
  const seen = c.statusEvents;
  return (status) => { if (c.statusEvents === seen) syncStatus(c, status); };
}

async function startWatch(c) {
  const { q, state } = c;
  if (!state.pickerLoaded || q('ov-chest-source').value.trim() !== state.pickerSource) {
    try { await loadFrame(c, true); } catch (_) { return; }
  }
  try {
    const show = answered(c);
    show(await invoke('chest_auto_start', { source: q('ov-chest-source').value, region: fieldRegion(c),
      sensitivity: chestRules.sensitivity(q('ov-chest-sensitivity').value) }));
    toast('Automatic chest watch started locally');
  } catch (err) {
    syncStatus(c, { active: false, error: errorText(err), message: 'Automatic watch could not start.' });
    toast(`Chest auto-watch error: ${errorText(err)}`, 'err');
  }
}

function stopWatch(c) {
  const show = answered(c);
  return invoke('chest_auto_stop').then((status) => {
    show(status);
    toast('Automatic chest watch stopped');
  }, (err) => toast(`Chest auto-watch error: ${errorText(err)}`, 'err'));
}

export function wireChest(block) {
  const q = within(block);
  const c = { q, state: chestState(), boxEl: q('ov-chest-box'), picker: q('ov-chest-picker'), statusEvents: 0 };
  const { boxEl } = c;
  const on = (id, type, fn) => q(id).addEventListener(type, fn);

  on('ov-chest-plus', 'click', () => chestAct(c, 'chest_bump', { delta: 1 }));
  on('ov-chest-minus', 'click', () => chestAct(c, 'chest_bump', { delta: -1 }));
  on('ov-chest-reset-stream', 'click', () => chestAct(c, 'chest_reset', { scope: 'stream' }));
  on('ov-chest-reset-all', 'click', () => chestAct(c, 'chest_reset', { scope: 'all' }));

  const typed = debounce(() => livePush(c), 300);
  for (const id of ['ov-chest-title', 'ov-chest-subtitle']) on(id, 'input', typed);
  for (const id of ['ov-chest-accent', 'ov-chest-accent2']) on(id, 'change', () => livePush(c));
  on('ov-chest-save', 'click', () => saveLook(c));
  q('ov-chest-save').disabled = true;

  const hotkeys = counterHotkeys(q('ov-chest-hk-plus'), q('ov-chest-hk-minus'), { key: 'gc.ov.chest.hk',
    command: 'set_chest_hotkey', minusLabel: '-1', active: 'Chest tracker hotkeys active', failed: 'Chest hotkey error' });

  for (const id of REGION_FIELDS) on(id, 'input', () => typedRegion(c));
  on('ov-chest-auto-area', 'click', () => automaticArea(c));
  boxEl.addEventListener('pointerdown', (e) => startDrag(c, e));
  boxEl.addEventListener('pointermove', (e) => moveDrag(c, e));
  boxEl.addEventListener('pointerup', (e) => endDrag(c, e));
  boxEl.addEventListener('pointercancel', (e) => endDrag(c, e));

  // The preview is only drawing (the watch runs in the program): a hidden dashboard fetches no frames.
  document.addEventListener('visibilitychange', () => { if (document.hidden) stopLive(c); else startLive(c); });

  on('ov-chest-load', 'click', () => loadFrame(c).catch(() => {}));
  on('ov-chest-source', 'input', () => sourceTyped(c));
  on('ov-chest-start', 'click', () => startWatch(c));
  on('ov-chest-stop', 'click', () => stopWatch(c));

  onShellEvent('chest-auto-status', (status) => {
    c.statusEvents += 1;
    syncStatus(c, status);
  });
  onShellEvent('chest-counter', (rec) => showCounts(c, rec));
  onShellEvent('chest-auto-event', (e) => {
    if (e.config && typeof e.config === 'object') showCounts(c, e.config);
    setStatus(q('ov-chest-status'), str(e.message, 'automatic chest count updated — live in OBS'), 'on');
  });

  return () => {
    setPickerRegion(c, RECOMMENDED_CHEST_REGION);
    hotkeys.show();
    wireOverlayUrl('ov-chest', 'chest-counter', 'Chest tracker', true, { copied: 'Chest tracker URL copied' });
    hotkeys.registerStored();
    loadLook(c);
    invoke('chest_auto_status').then(answered(c), () => {});
  };
}
