// The tools page's automations card: the streamer's rules (when something happens on stream, do something), listed,
// edited, checked, tested and saved as one list.
import { automationsMarkup } from './automations/markup.js';
import { wireAutomations } from './automations/wiring.js';

export function automationsCard(grid) {
  const card = automationsMarkup();
  grid.append(card);
  return wireAutomations(card);
}
