// The tools page's voice cards: "Message read-outs" (the local voice engine, every voice with a play and a Use
// button, the read-out settings, cloning a voice, a custom test) and "Bits Power-up → voice TTS".
'use strict';

const TTS_SAMPLE = 'Thanks for the five dollars, you absolute legend!';
const TTS_POLL_MS = 1500;
const TTS_DEPS_MISSING = /module|torch|chatterbox|no module named|import/i;

const TTS = {
  base: 'http://127.0.0.1:4748',
  poll: null,
  voices: [],
  sysVoices: [],
  samplePath: '',
  readoutVoice: '',
  busy: false,
  synthCache: new Map(),
  nowKey: null,
  loadKey: null,
  auditionTurn: 0,
  engineLoading: false,
  engineOn: false,
  dots: 0,
  sysOpen: false,
  autoDone: false,
  audio: null,
  playing: null,
};

// ---- pure helpers (the tests reach them through the page) --------------------------------------------------------

// Level-matching gain of a decoded clip's first channel: aim at an RMS of 0.09, at most ×4, peaks kept under 0.97.
function computeGain(samples) {
  const n = samples ? samples.length : 0;
  if (!n) return 1;
  const step = Math.max(1, Math.floor(n / 80000));
  let sum = 0;
  let peak = 0;
  let taken = 0;
  for (let i = 0; i < n; i += step) {
    const v = samples[i];
    sum += v * v;
    const a = Math.abs(v);
    if (a > peak) peak = a;
    taken += 1;
  }
  const rms = Math.sqrt(sum / taken);
  if (rms < 0.0001) return 1;
  let gain = Math.min(0.09 / rms, 4);
  if (peak * gain > 0.97) gain = 0.97 / peak;
  return gain;
}

// The slider as a fraction 0..1; 0.8 when it does not read.
function previewVolume() {
  const n = parseFloat($('tts-volume') ? $('tts-volume').value : '');
  if (!Number.isFinite(n)) return 0.8;
  return Math.min(1, Math.max(0, n / 100));
}

// "Max characters read": a whole number clamped to 20..500, 200 when it does not read.
function charCap(el) {
  const n = parseInt(String(el ? el.value : ''), 10);
  return Number.isFinite(n) ? Math.min(500, Math.max(20, n)) : 200;
}

function secondsText(s) {
  return typeof s === 'number' && s > 0 ? `${s.toFixed(1)}s` : '';
}

const isSystemKey = (key) => typeof key === 'string' && key.startsWith('browser:');

function voiceLabel(key) {
  if (!key) return 'default clone';
  if (isSystemKey(key)) return key.slice('browser:'.length);
  const v = TTS.voices.find((x) => x.id === key);
  return v ? str(v.name, v.id) : key;
}

// ---- the engine ----------------------------------------------------------------------------------------------------

function ttsStatus(text, style = '') { setStatus('tts-status', text, style); }

function setTag(text) {
  const tag = $('tts-tag');
  if (!tag) return;
  tag.hidden = !text;
  tag.textContent = text || '';
  tag.classList.toggle('ok', /^ready/.test(text || ''));
  tag.classList.toggle('bad', text === 'error');
}

function showEngine(on) {
  TTS.engineOn = on;
  $('tts-start').hidden = on;
  $('tts-stop').hidden = !on;
  $('tts-engine-area').hidden = !on;
  $('tts-device').disabled = on;
  if (!on) $('tts-clone').hidden = true;
  renderVoiceList();
}

function stopPoll() {
  if (TTS.poll) clearTimeout(TTS.poll);
  TTS.poll = null;
  ttsPollRun += 1;
}

let ttsPollRun = 0;
function startPoll() {
  stopPoll();
  const run = ++ttsPollRun;
  const tick = async () => {
    await pollHealth();
    // A poll stopped or replaced meanwhile schedules nothing more.
    if (run === ttsPollRun && TTS.poll !== null) TTS.poll = setTimeout(tick, TTS_POLL_MS);
  };
  // The first look goes out at once, later ones every 1.5 s.
  TTS.poll = setTimeout(tick, 0);
}

