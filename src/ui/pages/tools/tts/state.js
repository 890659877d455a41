// The voice cards' shared state (the engine's address and voices, the read-out voice, auditions in flight) and their
// pure pieces. Tests read TTS and computeGain here.
import { str } from '../../../lib/values.js';

export const TTS_SAMPLE = 'Thanks for the five dollars, you absolute legend!';
export const TTS_POLL_MS = 1500;
export const TTS_DEPS_MISSING = /module|torch|chatterbox|no module named|import/i;

export const TTS = {
  base: 'http://127.0.0.1:4748',
  poll: null,
  pollRun: 0,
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

// Told when the engine's or the system's voices change (the Power-up card's voice picker follows).
const voiceWatchers = new Set();
export const onVoicesChanged = (fn) => { voiceWatchers.add(fn); };
export const voicesChanged = () => { for (const fn of voiceWatchers) fn(); };

// Level-matching gain of a decoded clip's first channel: aim at an RMS of 0.09, at most ×4, peaks kept under 0.97.
export function computeGain(samples) {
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

// The volume slider's text as a fraction 0..1; 0.8 when it does not read.
export function previewVolume(text) {
  const n = parseFloat(text);
  if (!Number.isFinite(n)) return 0.8;
  return Math.min(1, Math.max(0, n / 100));
}

export function secondsText(s) {
  return typeof s === 'number' && s > 0 ? `${s.toFixed(1)}s` : '';
}

export const isSystemKey = (key) => typeof key === 'string' && key.startsWith('browser:');

export function voiceLabel(key) {
  if (!key) return 'default clone';
  if (isSystemKey(key)) return key.slice('browser:'.length);
  const v = TTS.voices.find((x) => x.id === key);
  return v ? str(v.name, v.id) : key;
}
