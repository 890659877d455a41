// The OBS control card's handlers: connection and settings (the password is stored by the program, never shown),
// scenes and mic, the stream, the replay buffer and clips with their capture record, refreshed every 5 s while
// connected and shown. Every change tells the cockpit.
import { invoke, onShellEvent } from '../../../lib/bridge.js';
import { make, whileShown, within } from '../../../lib/dom.js';
import { button, loadedCard, setStatus } from '../../../lib/fields.js';
import { toast } from '../../../lib/notify.js';
import { ensureObsRunning, obsStreamState, onObsLink, setObsLink } from '../../../lib/obs.js';
import { pageStore } from '../../../lib/storage.js';
import { errorText, redactSecrets } from '../../../lib/text.js';
import { str } from '../../../lib/values.js';
import { tell } from '../../../lib/refresh.js';
import { REPLAY_HISTORY_KEY, captureView, obsSettingsFrom, readReplayHistory, replay, runningTime } from './state.js';

// The card's context the handlers share: its lookup, its head tag, whether OBS is connected, the stored settings,
// the loader and `remember(path)`, which adds a confirmed clip to the history.
function drawHistory(c) {
  const { q } = c;
  const n = replay.history.length;
  q('obs-history-count').textContent = n ? `${n} recent clip${n === 1 ? '' : 's'}` : 'No clips yet';
  q('obs-history').replaceChildren(...(n ? replay.history.map((path) => make('li', {},
    make('code', { class: 'path', text: path }),
    button(null, 'Reveal', 'btn ghost xs', { 'aria-label': `Reveal ${path}`,
      onclick: () => invoke('reveal_file', { path }).catch((err) => toast(errorText(err), 'err')) })))
    : [make('li', { class: 'muted', text: 'Confirmed clips will appear here.' })]));
  q('obs-replay-show').disabled = !replay.last;
}

function renderCapture(c, rec) {
  const { q } = c;
  const v = captureView(rec);
  setStatus(q('obs-capture-st'), v.status, v.style);
  q('obs-capture-note').textContent = v.note;
  q('obs-capture-detail').textContent = v.detail;
  q('obs-capture-retry').disabled = !v.retry;
}

function refreshCapture(c) {
  return invoke('obs_capture_status').then((rec) => renderCapture(c, rec), (err) => {
    setStatus(c.q('obs-capture-st'), 'capture status unavailable', 'warn');
    c.q('obs-capture-note').textContent = redactSecrets(errorText(err));
  });
}

// Drawn from the one OBS state (lib/obs.js), whichever card set it; a connection that came up loads the scenes.
function showLink(c, { connected: on, detail }) {
  const { q } = c;
  const came = on && !c.connected;
  c.connected = on;
  if (came) afterConnect(c);
  setStatus(q('obs-status'), on ? 'connected ✓' : (detail || 'not connected'), on ? 'on' : (detail ? 'warn' : ''));
  q('obs-controls').hidden = !on;
  c.tag.hidden = !on;
  if (!on) {
    setStatus(q('obs-stream-st'), 'connect OBS to control the stream');
    setStatus(q('obs-replay-st'), 'connect OBS to control Replay Buffer');
    q('obs-stream-note').textContent = '';
    q('obs-replay-note').textContent = '';
    for (const id of ['obs-replay-start', 'obs-replay-stop', 'obs-replay-save']) q(id).disabled = true;
  }
  tell('status changed');
}

// A read that failed because OBS went away says so on every card.
const checkGone = (err) => invoke('obs_status').then((v) => { if (v !== true) setObsLink(false, errorText(err)); }, () => {});

function fillScenes(select, names, selected, none) {
  select.replaceChildren(...(none ? [make('option', { value: '', text: '— none —' })] : []),
    ...names.map((n) => make('option', { value: n, text: n })));
  select.value = names.includes(selected) || (none && selected === '') ? selected : (none ? '' : names[0] || '');
}

async function loadScenes(c) {
  const { q } = c;
  try {
    const r = (await invoke('obs_scenes')) || {};
    const { stored } = c;
    const names = Array.isArray(r.scenes) ? r.scenes.map(String) : [];
    const current = str(r.current);
    fillScenes(q('obs-scene'), names, current, false);
    fillScenes(q('obs-privacy-scene'), names, str(stored.privacy_scene), true);
    fillScenes(q('obs-main-scene'), names, str(stored.main_scene) || current, true);
  } catch (err) {
    setStatus(q('obs-status'), errorText(err), 'err');
  }
}