const dotsText = () => '.'.repeat((TTS.dots++ % 3) + 1);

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
      renderVoiceList();
    }
    return;
  }
  const device = str(h.device, 'cpu');
  // The engine says which speech it runs: espeak-ng needs no model, the neural one downloads its model once.
  const espeak = h.engine === 'espeak-ng';
  const engine = espeak ? 'espeak-ng' : h.engine === 'chatterbox' ? 'the neural voice model' : '';
  if (h.ready === true) {
    stopPoll();
    TTS.engineLoading = false;
    const n = Number.isInteger(h.voices) ? h.voices : 0;
    setTag(`ready · ${device}`);
    ttsStatus(`Ready on ${device.toUpperCase()}${engine ? ` with ${engine}` : ''} · ${n} ${n === 1 ? 'voice' : 'voices'}.`, 'on');
    loadVoices();
    return;
  }
  setTag('loading');
  ttsStatus(espeak ? `loading espeak-ng${dotsText()}`
    : `loading the neural voice model on ${device}${dotsText()} (first run downloads ~2 GB)`);
}

async function loadVoices() {
  try {
    const r = await fetchWithTimeout(`${TTS.base}/voices`, { cache: 'no-store' });
    if (!r.ok) return;
    const body = await r.json();
    TTS.voices = Array.isArray(body && body.voices)
      ? body.voices.filter((v) => v && typeof v.id === 'string') : [];
  } catch (_) {
    return;
  }
  renderVoiceList();
  populatePowerVoices();
}

// Resolves true once ffmpeg and ffprobe are there; one provisioning at a time, every caller told its outcome.
const MEDIA_SETUP = { pending: null, statusId: null };
function ensureMediaTools(statusId) {
  MEDIA_SETUP.statusId = statusId;
  if (MEDIA_SETUP.pending) return MEDIA_SETUP.pending.promise;
  return invoke('media_tools_status').catch(() => ({ available: false })).then((s) => {
    if (s && s.available === true) return true;
    if (MEDIA_SETUP.pending) return MEDIA_SETUP.pending.promise;
    let resolve;
    const promise = new Promise((r) => { resolve = r; });
    MEDIA_SETUP.pending = { promise, resolve };
    setStatus(MEDIA_SETUP.statusId, 'fetching media tools (one-time ~210 MB)…');
    invoke('setup_media_tools').catch((err) => {
      setStatus(MEDIA_SETUP.statusId, `media tools setup failed: ${errorText(err)}`, 'err');
      finishMediaSetup(false);
    });
    return promise;
  });
}
function finishMediaSetup(ok) {
  const p = MEDIA_SETUP.pending;
  MEDIA_SETUP.pending = null;
  if (p) p.resolve(ok);
}
function onMediaSetup(p) {
  if (!MEDIA_SETUP.pending) return;
  if (p.kind === 'media_setup_progress' && p.stage) setStatus(MEDIA_SETUP.statusId, String(p.stage));
  if (p.kind === 'media_setup_done') {
    setStatus(MEDIA_SETUP.statusId, 'media tools ready.', 'on');
    finishMediaSetup(true);
  }
  if (p.kind === 'media_setup_error') {
    setStatus(MEDIA_SETUP.statusId, `media tools failed: ${errorText(p.text)}`, 'err');
    finishMediaSetup(false);
  }
}

async function startEngine() {
  ttsStatus('starting…');
  $('tts-setup').hidden = true;
  TTS.engineLoading = true;
  renderVoiceList();
  if (!(await ensureMediaTools('tts-status'))) {
    TTS.engineLoading = false;
    renderVoiceList();
    return;
  }
  try {
    await invoke('tts_start', { device: $('tts-device').value });
  } catch (err) {
    TTS.engineLoading = false;
    const text = errorText(err);
    if (/python/i.test(text)) offerSetup();
    else ttsStatus(`couldn't start: ${text}`, 'err');
    renderVoiceList();
    return;
  }
  showEngine(true);
  feed('voice engine starting', 'ok');
  startPoll();
}

async function stopEngine() {
  stopPoll();
  TTS.engineLoading = false;
  await invoke('tts_stop').catch(() => {});
  showEngine(false);
  setTag('');
  ttsStatus('Engine off.');
  feed('voice engine stopped');
}

