// The read-out card's voice list: every voice with a play and a Use button (engine presets, cloned voices, the
// system's voices), auditions, the read-out settings and the custom test.
import { invoke } from '../../../lib/bridge.js';
import { icon, make } from '../../../lib/dom.js';
import { setStatus } from '../../../lib/fields.js';
import { fetchWithTimeout } from '../../../lib/net.js';
import { feed, toast } from '../../../lib/notify.js';
import { errorText } from '../../../lib/text.js';
import { str } from '../../../lib/values.js';
import { startEngine } from './engine.js';
import { TTS, TTS_SAMPLE, computeGain, isSystemKey, previewVolume, secondsText, voiceLabel, voicesChanged } from './state.js';
import { q } from './view.js';
import { on } from '../../../lib/refresh.js';

export async function loadVoices() {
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
  voicesChanged();
}

export function loadSystemVoices() {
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
  return make('div', { class: inUse ? 'voice-row in-use' : 'voice-row', 'data-key': key },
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
}

export function renderVoiceList() {
  const box = q('tts-voices');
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
  q('tts-clone-open').hidden = !TTS.engineOn;
}

function audioContext() {
  if (!TTS.audio) TTS.audio = new (window.AudioContext || window.webkitAudioContext)();
  return TTS.audio;
}

function markPlaying(key) {
  TTS.nowKey = key;
  renderVoiceList();
}

function stopAudition() {
  if (!TTS.playing) return;
  try { TTS.playing.stop(); } catch (_) { /* already ended */ }
  TTS.playing = null;
  TTS.nowKey = null;
}

// A failed answer's error text: the body's `error` when it has one, else `fallback`.
async function failureText(r, fallback) {
  try { const b = await r.json(); if (b && b.error) return String(b.error); } catch (_) { /* not JSON */ }
  return fallback;
}

export async function auditionVoice(key, text) {
  const volume = previewVolume(q('tts-volume') ? q('tts-volume').value : '');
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
      const query = `text=${encodeURIComponent(text)}${key ? `&voice_id=${encodeURIComponent(key)}` : ''}`;
      const r = await fetchWithTimeout(`${TTS.base}/speak?${query}`, { cache: 'no-store' }, 120000);
      if (!r.ok) throw new Error(await failureText(r, `HTTP ${r.status}`));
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

function setReadoutVoice(key) {
  TTS.readoutVoice = key;
  renderVoiceList();
  saveReadout();
}

export async function saveReadout() {
  const volume = parseInt(q('tts-volume').value, 10);
  try {
    await invoke('set_readout_voice', { voiceId: TTS.readoutVoice || null, enabled: q('tts-enabled').checked,
      volume: Number.isFinite(volume) ? volume : 0 });
    setStatus(q('tts-save-st'), 'saved ✓', 'on');
    setTimeout(() => { if (q('tts-save-st').textContent === 'saved ✓') setStatus(q('tts-save-st'), ''); }, 1200);
  } catch (err) {
    setStatus(q('tts-save-st'), `couldn't save: ${errorText(err)}`, 'err');
    toast("Couldn't save read-out setting", 'err');
  }
}

export async function testSpeak() {
  const text = q('tts-test-text').value.trim();
  if (TTS.busy || !text) return;
  TTS.busy = true;
  const btn = q('tts-test');
  btn.disabled = true;
  setStatus(q('tts-test-st'), 'playing…');
  const key = TTS.readoutVoice;
  await auditionVoice(key, text);
  setStatus(q('tts-test-st'), `▶ ${voiceLabel(key)}`);
  btn.disabled = false;
  TTS.busy = false;
}

// Cloning: a name, a reference clip and the speaker's consent.
export function openClone() {
  TTS.samplePath = '';
  q('tts-clone-name').value = '';
  q('tts-clone-path').value = '';
  q('tts-consent').checked = false;
  setStatus(q('tts-clone-st'), '');
  q('tts-clone').hidden = false;
  updateCloneSave();
  q('tts-clone-name').focus();
}

export function updateCloneSave() {
  q('tts-clone-save').disabled = !(q('tts-clone-name').value.trim() && TTS.samplePath && q('tts-consent').checked);
}

export async function pickSample() {
  let path = null;
  try { path = await invoke('pick_voice_sample'); } catch (_) { path = null; }
  if (typeof path === 'string' && path) {
    TTS.samplePath = path;
    q('tts-clone-path').value = path;
  }
  updateCloneSave();
}

export async function saveVoice() {
  const name = q('tts-clone-name').value.trim();
  setStatus(q('tts-clone-st'), 'saving…');
  q('tts-clone-save').disabled = true;
  try {
    const r = await fetchWithTimeout(`${TTS.base}/voices`, {
      method: 'POST', cache: 'no-store', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ name, sample_path: TTS.samplePath, consent: true, source: '' }),
    }, 180000);
    if (!r.ok) throw new Error(await failureText(r, String(r.status)));
    q('tts-clone').hidden = true;
    setStatus(q('tts-clone-st'), '');
    await loadVoices();
    feed(`voice added: ${name}`, 'ok');
  } catch (err) {
    setStatus(q('tts-clone-st'), `failed: ${errorText(err)}`, 'err');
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

// The engine's state drawn in the list; a ready engine's voices read.
on('engine changed', renderVoiceList);
on('engine started', loadVoices);
