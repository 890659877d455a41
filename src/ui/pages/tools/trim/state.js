// The clip trimmer's state and its rules for the selection and the saved file's name.
import { extOf, inMediaDir, stemOf } from '../../../lib/paths.js';
import { str } from '../../../lib/values.js';

export const TRIM_GAP = 0.05;
export const secs = (t) => `${Number(t).toFixed(2)}s`;

// The probed file, its duration, the selection, the player, the media folder, whether a cut runs.
export const trimState = () => ({ info: null, dur: 0, inT: 0, outT: 0, el: null, outDir: '', busy: false });

// The selection after one end moved: both ends inside 0..dur, at least TRIM_GAP apart, the other end kept.
export function clampPair(inT, outT, dur, moved) {
  let a = Math.min(Math.max(0, inT), dur);
  let b = Math.min(Math.max(0, outT), dur);
  if (moved === 'in' && a > b - TRIM_GAP) a = Math.max(0, b - TRIM_GAP);
  if (moved === 'out' && b < a + TRIM_GAP) b = Math.min(dur, a + TRIM_GAP);
  return [a, b];
}

export function trimOutputPath(dir, info, path) {
  const ext = str(info && info.format) || extOf(path) || 'mp4';
  return inMediaDir(dir, `${stemOf(path)}-trim.${ext}`);
}