function offerSetup(note) {
  ttsStatus(note || "Voice cloning isn't set up yet. Alerts still read aloud in your browser voice until then.", 'warn');
  $('tts-setup').hidden = false;
  $('tts-progress').hidden = true;
  $('tts-setup-btn').disabled = false;
}

async function runSetup() {
  const btn = $('tts-setup-btn');
  btn.disabled = true;
  $('tts-progress').hidden = false;
  $('tts-bar').style.width = '2%';
  $('tts-stage').textContent = 'starting…';
  $('tts-detail').textContent = '';
  try {
    await invoke('tts_setup_env', { device: $('tts-device').value });
    feed('voice engine setup started');
  } catch (err) {
    $('tts-stage').textContent = `couldn't start setup: ${errorText(err)}`;
    btn.disabled = false;
  }
}

function onTtsSetup(p) {
  const stage = $('tts-stage');
  const detail = $('tts-detail');
  if (p.kind === 'tts_setup_start') {
    $('tts-setup').hidden = false;
    $('tts-progress').hidden = false;
    $('tts-setup-btn').disabled = true;
    stage.textContent = 'starting…';
    feed('setting up voice engine runtime');
  } else if (p.kind === 'tts_setup_progress') {
    $('tts-progress').hidden = false;
    if (typeof p.pct === 'number') $('tts-bar').style.width = `${Math.min(100, Math.max(0, p.pct))}%`;
    if (p.stage) stage.textContent = String(p.stage);
    detail.textContent = p.detail ? String(p.detail) : '';
  } else if (p.kind === 'tts_setup_done') {
    $('tts-bar').style.width = '100%';
    stage.textContent = 'Done — starting the voice engine…';
    detail.textContent = '';
    feed('voice engine runtime ready', 'ok');
    setTimeout(() => {
      $('tts-setup').hidden = true;
      startEngine();
    }, 800);
  } else if (p.kind === 'tts_setup_error') {
    $('tts-setup-btn').disabled = false;
    stage.textContent = `setup failed: ${errorText(p.text)}`;
    detail.textContent = '';
    feed(`voice engine setup failed: ${errorText(p.text)}`, 'err');
  }
}

async function engineRuntimeReady() {
  try { return (await invoke('tts_env_status')).ready === true; } catch (_) { return false; }
}
async function engineRunning() {
  try { return (await invoke('tts_running')) === true; } catch (_) { return false; }
}

// Each showing of the tools page; at most one start per page load, never a set-up.
async function maybeAutostartTts() {
  if (TTS.autoDone) return;
  if (TTS.engineOn || TTS.engineLoading) { TTS.autoDone = true; return; }
  if (!(await engineRuntimeReady())) return;
  if (await engineRunning()) return;
  TTS.autoDone = true;
  startEngine();
}

async function autostartTtsForLive() {
  if (pageStore.get('gc.tts.autolive') === '0') return;
  if (!$('tts-enabled').checked || isSystemKey(TTS.readoutVoice)) return;
  if (TTS.engineOn || TTS.engineLoading) return;
  if (!(await engineRuntimeReady()) || (await engineRunning())) return;
  feed('starting voice engine for your stream…', 'ok');
  startEngine();
}

// ---- voices and auditions --------------------------------------------------------------------------------------------

function loadSystemVoices() {
  const synth = window.speechSynthesis;
  if (!synth || typeof synth.getVoices !== 'function') { TTS.sysVoices = []; return; }
  const seen = new Set();
  const list = [];
  for (const v of synth.getVoices()) {
    if (!v || !v.name || seen.has(v.name)) continue;
    seen.add(v.name);
    list.push({ name: v.name, lang: String(v.lang || '') });
  }
  const en = (v) => (/^en/i.test(v.lang) ? 0 : 1);
  list.sort((a, b) => en(a) - en(b) || a.name.localeCompare(b.name));
  TTS.sysVoices = list;
}