async function refreshStream(c) {
  const { q } = c;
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
    checkGone(err);
    setStatus(q('obs-stream-st'), 'stream status unavailable', 'warn');
    q('obs-stream-note').textContent = redactSecrets(errorText(err));
    q('obs-stream-start').disabled = false;
    q('obs-stream-stop').disabled = false;
  }
  tell('status changed');
}

async function refreshReplay(c) {
  const { q } = c;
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
  tell('status changed');
}

async function afterConnect(c) {
  await loadScenes(c);
  await refreshStream(c);
  await refreshReplay(c);
}

function showPasswordStored(c) {
  c.q('obs-password').placeholder = c.stored.password_set === true ? 'saved — type to replace' : 'WebSocket password';
  c.q('obs-password-remove').hidden = c.stored.password_set !== true;
}

function applyConfig(c, cfg0) {
  const { q } = c;
  c.stored = cfg0 && typeof cfg0 === 'object' ? cfg0 : {};
  const { stored } = c;
  q('obs-host').value = str(stored.host, '127.0.0.1');
  q('obs-port').value = String(Number.isInteger(stored.port) && stored.port > 0 ? stored.port : 4455);
  q('obs-password').value = '';
  showPasswordStored(c);
  q('obs-mic').value = str(stored.mic_input, 'Mic/Aux');
  q('obs-clip-raid').checked = stored.clip_on_raid === true;
  q('obs-clip-tip').value = String(Number(stored.clip_on_tip_min) > 0 ? Math.floor(stored.clip_on_tip_min) : 0);
  fillScenes(q('obs-privacy-scene'), [], str(stored.privacy_scene), true);
  fillScenes(q('obs-main-scene'), [], str(stored.main_scene), true);
  for (const id of ['obs-privacy-scene', 'obs-main-scene']) {
    const v = str(id === 'obs-main-scene' ? stored.main_scene : stored.privacy_scene);
    if (v) { q(id).append(make('option', { value: v, text: v })); q(id).value = v; }
  }
}

const settings = ({ q }) => obsSettingsFrom({ host: q('obs-host').value, port: q('obs-port').value,
  password: q('obs-password').value, privacyScene: q('obs-privacy-scene').value, mainScene: q('obs-main-scene').value,
  mic: q('obs-mic').value, clipOnRaid: q('obs-clip-raid').checked, clipOnTip: q('obs-clip-tip').value });

async function saveSettings(c) {
  const { q } = c;
  if (!c.loader.loaded) return;
  const config = settings(c);
  try {
    await invoke('set_obs_config', { config });
    c.stored = { ...config, password: '', password_set: c.stored.password_set === true || config.password !== '' };
    q('obs-host').value = config.host;
    q('obs-port').value = String(config.port);
    q('obs-mic').value = config.mic_input;
    q('obs-password').value = '';
    showPasswordStored(c);
    toast('OBS settings saved');
  } catch (err) {
    setStatus(q('obs-status'), errorText(err), 'err');
  }
}

async function removePassword(c) {
  const { q } = c;
  if (!c.loader.loaded) return;
  const config = { ...settings(c), password: '' };
  try {
    await invoke('set_obs_config', { config, forgetPassword: true });
    c.stored = { ...config, password_set: false };
    q('obs-password').value = '';
    showPasswordStored(c);
    toast('OBS password removed');
  } catch (err) {
    setStatus(q('obs-status'), errorText(err), 'err');
  }
}

async function connect(c) {
  const s = settings(c);
  setStatus(c.q('obs-status'), 'connecting…');
  try {
    await invoke('obs_connect', { host: s.host, port: s.port, password: s.password });
    setObsLink(true);
    toast('Connected to OBS');
  } catch (err) {
    setObsLink(false);
    toast(errorText(err), 'err');
  }
}

async function disconnect() {
  await invoke('obs_disconnect').catch(() => {});
  setObsLink(false);
}

async function streamAction(c, start) {
  const { q } = c;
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
  await refreshStream(c);
}

async function startReplay(c) {
  c.q('obs-replay-start').disabled = true;
  c.q('obs-replay-note').textContent = 'Starting OBS Replay Buffer…';
  await invoke('obs_start_replay').then(() => toast('Replay Buffer started'), (err) => toast(errorText(err), 'err'));
  await refreshReplay(c);
}

