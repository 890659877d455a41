// The local voice engine as the read-out card runs it: started and stopped through the program, followed on its
// /health address until ready, its one-time runtime set-up, and its automatic starts (at the tools page's showing
// when the runtime is ready, and when the stream goes live). The voice list follows it on the bus: "engine changed" at
// every change of its state, "engine started" once it is ready.
import { invoke } from '../../../lib/bridge.js';
import { setStatus } from '../../../lib/fields.js';
import { ensureMediaTools } from '../../../lib/media-tools.js';
import { fetchWithTimeout } from '../../../lib/net.js';
import { feed } from '../../../lib/notify.js';
import { pageStore } from '../../../lib/storage.js';
import { errorKind, errorText } from '../../../lib/text.js';
import { str } from '../../../lib/values.js';
import { TTS, TTS_DEPS_MISSING, TTS_POLL_MS, isSystemKey } from './state.js';
import { q } from './view.js';
import { tell } from '../../../lib/refresh.js';

const ttsStatus = (text, style = '') => setStatus(q('tts-status'), text, style);
const dotsText = () => '.'.repeat((TTS.dots++ % 3) + 1);

function setTag(text) {
  const tag = q('tts-tag');
  if (!tag) return;
  tag.hidden = !text;
  tag.textContent = text || '';
  tag.classList.toggle('ok', /^ready/.test(text || ''));
  tag.classList.toggle('bad', text === 'error');
}

export function showEngine(on) {
  TTS.engineOn = on;
  q('tts-start').hidden = on;
  q('tts-stop').hidden = !on;
  q('tts-engine-area').hidden = !on;
  q('tts-device').disabled = on;
  if (!on) q('tts-clone').hidden = true;
  tell('engine changed');
}

function stopPoll() {
  if (TTS.poll) clearTimeout(TTS.poll);
  TTS.poll = null;
  TTS.pollRun += 1;
}

export function startPoll() {
  stopPoll();
  const run = ++TTS.pollRun;
  const tick = async () => {
    await pollHealth();
    // A poll stopped or replaced meanwhile schedules nothing more.
    if (run === TTS.pollRun && TTS.poll !== null) TTS.poll = setTimeout(tick, TTS_POLL_MS);
  };
  // The first look goes out at once, later ones every 1.5 s.
  TTS.poll = setTimeout(tick, 0);
}

async function pollHealth() {
  let h;
  try {
    const r = await fetchWithTimeout(`${TTS.base}/health`, { cache: 'no-store' });
    h = await r.json();
    if (!h || typeof h !== 'object') throw new Error('unreadable');
  } catch (_) {
    ttsStatus(`starting sidecar${dotsText()}`);
    return;
  }
  const error = typeof h.error === 'string' ? h.error : '';
  if (error && h.ready !== true) {
    stopPoll();
    setTag('error');
    TTS.engineLoading = false;
    if (TTS_DEPS_MISSING.test(error)) {
      await invoke('tts_stop').catch(() => {});
      showEngine(false);
      offerSetup('Voice engine deps are missing — set up the runtime once below.');
    } else {
      ttsStatus(`model failed: ${error}`, 'err');
      tell('engine changed');
    }
    return;
  }
  const device = str(h.device, 'cpu');
  // The engine says which speech it runs: espeak-ng needs no model, the neural one downloads its model once.
  const espeak = h.engine === 'espeak-ng';
  // espeak-ng runs on the CPU alone: the picker stops offering a GPU this engine does not have.
  if (espeak) {
    const picker = q('tts-device');
    picker.querySelector('option[value="cuda"]')?.remove();
    if (!['cpu', 'auto'].includes(picker.value)) picker.value = 'cpu';
  }
  const engine = espeak ? 'espeak-ng' : h.engine === 'chatterbox' ? 'the neural voice model' : '';
  if (h.ready === true) {
    stopPoll();
    TTS.engineLoading = false;
    const n = Number.isInteger(h.voices) ? h.voices : 0;
    setTag(`ready · ${device}`);
    ttsStatus(`Ready on ${device.toUpperCase()}${engine ? ` with ${engine}` : ''} · ${n} ${n === 1 ? 'voice' : 'voices'}.`, 'on');
    tell('engine started');
    return;
  }
  setTag('loading');
  ttsStatus(espeak ? `loading espeak-ng${dotsText()}`
    : `loading the neural voice model on ${device}${dotsText()} (first run downloads ~2 GB)`);
}

