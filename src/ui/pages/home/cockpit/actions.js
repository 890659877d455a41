// The cockpit's OBS actions: start or end the stream, the Replay Buffer, a replay clip; each reads again after.
import { $ } from '../../../lib/dom.js';
import { controlFocus } from '../../../lib/pages.js';
import { ensureObsRunning } from '../../../lib/obs.js';
import { invoke } from '../../../lib/bridge.js';
import { toast } from '../../../lib/notify.js';
import { CONTROL_CENTER, controlErrorText, replayRunning, streamOf } from './state.js';
import { followStream } from './controlled-test.js';
import { refreshControlCenter } from './wiring.js';
import { saveReplayClip } from '../quick-actions.js';

export async function obsAction() {
  const rec = CONTROL_CENTER.data;
  const btn = $('cc-obs-action');
  if (!rec || rec.obs !== true) {
    const r = await ensureObsRunning();
    if (r && r.error && !r.connected) toast(r.error, 'err');
    await refreshControlCenter();
    controlFocus('setup', 'card-obs');
    return;
  }
  if (!rec.obsStream) { await refreshControlCenter(); return; }
  const live = streamOf(rec).streaming;
  if (!window.confirm(`${live ? 'End' : 'Start'} the stream through OBS? This may ${live ? 'stop' : 'start'} every destination configured in OBS.`)) return;
  btn.disabled = true;
  try {
    await invoke(live ? 'obs_stop_stream' : 'obs_start_stream');
    toast(live ? 'OBS stream ended' : 'OBS stream started');
    await followStream(!live);
  } catch (err) {
    toast(controlErrorText(err), 'err');
  }
  await refreshControlCenter();
}

export async function replayAction() {
  const rec = CONTROL_CENTER.data;
  if (!rec || rec.obs !== true) return;
  if (!rec.obsReplay) { await refreshControlCenter(); return; }
  const running = replayRunning(rec);
  if (!window.confirm(`${running ? 'Stop' : 'Start'} the local Replay Buffer? This does not start or stop streaming.`)) return;
  $('cc-replay-action').disabled = true;
  try {
    await invoke(running ? 'obs_stop_replay' : 'obs_start_replay');
    toast(running ? 'Replay Buffer stopped' : 'Replay Buffer started');
  } catch (err) {
    toast(controlErrorText(err), 'err');
  }
  await refreshControlCenter();
}

export async function replaySave() {
  if (!replayRunning(CONTROL_CENTER.data)) {
    toast('Start Replay Buffer first', 'err');
    await refreshControlCenter();
    return;
  }
  $('cc-replay-save').disabled = true;
  await saveReplayClip();
  await refreshControlCenter();
}

