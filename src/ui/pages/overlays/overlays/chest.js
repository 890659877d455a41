// The chest tracker, the last block of the stream overlays card: the chest-counter overlay's look and counts, its
// hotkeys, and the set-up of the assisted automatic watch (a snapshot of an OBS source, the watch area placed on it
// by default or by dragging, start and stop, the watch's status and live picture).
import { chestMarkup } from './chest/markup.js';
import { wireChest } from './chest/wiring.js';

// The block and its start.
export function chestTrackerBlock() {
  const block = chestMarkup();
  return { block, start: wireChest(block) };
}