export async function startEngine() {
  ttsStatus('starting…');
  q('tts-setup').hidden = true;
  TTS.engineLoading = true;
  tell('engine changed');
  if (!(await ensureMediaTools('tts-status'))) {
    TTS.engineLoading = false;
    tell('engine changed');
    return;
  }
  try {
    await invoke('tts_start', { device: q('tts-device').value });
  } catch (err) {
    TTS.engineLoading = false;
    const text = errorText(err);
    if (errorKind(err) === 'not_found') offerSetup();
    else ttsStatus(`couldn't start: ${text}`, 'err');
    tell('engine changed');
    return;
  }
  showEngine(true);
  feed('voice engine starting', 'ok');
  startPoll();
}

export async function stopEngine() {
  stopPoll();
  TTS.engineLoading = false;
  await invoke('tts_stop').catch(() => {});
  showEngine(false);
  setTag('');
  ttsStatus('Engine off.');
  feed('voice engine stopped');
}

export function offerSetup(note) {
  ttsStatus(note || "Voice cloning isn't set up yet. Alerts still read aloud in your browser voice until then.", 'warn');
  q('tts-setup').hidden = false;
  q('tts-progress').hidden = true;
  q('tts-setup-btn').disabled = false;
}

export async function runSetup() {
  const btn = q('tts-setup-btn');
  btn.disabled = true;
  q('tts-progress').hidden = false;
  q('tts-bar').style.width = '2%';
  q('tts-stage').textContent = 'starting…';
  q('tts-detail').textContent = '';
  try {
    await invoke('tts_setup_env', { device: q('tts-device').value });
    feed('voice engine setup started');
  } catch (err) {
    q('tts-stage').textContent = `couldn't start setup: ${errorText(err)}`;
    btn.disabled = false;
  }
}

export function onTtsSetup(p) {
  const stage = q('tts-stage');
  const detail = q('tts-detail');
  if (p.kind === 'tts_setup_start') {
    q('tts-setup').hidden = false;
    q('tts-progress').hidden = false;
    q('tts-setup-btn').disabled = true;
    stage.textContent = 'starting…';
    feed('setting up voice engine runtime');
  } else if (p.kind === 'tts_setup_progress') {
    q('tts-progress').hidden = false;
    if (typeof p.pct === 'number') q('tts-bar').style.width = `${Math.min(100, Math.max(0, p.pct))}%`;
    if (p.stage) stage.textContent = String(p.stage);
    detail.textContent = p.detail ? String(p.detail) : '';
  } else if (p.kind === 'tts_setup_done') {
    q('tts-bar').style.width = '100%';
    stage.textContent = 'Done — starting the voice engine…';
    detail.textContent = '';
    feed('voice engine runtime ready', 'ok');
    setTimeout(() => {
      q('tts-setup').hidden = true;
      startEngine();
    }, 800);
  } else if (p.kind === 'tts_setup_error') {
    q('tts-setup-btn').disabled = false;
    stage.textContent = `setup failed: ${errorText(p.text)}`;
    detail.textContent = '';
    feed(`voice engine setup failed: ${errorText(p.text)}`, 'err');
  }
}

async function engineRuntimeReady() {
  try { return (await invoke('tts_env_status')).ready === true; } catch (_) { return false; }
}
export async function engineRunning() {
  try { return (await invoke('tts_running')) === true; } catch (_) { return false; }
}

// Each showing of the tools page; at most one start per page load, never a set-up.
export async function maybeAutostartTts() {
  if (TTS.autoDone) return;
  if (TTS.engineOn || TTS.engineLoading) { TTS.autoDone = true; return; }
  if (!(await engineRuntimeReady())) return;
  if (await engineRunning()) return;
  TTS.autoDone = true;
  startEngine();
}

export async function autostartTtsForLive() {
  if (pageStore.get('gc.tts.autolive') === '0') return;
  if (!q('tts-enabled').checked || isSystemKey(TTS.readoutVoice)) return;
  if (TTS.engineOn || TTS.engineLoading) return;
  if (!(await engineRuntimeReady()) || (await engineRunning())) return;
  feed('starting voice engine for your stream…', 'ok');
  startEngine();
}
