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

export function wireChest(block) {
  const q = within(block);
  const state = chestState();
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

  // Look
  const look = () => ({ title: q('ov-chest-title').value, subtitle: q('ov-chest-subtitle').value,
    accent: q('ov-chest-accent').value, accent2: q('ov-chest-accent2').value });
  const livePush = () => { if (state.lookLoaded) pushLive(q('ov-chest-status'), 'chest-counter', look()); };
  const typed = debounce(livePush, 300);
  for (const id of ['ov-chest-title', 'ov-chest-subtitle']) q(id).addEventListener('input', typed);
  for (const id of ['ov-chest-accent', 'ov-chest-accent2']) q(id).addEventListener('change', livePush);
  q('ov-chest-save').addEventListener('click', () => {
    if (!state.lookLoaded) return;
    saveOverlayConfig('chest-counter', look()).then(() => {
      setStatus(q('ov-chest-status'), 'saved - live in OBS', 'on');
      toast('Chest tracker look saved');
    }, (err) => setStatus(q('ov-chest-status'), errorText(err), 'err'));
  });
  const loadLook = () => invoke('get_overlay_config', { name: 'chest-counter' }).then((cfg0) => {
    const cfg = obj(cfg0);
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

  const hotkeys = counterHotkeys(q('ov-chest-hk-plus'), q('ov-chest-hk-minus'), { key: 'gc.ov.chest.hk',
    command: 'set_chest_hotkey', minusLabel: '-1', active: 'Chest tracker hotkeys active', failed: 'Chest hotkey error' });

  // The watch area: exact fractions in `state.region`, whole percentages in the fields.
  const boxEl = q('ov-chest-box');
  const drawBox = () => {
    const r = state.region;
    boxEl.style.left = `${r.x * 100}%`;
    boxEl.style.top = `${r.y * 100}%`;
    boxEl.style.width = `${r.w * 100}%`;
    boxEl.style.height = `${r.h * 100}%`;
  };
  const setPickerRegion = (r) => {
    state.region = chestRules.clampRegion(r);
    chestRules.regionPercents(state.region).forEach((v, i) => { q(REGION_FIELDS[i]).value = String(v); });
    drawBox();
  };
  const fieldRegion = () => chestRules.regionFromFields(...REGION_FIELDS.map((id) => q(id).value));
  for (const id of REGION_FIELDS) {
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
  const stopLive = () => {
    clearInterval(state.liveTimer);
    state.liveTimer = null;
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
    if (state.liveTimer || document.hidden || !state.pickerLoaded || !state.watcherActive) return;
    state.liveTimer = setInterval(liveTick, CHEST_LIVE_FRAME_MS);
    liveTick();
  };

  // The preview is only drawing (the watch runs in the program): a hidden dashboard fetches no frames.
  document.addEventListener('visibilitychange', () => { if (document.hidden) stopLive(); else startLive(); });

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

  return () => {
    setPickerRegion(RECOMMENDED_CHEST_REGION);
    hotkeys.show();
    wireOverlayUrl('ov-chest', 'chest-counter', 'Chest tracker', true, { copied: 'Chest tracker URL copied' });
    hotkeys.registerStored();
    loadLook();
    invoke('chest_auto_status').then(answered(), () => {});
  };
}
