// The tools page's clip trimmer: cut a video, GIF or sound on this machine and save it beside the alert media.
import { trimMarkup } from './trim/markup.js';
import { wireTrimmer } from './trim/wiring.js';

export function trimmerCard(grid) {
  const card = trimMarkup();
  grid.append(card);
  return wireTrimmer(card);
}