function voiceRow(key, name, { badge, sub, removable } = {}) {
  const inUse = TTS.readoutVoice === key;
  const play = make('button', { type: 'button', class: 'btn xs', text: '▶', 'aria-label': `Hear ${name}`,
    onclick: () => auditionVoice(key, TTS_SAMPLE) });
  const state = TTS.loadKey === key ? 'loading…' : TTS.nowKey === key ? '♪ playing' : '';
  const row = make('div', { class: inUse ? 'voice-row in-use' : 'voice-row', 'data-key': key },
    play,
    make('div', { class: 'voice-name' },
      make('b', { text: name }), badge ? make('span', { class: 'tag', text: badge }) : null,
      sub ? make('small', { text: sub }) : null),
    make('span', { class: 'voice-state', text: state }),
    inUse ? make('span', { class: 'voice-used', text: '✓ In use' })
      : make('button', { type: 'button', class: 'btn xs', text: 'Use', 'aria-label': `Use ${name}`,
        onclick: () => setReadoutVoice(key) }),
    removable ? make('button', { type: 'button', class: 'btn ghost xs', text: 'Remove', 'aria-label': `Remove ${name}`,
      onclick: () => deleteVoice(key, name) }) : null);
  return row;
}

function renderVoiceList() {
  const box = $('tts-voices');
  if (!box) return;
  box.replaceChildren();
  if (TTS.engineOn) {
    if (!TTS.voices.length && TTS.engineLoading) {
      box.append(make('p', { class: 'empty', text: "Loading your voices… they'll appear here in a moment." }));
    } else {
      const presets = TTS.voices.filter((v) => v.source === 'preset');
      if (presets.length) {
        box.append(make('div', { class: 'subhead' }, 'Preset voices ', make('small', { text: 'built-in' })));
        for (const v of presets) box.append(voiceRow(v.id, str(v.name, v.id), { badge: 'preset', sub: secondsText(v.seconds) }));
      }
      box.append(make('div', { class: 'subhead' }, 'Your cloned voices'));
      box.append(voiceRow('', 'Default (built-in clone)'));
      for (const v of TTS.voices.filter((x) => x.source !== 'preset')) {
        box.append(voiceRow(v.id, str(v.name, v.id), { sub: secondsText(v.seconds), removable: true }));
      }
    }
  } else if (TTS.engineLoading) {
    box.append(make('p', { class: 'empty', text: 'Starting the voice engine — your preset voices will appear here…' }));
  } else {
    const n = TTS.voices.length || 9;
    box.append(make('div', { class: 'engine-off' },
      icon('voice'), make('span', { text: `Turn on the voice engine to use the ${n} preset voices & clone your own.` }),
      make('button', { type: 'button', class: 'btn sm', text: 'Turn on voice engine', onclick: startEngine })));
  }
  if (TTS.sysVoices.length) {
    const details = make('details', { class: 'sys-voices', open: TTS.sysOpen || null },
      make('summary', {}, 'System voices ', make('small', { text: `${TTS.sysVoices.length} · no setup, no engine` })));
    details.addEventListener('toggle', () => { TTS.sysOpen = details.open; });
    for (const v of TTS.sysVoices) details.append(voiceRow(`browser:${v.name}`, v.name, { sub: v.lang }));
    box.append(details);
  }
  $('tts-clone-open').hidden = !TTS.engineOn;
}

function audioContext() {
  if (!TTS.audio) TTS.audio = new (window.AudioContext || window.webkitAudioContext)();
  return TTS.audio;
}

function markPlaying(key) {
  TTS.nowKey = key;
  renderVoiceList();
}

