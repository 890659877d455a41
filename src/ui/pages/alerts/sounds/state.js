// The soundboard's rules: the dashboard-only listening level and address of a sound, and who holds a hotkey.
import { HUB_SHOWN } from '../../../lib/hub.js';

export const SOUND_PREVIEW_KEY = 'glowcast.soundPreviewVolume';
export const isRemote = (file) => /^https?:\/\//i.test(String(file));

// The dashboard-only listening level, 0-60 (never the stream's).
export function soundPreviewLevel(stored) {
  if (stored === null || stored === undefined || stored === '') return 25;
  const n = Number(stored);
  return Number.isFinite(n) ? Math.min(60, Math.max(0, Math.round(n))) : 25;
}

// Where a sound is listened to in the dashboard: its own address when remote, else the hub's copy.
export function soundPreviewSource(file) {
  const f = String(file ?? '');
  if (!f) return '';
  if (isRemote(f)) return f;
  return `${HUB_SHOWN}${f.startsWith('/') ? '' : '/'}${f}`;
}

// The first other sound already bound to `combo`, or null.
export function hotkeyHolder(sounds, combo, self) {
  return sounds.find((s) => s !== self && s.hotkey && s.hotkey === combo) || null;
}
