// The one-click OBS set-up of the "Add to OBS" card: the ticked overlays made into browser sources of the current
// scene (sized for the chosen canvas), an inline connect box while OBS is not connected, and the two read-only
// checks. It reads the OBS control card's connection and fills its password.
import { invoke } from '../../../lib/bridge.js';
import { within } from '../../../lib/dom.js';
import { setStatus } from '../../../lib/fields.js';
import { HUB } from '../../../lib/hub.js';
import { toast } from '../../../lib/notify.js';
import { OBS_NO_BROWSER_SOURCE, ensureObsRunning, lacksBrowserSource, obsBrowserSourceSupport, obsLink, onObsLink, setObsLink } from '../../../lib/obs.js';
import { onPageShown } from '../../../lib/pages.js';
import { pageStore } from '../../../lib/storage.js';
import { errorText, plural } from '../../../lib/text.js';
import { str } from '../../../lib/values.js';
import { ask, tell } from '../../../lib/refresh.js';
import { classifyAudio, classifySources, healthRows } from './health.js';
import { OBS_OVERLAYS, quickSetupMarkup } from './quick-setup-markup.js';

let canvasPick = null;

// The canvas new sources are sized for (landscape without the set-up).
export function obsCanvasSize() {
  return canvasPick && canvasPick.value === 'portrait'
    ? { width: 1080, height: 1920, label: 'portrait 1080 × 1920' }
    : { width: 1920, height: 1080, label: 'landscape 1920 × 1080' };
}

// The first-run guide's "Add to OBS" step is done once an overlay went into OBS.
export function markOverlaysInObs() {
  pageStore.set('gc.obsAdded', '1');
  tell('setup changed');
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

const SOURCE_CHIPS = { bad: 'needs attention', warn: 'review recommended', ok: 'looks healthy', info: 'nothing managed yet' };
const AUDIO_CHIPS = { bad: 'needs attention', warn: 'review recommended', ok: 'readable', info: 'no audio inputs found' };

export function initObsQuickSetup(card) {
  const block = quickSetupMarkup();
  card.append(block);
  const q = within(block);
  const starting = ensureObsRunning();
  canvasPick = q('obs-canvas');
  const storedCanvas = pageStore.get('gc.obs.canvas');
  if (storedCanvas === 'landscape' || storedCanvas === 'portrait') canvasPick.value = storedCanvas;
  canvasPick.addEventListener('change', () => pageStore.set('gc.obs.canvas', canvasPick.value));
  invoke('get_obs_config').then((cfg) => {
    if (cfg && cfg.password_set === true && !q('obs-quick-pass').value) {
      q('obs-quick-pass').placeholder = 'saved — type to replace';
    }
  }).catch(() => {});

  const state = q('obs-quick-state');
  // Drawn from the one OBS state (lib/obs.js), whichever card set it.
  onObsLink(async ({ connected, detail }) => {
    q('obs-connect-box').hidden = connected;
    if (!connected) {
      setStatus(state, `○ ${detail || 'OBS not connected — enable WebSocket below'}`, 'warn');
      return;
    }
    const browser = await obsBrowserSourceSupport();
    if (!obsLink().connected) return;
    if (browser === false) setStatus(state, `○ ${OBS_NO_BROWSER_SOURCE}`, 'warn');
    else setStatus(state, '● OBS connected — ready', 'on');
  });
  const refreshStatus = async (why = '') => {
    let connected = await invoke('obs_status').then((v) => v === true, () => false);
    if (!connected) connected = await invoke('obs_autoconnect').then((v) => v === true, () => false);
    setObsLink(connected, why);
    return connected;
  };
  starting.then((report) => refreshStatus(report && report.error ? String(report.error) : ''));
  onPageShown('setup', () => refreshStatus());

  q('obs-quick-connect').addEventListener('click', async () => {
    const st = q('obs-quick-connect-st');
    setStatus(st, 'connecting…');
    const password = q('obs-quick-pass').value;
    const { host, port: portText } = ask('obs connection');
    const port = parseInt(portText, 10);
    try {
      await invoke('obs_connect', { host: host || '127.0.0.1', port: Number.isFinite(port) && port > 0 ? port : 4455, password });
      tell('obs password', password);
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
        failures.push({ label: o.label, reason: errorText(err) || 'OBS refused it', err });
      }
    }
    setStatus(status, obsBatchLine(ok, failures, size.label), failures.length ? 'warn' : 'on');
    if (ok) {
      toast(`Added ${plural(ok, 'overlay')} to OBS`);
      markOverlaysInObs();
    } else {
      const reason = failures.every((f) => lacksBrowserSource(f.err)) ? OBS_NO_BROWSER_SOURCE : failures[0].reason;
      toast(`No overlay was added to OBS: ${reason}`, 'err');
    }
    add.disabled = false;
  });

  // A read-only check: its button off while it runs, its rows in the panel, a failure in its status line.
  const check = (buttonId, statusId, reading, run, failed) => {
    const b = q(buttonId);
    b.addEventListener('click', async () => {
      const status = q(statusId);
      b.disabled = true;
      setStatus(status, reading);
      try {
        setStatus(status, await run(), 'on');
      } catch (err) {
        setStatus(status, `${failed}: ${errorText(err)}`, 'warn');
      } finally {
        b.disabled = false;
      }
    });
  };
  check('obs-check-sources', 'obs-health-status', 'reading the current OBS scene…', async () => {
    const report = (await invoke('obs_browser_source_health')) || {};
    const scene = str(report.scene, 'current scene');
    const rows = classifySources(report);
    const n = (k) => rows.filter((r) => r.kind === k).length;
    const managed = rows.filter((r) => r.kind !== 'info').length;
    const counts = [managed ? `${managed} Glowcast` : 'no Glowcast sources', plural(n('bad'), 'problem'),
      plural(n('warn'), 'duplicate')];
    if (n('info')) counts.push(plural(n('info'), 'other browser source'));
    healthRows(q('obs-source-health'), rows, { counts, chip: SOURCE_CHIPS },
      [`No Browser Sources in “${scene}”`, 'Use the checklist above to add an overlay.']);
    return `checked “${scene}” · read-only`;
  }, "couldn't check OBS");
  check('obs-check-audio', 'obs-audio-status', 'reading OBS audio inputs…', async () => {
    const report = (await invoke('obs_audio_health')) || {};
    const rows = classifyAudio(report, ask('obs connection').mic);
    const readable = Array.isArray(report.inputs) ? report.inputs.length : 0;
    const skipped = Number.isInteger(report.unreadableInputs) ? report.unreadableInputs : 0;
    const counts = [plural(readable, 'readable input'), plural(rows.filter((r) => r.kind === 'bad').length, 'problem')];
    if (skipped > 0) counts.push(plural(skipped, 'non-audio input') + ' skipped');
    healthRows(q('obs-audio-health'), rows, { counts, chip: AUDIO_CHIPS },
      ['No readable OBS audio inputs', 'Add or check an audio input in OBS, then run this check again.']);
    return `checked ${plural(readable, 'readable audio input')} · read-only`;
  }, "couldn't check OBS audio");
}
