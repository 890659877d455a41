// The overlays page's stream overlays card: counter (with its hotkeys), sponsor banner, goal bars, recent-event
// labels and, as its last block, the chest tracker; and the page's sub-list of cards, reset on every visit.
import { currentTab } from '../../lib/pages.js';
import { on } from '../../lib/refresh.js';
import { chestTrackerBlock } from './overlays/chest.js';
import { overlaysMarkup } from './overlays/markup.js';
import { overlaySublist } from './overlays/sublist.js';
import { wireOverlays } from './overlays/wiring.js';

let counts = null;

// Shows a counter record's stream and all-time counts (the card's own, and the home page's tile after a bump).
export function cDisp(rec) {
  if (!counts || !rec || typeof rec !== 'object') return;
  if ('stream' in rec) counts.stream.textContent = String(rec.stream);
  if ('alltime' in rec) counts.alltime.textContent = String(rec.alltime);
}

// The home page's counter tiles bump the same counter.
on('counter changed', cDisp);

export function streamOverlaysCard(grid) {
  const card = overlaysMarkup();
  const chest = chestTrackerBlock();
  card.append(chest.block);
  grid.append(card);
  counts = { stream: card.querySelector('#ov-c-stream'), alltime: card.querySelector('#ov-c-alltime') };
  const start = wireOverlays(card, cDisp);
  return () => {
    start();
    chest.start();
    document.addEventListener('gc-tab', (e) => overlaySublist.visit(e.detail));
    overlaySublist.visit(currentTab());
  };
}
