// The overlays page's tournament tracker: points per day against the qualifying cutoff, both fetchable from the
// tournament service and refreshed every 75 s.
import { tourneyMarkup } from './tourney/markup.js';
import { wireTourney } from './tourney/wiring.js';

export function tourneyCard(grid) {
  const card = tourneyMarkup();
  grid.append(card);
  return wireTourney(card);
}
