// Alert tests: a burst of twelve test follows, to see how the overlay queues a flood.
import { make } from '../../lib/dom.js';
import { invoke } from '../../lib/bridge.js';
import { feed } from '../../lib/notify.js';

const FLOOD_SIZE = 12;

export function alertTestsCard(grid) {
  const flood = make('button', { type: 'button', id: 'flood', class: 'btn', text: 'Flood test' });
  grid.append(make('section', { class: 'card', 'data-tab': 'alerts', id: 'alert-tests' },
    make('div', { class: 'card-head' }, make('h2', { text: 'Alert tests' })),
    make('p', { class: 'muted', text: 'Fire a burst of twelve test follows to see how the overlay queues a flood.' }),
    flood));
  flood.addEventListener('click', async () => {
    flood.disabled = true;
    try {
      for (let i = 1; i <= FLOOD_SIZE; i++) {
        await invoke('fire_alert', { event: 'follow', vars: { name: `Floodr${i}`, __test: 1 } });
      }
      feed('flood test: first 5 follows play, the remaining burst becomes one summary', 'fire');
    } finally {
      setTimeout(() => { flood.disabled = false; }, 1500);
    }
  });
}
