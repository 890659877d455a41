// The alerts page's soundboard: short clips to audition in the dashboard (never on stream), send live to the sounds
// overlay, bind to a global hotkey or a channel-point reward.
import { soundboardMarkup } from './sounds/markup.js';
import { wireSoundboard } from './sounds/wiring.js';

export function soundboardCard(grid) {
  const card = soundboardMarkup();
  grid.append(card);
  return wireSoundboard(card);
}
