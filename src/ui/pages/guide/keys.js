// The guide's cheat sheet: the keys and signs of the dashboard itself.
import { make } from '../../lib/dom.js';
import { HUB_PORT } from '../../lib/hub.js';

export function guideKeysCard(grid) {
  grid.append(make('section', { class: 'card span2', 'data-tab': 'guide', id: 'guide-keys' },
    make('div', { class: 'card-head' }, make('h2', { text: 'Guide & cheat sheet' })),
    make('ul', { class: 'guide-list' },
      make('li', {}, make('kbd', { text: 'Ctrl K' }), ' opens the search: type a few letters to jump to a page or a card.'),
      make('li', { text: "Drag the round handle at a card's top right, or focus it and use the arrow keys, to reorder a page's cards." }),
      make('li', {}, 'The ', make('b', { text: 'hub' }),
        ' pill is green while the overlay server on port ' + HUB_PORT + ' is running; OBS browser sources connect to it.'))));
}