async function auditionVoice(key, text) {
  const volume = previewVolume();
  if (volume <= 0) { toast('Volume is at 0% — raise the slider', 'err'); return; }
  if (isSystemKey(key)) {
    const synth = window.speechSynthesis;
    if (!synth || typeof SpeechSynthesisUtterance !== 'function') { toast('No system voices on this device', 'err'); return; }
    // The system voice supersedes an engine clip that plays or still loads.
    TTS.auditionTurn += 1;
    TTS.loadKey = null;
    stopAudition();
    try {
      synth.cancel();
      const u = new SpeechSynthesisUtterance(text);
      const voice = synth.getVoices().find((v) => v.name === key.slice('browser:'.length));
      if (voice) u.voice = voice;
      u.volume = volume;
      u.onend = () => { if (TTS.nowKey === key) markPlaying(null); };
      u.onerror = u.onend;
      markPlaying(key);
      synth.speak(u);
    } catch (_) {
      markPlaying(null);
      toast("Couldn't play that voice", 'err');
    }
    return;
  }
  if (!TTS.engineOn) { toast('Start the voice engine to hear this voice', 'err'); return; }
  stopAudition();
  // A later tap supersedes this audition, also while its clip is still being synthesised: the clip it then gets
  // is cached but not played, and the marks are the later tap's.
  const turn = ++TTS.auditionTurn;
  const current = () => turn === TTS.auditionTurn;
  const cacheKey = `${key}|${text}`;
  try {
    let clip = TTS.synthCache.get(cacheKey);
    if (!clip) {
      TTS.loadKey = key;
      renderVoiceList();
      const q = `text=${encodeURIComponent(text)}${key ? `&voice_id=${encodeURIComponent(key)}` : ''}`;
      const r = await fetchWithTimeout(`${TTS.base}/speak?${q}`, { cache: 'no-store' }, 120000);
      if (!r.ok) {
        let message = `HTTP ${r.status}`;
        try { const b = await r.json(); if (b && b.error) message = String(b.error); } catch (_) { /* not JSON */ }
        throw new Error(message);
      }
      const buffer = await audioContext().decodeAudioData(await r.arrayBuffer());
      clip = { buffer, gain: computeGain(buffer.getChannelData(0)) };
      TTS.synthCache.set(cacheKey, clip);
    }
    if (!current()) return;
    TTS.loadKey = null;
    const ctx = audioContext();
    if (ctx.state === 'suspended') await ctx.resume();
    if (!current()) return;
    stopAudition();
    const source = ctx.createBufferSource();
    source.buffer = clip.buffer;
    const gain = ctx.createGain();
    gain.gain.value = clip.gain * volume;
    source.connect(gain).connect(ctx.destination);
    source.onended = () => {
      if (TTS.playing === source) { TTS.playing = null; markPlaying(null); }
    };
    TTS.playing = source;
    source.start();
    markPlaying(key);
  } catch (err) {
    if (!current()) return;
    TTS.loadKey = null;
    TTS.nowKey = null;
    renderVoiceList();
    toast(`Couldn't play that voice: ${errorText(err)}`, 'err');
  }
}

function stopAudition() {
  if (!TTS.playing) return;
  try { TTS.playing.stop(); } catch (_) { /* already ended */ }
  TTS.playing = null;
  TTS.nowKey = null;
}

function setReadoutVoice(key) {
  TTS.readoutVoice = key;
  renderVoiceList();
  saveReadout();
}

async function saveReadout() {
  const volume = parseInt($('tts-volume').value, 10);
  try {
    await invoke('set_readout_voice', { voiceId: TTS.readoutVoice || null, enabled: $('tts-enabled').checked,
      volume: Number.isFinite(volume) ? volume : 0 });
    setStatus('tts-save-st', 'saved ✓', 'on');
    setTimeout(() => { if ($('tts-save-st').textContent === 'saved ✓') setStatus('tts-save-st', ''); }, 1200);
  } catch (err) {
    setStatus('tts-save-st', `couldn't save: ${errorText(err)}`, 'err');
    toast("Couldn't save read-out setting", 'err');
  }
}

async function testSpeak() {
  const text = $('tts-test-text').value.trim();
  if (TTS.busy || !text) return;
  TTS.busy = true;
  const btn = $('tts-test');
  btn.disabled = true;
  setStatus('tts-test-st', 'playing…');
  const key = TTS.readoutVoice;
  await auditionVoice(key, text);
  setStatus('tts-test-st', `▶ ${voiceLabel(key)}`);
  btn.disabled = false;
  TTS.busy = false;
}

// ---- cloning -----------------------------------------------------------------------------------------------------------

function openClone() {
  TTS.samplePath = '';
  $('tts-clone-name').value = '';
  $('tts-clone-path').value = '';
  $('tts-consent').checked = false;
  setStatus('tts-clone-st', '');
  $('tts-clone').hidden = false;
  updateCloneSave();
  $('tts-clone-name').focus();
}

function updateCloneSave() {
  $('tts-clone-save').disabled = !($('tts-clone-name').value.trim() && TTS.samplePath && $('tts-consent').checked);
}

async function pickSample() {
  let path = null;
  try { path = await invoke('pick_voice_sample'); } catch (_) { path = null; }
  if (typeof path === 'string' && path) {
    TTS.samplePath = path;
    $('tts-clone-path').value = path;
  }
  updateCloneSave();
}

