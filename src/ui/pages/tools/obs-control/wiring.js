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

// `remember(path)` adds a confirmed clip to the history.
export function wireObsControl(card, remember) {
  const q = within(card);
  const tag = card.querySelector('.head-side .tag');
  let connected = false;
  let stored = {};

  replay.draw = () => {
    const n = replay.history.length;
    q('obs-history-count').textContent = n ? `${n} recent clip${n === 1 ? '' : 's'}` : 'No clips yet';
    q('obs-history').replaceChildren(...(n ? replay.history.map((path) => make('li', {},
      make('code', { class: 'path', text: path }),
      button(null, 'Reveal', 'btn ghost xs', { 'aria-label': `Reveal ${path}`,
        onclick: () => invoke('reveal_file', { path }).catch((err) => toast(errorText(err), 'err')) })))
      : [make('li', { class: 'muted', text: 'Confirmed clips will appear here.' })]));
    q('obs-replay-show').disabled = !replay.last;
  };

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

  // Drawn from the one OBS state (lib/obs.js), whichever card set it; a connection that came up loads the scenes.
  const setObsStatus = (on, detail) => setObsLink(on, detail);
  let afterConnect = async () => {};
  onObsLink(({ connected: on, detail }) => {
    const came = on && !connected;
    connected = on;
    if (came) afterConnect();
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
    tell('status changed');
  });
  // A read that failed because OBS went away says so on every card.
  const checkGone = (err) => invoke('obs_status').then((v) => { if (v !== true) setObsStatus(false, errorText(err)); }, () => {});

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
      fillScenes(q('obs-privacy-scene'), names, str(stored.privacy_scene), true);
      fillScenes(q('obs-main-scene'), names, str(stored.main_scene) || current, true);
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
      checkGone(err);
      setStatus(q('obs-stream-st'), 'stream status unavailable', 'warn');
      q('obs-stream-note').textContent = redactSecrets(errorText(err));
      q('obs-stream-start').disabled = false;
      q('obs-stream-stop').disabled = false;
    }
    tell('status changed');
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
    tell('status changed');
  };
  afterConnect = async () => {
    await loadScenes();
    await refreshStream();
    await refreshReplay();
  };

  const showPasswordStored = () => {
    q('obs-password').placeholder = stored.password_set === true ? 'saved — type to replace' : 'WebSocket password';
    q('obs-password-remove').hidden = stored.password_set !== true;
  };
  const loader = loadedCard(card, {
    load: () => invoke('get_obs_config'),
    apply: (cfg0) => {
      stored = cfg0 && typeof cfg0 === 'object' ? cfg0 : {};
      q('obs-host').value = str(stored.host, '127.0.0.1');
      q('obs-port').value = String(Number.isInteger(stored.port) && stored.port > 0 ? stored.port : 4455);
      q('obs-password').value = '';
      showPasswordStored();
      q('obs-mic').value = str(stored.mic_input, 'Mic/Aux');
      q('obs-clip-raid').checked = stored.clip_on_raid === true;
      q('obs-clip-tip').value = String(Number(stored.clip_on_tip_min) > 0 ? Math.floor(stored.clip_on_tip_min) : 0);
      fillScenes(q('obs-privacy-scene'), [], str(stored.privacy_scene), true);
      fillScenes(q('obs-main-scene'), [], str(stored.main_scene), true);
      for (const id of ['obs-privacy-scene', 'obs-main-scene']) {
        const v = str(id === 'obs-main-scene' ? stored.main_scene : stored.privacy_scene);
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
      stored = { ...config, password: '', password_set: stored.password_set === true || config.password !== '' };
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
      stored = { ...config, password_set: false };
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
      remember(path);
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
      remember(String(await invoke('obs_retry_capture')));
      toast('Replay clip saved after retry');
    } catch (err) {
      toast(errorText(err), 'err');
    }
    await refreshReplay();
    await refreshCapture();
  });
  q('obs-replay-show').addEventListener('click', () => {
    if (replay.last) invoke('reveal_file', { path: replay.last }).catch((err) => toast(errorText(err), 'err'));
  });
  q('obs-replay-refresh').addEventListener('click', async () => { await refreshReplay(); await refreshCapture(); });
  onShellEvent('capture', renderCapture);

  return () => {
    replay.history = readReplayHistory(pageStore.get(REPLAY_HISTORY_KEY));
    replay.last = replay.history[0] || '';
    replay.draw();
    const starting = ensureObsRunning();
    loader.load();
    starting.then(async (report) => {
      const on = report && report.connected === true ? true : await invoke('obs_status').then((v) => v === true, () => false);
      setObsStatus(on, report && report.error ? String(report.error) : '');
    });
    refreshCapture();
    // The answers only draw the card: a hidden dashboard asks nothing, and asks at once when it shows again.
    whileShown(async () => {
      if (!connected) return;
      await refreshStream();
      await refreshReplay();
    }, 5000);
  };
}
