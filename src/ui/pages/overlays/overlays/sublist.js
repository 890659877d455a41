// The sub-list over the overlays page: a chip per card (as the page held them when first opened) shows that card
// alone; "All", and every visit to the page, shows them all again.
import { make } from '../../../lib/dom.js';

export const overlaySublist = {
  bar: null,
  targets: [],
  build(grid) {
    if (this.bar) return;
    const cards = [...grid.querySelectorAll(':scope > .card[data-tab="overlays"]')];
    if (!cards.length) return;
    this.targets = [null, ...cards];
    this.bar = make('div', { id: 'ov-sublist', class: 'ov-sublist', role: 'toolbar', 'aria-label': 'Overlay cards' },
      this.targets.map((target) => make('button', { type: 'button', class: 'chip', 'aria-pressed': 'false',
        text: target ? (target.querySelector('h2')?.textContent || '').trim() || 'Overlay' : 'All',
        onclick: () => this.filter(grid, target) })));
    cards[0].before(this.bar);
  },
  filter(grid, target) {
    grid.classList.toggle('ov-filter', !!target);
    for (const c of this.targets.slice(1)) c.classList.toggle('ov-hide', !!target && c !== target);
    [...this.bar.children].forEach((chip, i) => chip.setAttribute('aria-pressed', String(this.targets[i] === target)));
  },
  visit(tab) {
    const grid = document.querySelector('main.grid');
    if (tab !== 'overlays' || !grid) return;
    this.build(grid);
    if (this.bar) this.filter(grid, null);
  },
};