async function saveVoice() {
  const name = $('tts-clone-name').value.trim();
  setStatus('tts-clone-st', 'saving…');
  $('tts-clone-save').disabled = true;
  try {
    const r = await fetchWithTimeout(`${TTS.base}/voices`, {
      method: 'POST', cache: 'no-store', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ name, sample_path: TTS.samplePath, consent: true, source: '' }),
    }, 180000);
    if (!r.ok) {
      let message = String(r.status);
      try { const b = await r.json(); if (b && b.error) message = String(b.error); } catch (_) { /* not JSON */ }
      throw new Error(message);
    }
    $('tts-clone').hidden = true;
    setStatus('tts-clone-st', '');
    await loadVoices();
    feed(`voice added: ${name}`, 'ok');
  } catch (err) {
    setStatus('tts-clone-st', `failed: ${errorText(err)}`, 'err');
    updateCloneSave();
  }
}

async function deleteVoice(id, name) {
  try {
    await fetchWithTimeout(`${TTS.base}/voices/${encodeURIComponent(id)}`, { method: 'DELETE', cache: 'no-store' });
  } catch (_) {
    return;
  }
  await loadVoices();
  feed(`voice removed: ${name}`);
}

// ---- the read-out card -----------------------------------------------------------------------------------------------

function readoutCard() {
  const card = cardSection({ id: 'card-tts', tab: 'tools', title: 'Message read-outs', span2: true,
    head: [make('span', { id: 'tts-tag', class: 'tag', hidden: true })] });
  const device = make('select', { id: 'tts-device' },
    make('option', { value: 'cuda', text: 'GPU (CUDA)', selected: true }),
    make('option', { value: 'cpu', text: 'CPU' }),
    make('option', { value: 'auto', text: 'Automatic' }));
  const volume = make('input', { id: 'tts-volume', type: 'range', min: 0, max: 100, step: 1, value: '80' });
  card.append(
    make('p', { class: 'muted', text: 'Donor, sub and paid messages are read aloud in the alert overlay. System voices '
      + 'work with no set-up. Preset and cloned voices use the local voice engine, which runs the Chatterbox speech '
      + 'model (a download of about 2 GB on first use, near-instant on a GPU); its one-time set-up installs a private '
      + 'Python, PyTorch and Chatterbox (about 3 GB on a GPU machine, less on CPU) without a terminal.' }),
    make('div', { class: 'btn-row end' },
      field('Device', device),
      button('tts-start', 'Start voice engine', 'btn primary'),
      button('tts-stop', 'Stop engine', 'btn', { hidden: true }),
      statusLine('tts-status')),
    make('div', { id: 'tts-setup', class: 'setup-box', hidden: true },
      button('tts-setup-btn', '⚙ Set up voice engine', 'btn primary'),
      make('div', { id: 'tts-progress', class: 'setup-progress', hidden: true },
        make('div', { class: 'bar', role: 'progressbar', 'aria-label': 'Voice engine set-up' },
          make('div', { id: 'tts-bar', class: 'fill' })),
        make('b', { id: 'tts-stage', role: 'status', 'aria-live': 'polite' }),
        make('small', { id: 'tts-detail' }))),
    make('div', { class: 'checks' },
      checkbox('tts-enabled', 'Read donor messages aloud during alerts', { checked: true }),
      checkbox('tts-autolive', 'Turn on the voice engine automatically when I go live')),
    make('div', { class: 'btn-row' },
      make('label', { class: 'field grow' },
        make('span', {}, 'Read-out & preview volume ', make('small', { id: 'tts-volume-val', text: '80%' })), volume),
      statusLine('tts-save-st')),
    make('div', { id: 'tts-voices', class: 'voice-list' }),
    make('div', { id: 'tts-engine-area', hidden: true },
      button('tts-clone-open', '+ Clone your own', 'btn sm'),
      make('div', { id: 'tts-clone', class: 'clone-form', hidden: true },
        field('Name', input('tts-clone-name', { placeholder: 'e.g. My voice', maxlength: 60 })),
        make('label', { class: 'field' }, make('span', { text: 'Reference clip' }),
          make('div', { class: 'pick-row' },
            input('tts-clone-path', { readonly: true, placeholder: 'no clip chosen' }),
            button('tts-clone-pick', '…', 'btn sm', { 'aria-label': 'Choose a reference clip' }))),
        make('small', { class: 'hint', text: 'Audio or video works; about 10–20 s of clean, single-speaker speech '
          + 'clones best.' }),
        checkbox('tts-consent', 'The speaker in this clip consents to having their voice cloned.'),
        make('div', { class: 'btn-row' },
          button('tts-clone-save', 'Save voice', 'btn primary', { disabled: true }),
          button('tts-clone-cancel', 'Cancel', 'btn ghost'),
          statusLine('tts-clone-st'))),
      make('div', { class: 'btn-row end' },
        field('Test with your own words', input('tts-test-text', { value: TTS_SAMPLE }), null),
        button('tts-test', 'Play', 'btn', { 'aria-label': 'Play your test text with the read-out voice' }),
        statusLine('tts-test-st'))));
  card.querySelector('#tts-test-text').closest('.field').classList.add('grow');

  const on = (id, ev, fn) => card.querySelector(`#${id}`).addEventListener(ev, fn);
  on('tts-start', 'click', startEngine);
  on('tts-stop', 'click', stopEngine);
  on('tts-setup-btn', 'click', runSetup);
  on('tts-enabled', 'change', saveReadout);
  on('tts-volume', 'input', () => { $('tts-volume-val').textContent = `${$('tts-volume').value}%`; });
  on('tts-volume', 'change', saveReadout);
  on('tts-autolive', 'change', () => {
    const v = $('tts-autolive').checked;
    pageStore.set('gc.tts.autolive', v ? '1' : '0');
    toast(v ? 'Voice engine will start when you go live' : 'Auto-start on go-live off');
  });
  on('tts-clone-open', 'click', openClone);
  on('tts-clone-cancel', 'click', () => { $('tts-clone').hidden = true; });
  on('tts-clone-pick', 'click', pickSample);
  on('tts-clone-name', 'input', updateCloneSave);
  on('tts-consent', 'change', updateCloneSave);
  on('tts-clone-save', 'click', saveVoice);
  on('tts-test', 'click', testSpeak);

  onShellEvent('listener', (p) => {
    if (typeof p.kind !== 'string') return;
    if (p.kind.startsWith('tts_setup_')) onTtsSetup(p);
    else if (p.kind.startsWith('media_setup_')) onMediaSetup(p);
    else if (p.kind === 'stream_online') autostartTtsForLive();
  });

  const start = async () => {
    try {
      const port = await invoke('tts_port');
      if (Number.isInteger(port) && port > 0) TTS.base = `http://127.0.0.1:${port}`;
    } catch (_) { /* keeps 4748 */ }
    $('tts-autolive').checked = pageStore.get('gc.tts.autolive') !== '0';
    try {
      const r = await invoke('get_readout_voice');
      if (r && typeof r === 'object') {
        TTS.readoutVoice = typeof r.voice_id === 'string' ? r.voice_id : '';
        $('tts-enabled').checked = r.enabled !== false;
        const v = Number.isInteger(r.volume) ? Math.min(100, Math.max(0, r.volume)) : 80;
        $('tts-volume').value = String(v);
        $('tts-volume-val').textContent = `${v}%`;
      }
    } catch (_) { /* the defaults stay: on, 80, default clone */ }
    loadSystemVoices();
    if (window.speechSynthesis) {
      window.speechSynthesis.addEventListener('voiceschanged', () => { loadSystemVoices(); renderVoiceList(); populatePowerVoices(); });
    }
    renderVoiceList();
    populatePowerVoices();
    if (await engineRunning()) {
      TTS.engineLoading = true;
      showEngine(true);
      startPoll();
    }
    // The tools page starts the engine on its showing when the runtime is ready.
    onPageShown('tools', maybeAutostartTts);
    if (document.querySelector('main.grid.t-tools')) maybeAutostartTts();
  };
  return { card, start };
}

