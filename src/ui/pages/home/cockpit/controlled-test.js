// The guarded controlled test: a preflight of the local pieces and the chosen destination, then (confirmed) a short
// OBS start whose local output it waits for; it never claims that a platform accepted the broadcast.
import { $ } from '../../../lib/dom.js';
import { invoke } from '../../../lib/bridge.js';
import { obsStreamState } from '../../../lib/obs.js';
import { toast } from '../../../lib/notify.js';
import { CONTROLLED_TEST, CONTROL_CENTER, CONTROL_PLATFORMS, CONTROL_TEST_POLL_MS, CONTROL_TEST_WINDOW_MS, controlErrorText, controlView, streamOf } from './state.js';
import { refreshControlCenter, renderControlCenter, renderControlledTest } from './wiring.js';

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// OBS answers a start or stop before its output has changed: the cockpit reads on once it has (or gives up after the
// test window), so it never shows the state from before the click.
export async function followStream(wantLive) {
  const until = Date.now() + CONTROL_TEST_WINDOW_MS;
  while (Date.now() < until) {
    try {
      if (obsStreamState(await invoke('obs_stream_status')).streaming === wantLive) return;
    } catch {
      return;
    }
    await pause(CONTROL_TEST_POLL_MS);
  }
}

export async function runControlledTest() {
  const t = CONTROLLED_TEST;
  if (t.running) return;
  Object.assign(t, { visible: true, running: true, startedAt: 0, title: 'Checking local setup', state: 'checking',
    result: 'Reading the hub, OBS, and destination activity before changing anything.', steps: [] });
  renderControlledTest();
  try {
    let rec;
    try {
      rec = await CONTROL_CENTER.read();
    } catch (err) {
      Object.assign(t, { title: 'Could not run the check', state: 'needs', result: controlErrorText(err, 'The local readiness check failed.') });
      return;
    }
    CONTROL_CENTER.data = rec;
    renderControlCenter(rec);
    const v = controlView(rec);
    const chosen = $('cc-test-platform').value || 'auto';
    let target = null;
    let targetError = '';
    if (chosen !== 'auto') {
      target = CONTROL_PLATFORMS.find((p) => p.key === chosen) || null;
      if (!target || !v.states[chosen]) { target = null; targetError = 'That destination is not available in the current status check.'; }
    } else {
      const key = CONTROL_PLATFORMS.map((p) => p.key).find((k) => v.states[k].state === 'ready')
        || CONTROL_PLATFORMS.map((p) => p.key).find((k) => v.states[k].state === 'warn');
      target = key ? CONTROL_PLATFORMS.find((p) => p.key === key) : null;
      if (!target) targetError = 'No connected destination is available yet.';
    }
    const ts = target ? v.states[target.key] : null;
    const label = target ? target.label : 'destination';
    const hubStep = ['Local hub', rec.hub === true ? 'ready' : rec.hub === null ? 'unknown' : 'needs'];
    const obsStep = ['OBS connection', rec.obs === true ? 'ready' : rec.obs === null ? 'unknown' : 'needs'];
    const step = (state, name, detail) => [state, name, detail];
    t.steps = [
      step(hubStep[1], hubStep[0], rec.hub === true ? 'The local overlay route is responding.'
        : rec.hub === null ? controlErrorText(rec.hubError, 'The overlay hub must be online first.') : 'The overlay hub must be online first.'),
      step(obsStep[1], obsStep[0], rec.obs === true ? 'OBS WebSocket is responding.'
        : rec.obs === null ? controlErrorText(rec.obsError, 'Connect OBS before starting a controlled test.') : 'Connect OBS before starting a controlled test.'),
      target ? step(ts.state === 'ready' ? 'ready' : ts.state === 'warn' ? 'warn' : 'needs', `${label} activity`,
        ts.state === 'ready' ? `${label} activity is feeding Glowcast.` : ts.detail)
        : step('needs', 'Selected destination', targetError || 'Choose a connected destination before starting.'),
      step('info', 'OBS output', 'Will be checked locally after you confirm the short test.'),
      step('info', 'Destination acceptance', `After OBS starts, check the ${label} dashboard. Local checks cannot prove platform acceptance.`),
    ];
    if (rec.hub !== true || rec.obs !== true || !ts || ts.state !== 'ready') {
      Object.assign(t, { title: 'Test not started', state: 'needs', result: ts && ts.state === 'warn'
        ? `${label} is connected but needs attention first. Reconnect it, refresh status, then try again.`
        : 'The preflight found a local piece that is not ready. Nothing was started.' });
      return;
    }
    renderControlledTest();
    if (!window.confirm(`Start a short controlled test for ${label}? This starts OBS and may broadcast to every destination configured in OBS. Continue?`)) {
      Object.assign(t, { title: 'Test not started', state: 'info', result: 'No broadcast was changed.' });
      return;
    }
    try {
      const began = Date.now();
      await invoke('obs_start_stream');
      Object.assign(t, { startedAt: Date.now(), title: `Checking ${label}`, state: 'checking',
        result: 'OBS start was requested. Waiting for OBS to confirm its local output.', steps: [
          ['ready', 'Local hub', 'The local overlay route is responding.'],
          ['ready', 'OBS connection', 'OBS WebSocket is responding.'],
          ['ready', `${label} activity`, `${label} activity was connected before the test started.`],
          ['checking', 'OBS output', 'Waiting for OBS to report a live output.'],
          ['info', 'Destination acceptance', `Check the ${label} dashboard after the output appears.`]] });
      renderControlledTest();
      let last = null;
      let pollError = '';
      while (Date.now() - began < CONTROL_TEST_WINDOW_MS) {
        try {
          last = obsStreamState(await invoke('obs_stream_status'));
          pollError = '';
          if (last.streaming || last.outputActive) break;
        } catch (err) {
          pollError = controlErrorText(err, 'OBS stream status could not be read.');
        }
        await pause(CONTROL_TEST_POLL_MS);
      }
      const after = await CONTROL_CENTER.read();
      CONTROL_CENTER.data = after;
      renderControlCenter(after);
      const s = streamOf(after);
      const confirmed = s.streaming || s.outputActive || !!(last && (last.streaming || last.outputActive));
      const now = controlView(after).states[target.key];
      const healthy = !now || now.state === 'ready';
      t.steps = [
        [after.hub === true ? 'ready' : 'needs', 'Local hub', after.hub === true ? 'The local overlay route is responding.' : 'The overlay hub is no longer responding.'],
        [after.obs === true ? 'ready' : 'needs', 'OBS connection', after.obs === true ? 'OBS WebSocket is responding.' : 'OBS is no longer connected.'],
        [healthy ? 'ready' : 'warn', `${label} activity`, healthy ? `${label} activity is still feeding the local path.`
          : (now && now.detail) || `${label} activity needs attention.`],
        confirmed ? ['ready', 'OBS output', 'OBS confirmed a local stream output.']
          : pollError ? ['warn', 'OBS output', pollError] : ['needs', 'OBS output', 'OBS did not confirm a local stream output within 12 seconds.'],
        ['info', 'Destination acceptance', `Check the ${label} dashboard and viewer-facing page; Glowcast cannot certify platform acceptance from local state.`],
      ];
      const passed = confirmed && healthy;
      Object.assign(t, { title: passed ? 'Local test passed' : 'Local test needs attention', state: passed ? 'ready' : 'warn',
        result: confirmed ? `OBS confirmed the local output for ${label}. Now verify that ${label} accepted it on its own dashboard; that is the remaining human proof.`
          : 'The stream was requested, but OBS did not provide a local confirmation in time. Do not treat the destination as live yet.' });
    } catch (err) {
      const text = controlErrorText(err, 'OBS rejected the start request. No platform acceptance is claimed.');
      Object.assign(t, { title: 'Test could not start', state: 'needs', result: text });
      toast(text, 'err');
    }
  } finally {
    t.running = false;
    renderControlledTest();
  }
}

export async function endControlledTest() {
  if (!streamOf(CONTROL_CENTER.data).streaming) return;
  if (!window.confirm('End the controlled test in OBS? This may stop every destination configured in OBS.')) return;
  try {
    await invoke('obs_stop_stream');
    toast('Controlled test ended in OBS');
    await followStream(false);
  } catch (err) {
    toast(controlErrorText(err), 'err');
  }
  await refreshControlCenter();
}

