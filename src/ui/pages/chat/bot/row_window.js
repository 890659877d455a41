// A long list of rows drawn only where it can be seen: the rows go in blocks, and a block that is far from the
// screen is an empty stand-in of the height it had (or of a row's measured height times its rows). A block is drawn
// when it comes within a screen of the view and emptied again when it leaves it; nothing runs while the page rests.
// Short lists are drawn whole.
import { make } from '../../../lib/dom.js';

export const WINDOW_FROM = 200; // rows; below this the list is drawn whole
const BLOCK = 20; // rows per block
const FIRST_GUESS = 132; // px per row until a drawn block has been measured

// Fills `box` with one element per item (`rowOf(item)`); a list of WINDOW_FROM or more items is drawn in blocks as
// they near the screen. Answers a function that lets go of the list (before `box` is filled again).
export function fillRows(box, items, rowOf) {
  if (items.length < WINDOW_FROM) {
    box.replaceChildren(...items.map(rowOf));
    return () => {};
  }
  let perRow = FIRST_GUESS;
  const blocks = [];
  // A block lays its rows out as the list does, so the rows keep their spacing.
  const gap = getComputedStyle(box).rowGap;
  for (let start = 0; start < items.length; start += BLOCK) {
    const el = make('div', { class: 'row-block' });
    Object.assign(el.style, { display: 'flex', flexDirection: 'column', gap });
    const rows = Math.min(BLOCK, items.length - start);
    el.style.height = `${rows * perRow}px`;
    blocks.push({ el, start, rows, drawn: false, height: 0 });
  }
  const byEl = new Map(blocks.map((b) => [b.el, b]));
  const draw = (b) => {
    b.el.style.height = '';
    b.el.replaceChildren(...items.slice(b.start, b.start + b.rows).map(rowOf));
    b.drawn = true;
    b.height = b.el.getBoundingClientRect().height;
    if (b.height > 0 && perRow === FIRST_GUESS) {
      // The first measured block sets the stand-ins' height for the blocks not drawn yet.
      perRow = b.height / b.rows;
      for (const o of blocks) if (!o.drawn && !o.height) o.el.style.height = `${o.rows * perRow}px`;
    }
  };
  const empty = (b) => {
    b.height = b.el.getBoundingClientRect().height || b.height;
    // A row being typed in stays drawn.
    if (b.el.contains(document.activeElement)) return;
    b.el.style.height = `${b.height}px`;
    b.el.replaceChildren();
    b.drawn = false;
  };
  const seen = new IntersectionObserver((entries) => {
    for (const e of entries) {
      const b = byEl.get(e.target);
      if (!b) continue;
      if (e.isIntersecting && !b.drawn) draw(b);
      else if (!e.isIntersecting && b.drawn) empty(b);
    }
  }, { rootMargin: '100% 0px' });
  box.replaceChildren(...blocks.map((b) => b.el));
  for (const b of blocks) seen.observe(b.el);
  return () => seen.disconnect();
}