// ---- the Power-up card -------------------------------------------------------------------------------------------------

function populatePowerVoices() {
  const sel = $('ptts-voice');
  if (!sel) return;
  const current = sel.dataset.want ?? sel.value;
  const options = [['', 'Same as read-out voice']];
  for (const v of TTS.sysVoices.filter((x) => /^en/i.test(x.lang))) options.push([`browser:${v.name}`, `System: ${v.name}`]);
  const engine = [...TTS.voices].sort((a, b) => str(a.name, a.id).localeCompare(str(b.name, b.id)));
  for (const v of engine) options.push([v.id, str(v.name, v.id)]);
  if (current && !options.some(([k]) => k === current)) options.push([current, current]);
  sel.replaceChildren(...options.map(([value, text]) => make('option', { value, text })));
  sel.value = current || '';
  delete sel.dataset.want;
}

function powerStatus(c) {
  if (!c.enabled) return 'off (safe for tourney)';
  const which = c.match_name ? ` · Power-up "${c.match_name}"` : ' · any Power-up';
  return `on${which} · ${c.cooldown_secs}s cooldown`;
}

function powerCard() {
  const card = cardSection({ id: 'card-ptts', tab: 'tools', title: 'Bits Power-up → voice TTS' });
  card.append(
    make('p', { class: 'muted', text: 'Reads the message of a Twitch Bits Power-up aloud in the alert overlay.' }),
    checkbox('ptts-enabled', 'Read Power-up messages aloud — turn OFF for ranked / tourney'),
    field('Power-up name to read (blank = any)', input('ptts-match')),
    field('Voice', make('select', { id: 'ptts-voice' })),
    make('div', { class: 'num-grid' },
      field('Minimum Bits', numberInput('ptts-min', { min: 0 })),
      field('Per-viewer cooldown (seconds)', numberInput('ptts-cooldown', { min: 0 })),
      field('Max characters read', numberInput('ptts-cap', { min: 20, max: 500 }))),
    make('div', { class: 'checks' },
      checkbox('ptts-sayname', 'Say the viewer’s name first'),
      checkbox('ptts-mod', 'Filter with my Message filter')),
    make('div', { class: 'btn-row' },
      button('ptts-save', 'Save', 'btn primary'),
      button('ptts-test', '▶ Test read-out', 'btn'),
      statusLine('ptts-status')));

  const config = () => ({
    enabled: $('ptts-enabled').checked,
    match_name: $('ptts-match').value.trim(),
    voice_id: $('ptts-voice').value,
    min_bits: wholeOr($('ptts-min'), 0),
    cooldown_secs: wholeOr($('ptts-cooldown'), 0),
    char_cap: charCap($('ptts-cap')),
    say_name: $('ptts-sayname').checked,
    use_moderation: $('ptts-mod').checked,
  });
  const loader = loadedCard(card, {
    load: () => invoke('get_power_tts'),
    apply: (raw) => {
      const c = raw && typeof raw === 'object' ? raw : {};
      $('ptts-enabled').checked = c.enabled === true;
      $('ptts-match').value = str(c.match_name);
      $('ptts-min').value = String(count(c.min_bits, 0));
      $('ptts-cooldown').value = String(count(c.cooldown_secs, 60));
      $('ptts-cap').value = String(count(c.char_cap, 200));
      $('ptts-sayname').checked = c.say_name !== false;
      $('ptts-mod').checked = c.use_moderation !== false;
      $('ptts-voice').dataset.want = str(c.voice_id);
      populatePowerVoices();
    },
    saves: ['ptts-save'],
  });
  const save = async () => {
    if (!loader.loaded) return;
    const c = config();
    $('ptts-cap').value = String(c.char_cap);
    try {
      await invoke('set_power_tts', { config: c });
      setStatus('ptts-status', powerStatus(c), 'on');
      toast('Power-up TTS saved');
    } catch (err) {
      setStatus('ptts-status', errorText(err), 'err');
      toast(errorText(err), 'err');
    }
  };
  card.querySelector('#ptts-save').addEventListener('click', save);
  card.querySelector('#ptts-enabled').addEventListener('change', save);
  card.querySelector('#ptts-test').addEventListener('click', async () => {
    try {
      await invoke('test_power_tts', { text: null });
      setStatus('ptts-status', 'playing test read-out… (needs the alert overlay in OBS)');
    } catch (err) {
      setStatus('ptts-status', errorText(err), 'err');
      toast(errorText(err), 'err');
    }
  });
  return { card, start: loader.load };
}

registerCards(readoutCard, powerCard);
