// The tournament tracker's state and its reading of the service's answers.
import { str } from '../../../lib/values.js';

export const AUTO_EVERY_MS = 75000;
export const finite = (v) => typeof v === 'number' && Number.isFinite(v);

// games: played today; shown: the overlay shows the tracker; windows: the region's listed windows, chosen: the
// streamer's; timer: the auto refresh; busy: a refresh runs; loaded: the stored configuration was read.
export const tourneyState = () => ({ games: 0, shown: false, windows: [], chosen: null, timer: null, busy: false,
  loaded: false });

// A window's cutoff as the fields take it ({ label, cutoff } where it sets them) and the status line's text;
// `updated` when a cutoff came. `auto`: the text of an automatic refresh.
export function readThreshold(th, auto) {
  if (th.type === 'rank') {
    const label = `Top ${th.rank}`;
    if (finite(th.cutoffPoints)) {
      return { label, cutoff: String(th.cutoffPoints), updated: true,
        text: auto ? `cutoff ${th.cutoffPoints} pts (live, auto)` : `cutoff ${th.cutoffPoints} pts (live)` };
    }
    return { label, updated: false, text: str(th.cutoffNote, 'no cutoff yet — leaderboard still filling; refetch after a few games') };
  }
  if (th.type === 'value') {
    const points = finite(th.points) ? th.points : 0;
    return { label: 'Reach', cutoff: String(points), updated: true,
      text: auto ? `cutoff ${points} pts (live, auto)` : `reach ${points} pts to qualify` };
  }
  return { updated: false, text: '' };
}