async function stopReplay(c) {
  if (!confirm('Stop the local Replay Buffer? This does not stop streaming, but it ends the current rolling clip window.')) return;
  c.q('obs-replay-stop').disabled = true;
  c.q('obs-replay-note').textContent = 'Stopping OBS Replay Buffer…';
  await invoke('obs_stop_replay').then(() => toast('Replay Buffer stopped'), (err) => toast(errorText(err), 'err'));
  await refreshReplay(c);
  // OBS reports the output a moment after it stopped.
  setTimeout(() => refreshReplay(c), 700);
}

async function saveReplay(c) {
  c.q('obs-replay-save').disabled = true;
  c.q('obs-replay-note').textContent = 'Saving clip and waiting for OBS to confirm the file…';
  let note;
  try {
    const path = String(await invoke('obs_save_replay'));
    c.remember(path);
    toast('Replay clip saved');
    note = `Saved to ${path}`;
  } catch (err) {
    toast(errorText(err), 'err');
    note = redactSecrets(errorText(err));
  }
  await refreshReplay(c);
  c.q('obs-replay-note').textContent = note;
}

async function retryCapture(c) {
  c.q('obs-capture-retry').disabled = true;
  c.q('obs-replay-note').textContent = 'Retrying the failed capture through OBS…';
  try {
    c.remember(String(await invoke('obs_retry_capture')));
    toast('Replay clip saved after retry');
  } catch (err) {
    toast(errorText(err), 'err');
  }
  await refreshReplay(c);
  await refreshCapture(c);
}

function start(c) {
  replay.history = readReplayHistory(pageStore.get(REPLAY_HISTORY_KEY));
  replay.last = replay.history[0] || '';
  replay.draw();
  const starting = ensureObsRunning();
  c.loader.load();
  starting.then(async (report) => {
    const on = report && report.connected === true ? true : await invoke('obs_status').then((v) => v === true, () => false);
    setObsLink(on, report && report.error ? String(report.error) : '');
  });
  refreshCapture(c);
  // The answers only draw the card: a hidden dashboard asks nothing, and asks at once when it shows again.
  whileShown(async () => {
    if (!c.connected) return;
    await refreshStream(c);
    await refreshReplay(c);
  }, 5000);
}

// `remember(path)` adds a confirmed clip to the history.
export function wireObsControl(card, remember) {
  const q = within(card);
  const c = { q, tag: card.querySelector('.head-side .tag'), connected: false, stored: {}, loader: null, remember };
  replay.draw = () => drawHistory(c);
  onObsLink((link) => showLink(c, link));
  c.loader = loadedCard(card, {
    load: () => invoke('get_obs_config'),
    apply: (cfg0) => applyConfig(c, cfg0),
    saves: ['obs-save', 'obs-password-remove'],
  });
  const click = (id, fn) => q(id).addEventListener('click', fn);
  click('obs-save', () => saveSettings(c));
  click('obs-password-remove', () => removePassword(c));
  click('obs-connect', () => connect(c));
  click('obs-disconnect', disconnect);
  click('obs-go-scene', () => invoke('obs_set_scene', { name: q('obs-scene').value })
    .then(() => toast('Scene switched'), (err) => toast(errorText(err), 'err')));
  for (const [id, muted, text] of [['obs-mute', true, 'Mic muted'], ['obs-unmute', false, 'Mic unmuted']]) {
    click(id, () => invoke('obs_mute_input', { input: q('obs-mic').value.trim(), muted })
      .then(() => toast(text), (err) => toast(errorText(err), 'err')));
  }
  click('obs-stream-start', () => streamAction(c, true));
  click('obs-stream-stop', () => streamAction(c, false));
  click('obs-stream-refresh', () => refreshStream(c));
  click('obs-replay-start', () => startReplay(c));
  click('obs-replay-stop', () => stopReplay(c));
  click('obs-replay-save', () => saveReplay(c));
  click('obs-capture-retry', () => retryCapture(c));
  click('obs-replay-show', () => {
    if (replay.last) invoke('reveal_file', { path: replay.last }).catch((err) => toast(errorText(err), 'err'));
  });
  click('obs-replay-refresh', async () => { await refreshReplay(c); await refreshCapture(c); });
  onShellEvent('capture', (rec) => renderCapture(c, rec));
  return () => start(c);
}
