// The overlays page's scene screens: starting soon, be right back, ending and waiting, with socials, music, a video
// and a logo.
import { sceneMarkup } from './scene/markup.js';
import { wireScene } from './scene/wiring.js';

export function sceneCard(grid) {
  const card = sceneMarkup();
  grid.append(card);
  return wireScene(card);
}
