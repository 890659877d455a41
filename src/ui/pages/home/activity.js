// The activity card: the frame's feed (lib/notify.js `feed` writes into #feed) with the listener's heartbeat beside
// its heading.
import { make } from '../../lib/dom.js';

export function activityCard(grid) {
  grid.append(make('section', { class: 'card span2', 'data-tab': 'home', id: 'activity' },
    make('div', { class: 'card-head' }, make('h2', { text: 'Activity' }),
      make('span', { id: 'home-heartbeat', class: 'heartbeat', role: 'status', text: 'listening — no events yet' })),
    // A scrolling log: focusable, so the keyboard can reach and scroll it.
    make('div', { id: 'feed', class: 'feed', tabindex: '0', role: 'region', 'aria-label': 'Activity feed' },
      make('div', { class: 'feed-empty', text: 'Nothing yet — events, alerts and status lines appear here.' }))));
}
