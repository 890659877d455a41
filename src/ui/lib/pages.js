// The eight pages: which one is shown, switching to one, and a card's work at every showing of its page.
import { $, flashCard } from './dom.js';
import { pageStore } from './storage.js';

export const TABS = ['home', 'setup', 'alerts', 'overlays', 'chat', 'tools', 'session', 'guide'];
export const TAB_TITLES = {
  home: 'Command Center',
  setup: 'Go live & setup',
  alerts: 'Alerts',
  overlays: 'Overlays',
  chat: 'Chat & bot',
  tools: 'Tools',
  session: 'This session',
  guide: 'Guide & cheat sheet',
};

export function currentTab() {
  const stored = pageStore.get('gc.tab');
  return TABS.includes(stored) ? stored : 'home';
}

// Sends `gc-tab` (detail: the page) to the document, which onPageShown and the frame's layout reset answer.
export function showTab(key) {
  if (!TABS.includes(key)) key = 'home';
  const grid = document.querySelector('main.grid');
  if (grid) grid.className = `grid t-${key}`;
  for (const b of document.querySelectorAll('.rnav')) {
    b.classList.toggle('active', b.dataset.tab === key);
    if (b.dataset.tab === key) b.setAttribute('aria-current', 'page');
    else b.removeAttribute('aria-current');
  }
  const title = $('sect-title');
  if (title) title.textContent = TAB_TITLES[key];
  pageStore.set('gc.tab', key);
  // A page opens at its top; a jump to one of its cards scrolls there afterwards (controlFocus).
  window.scrollTo({ top: 0, left: 0, behavior: 'instant' });
  document.dispatchEvent(new CustomEvent('gc-tab', { detail: key }));
}

// Where the bars that stay on screen while the page scrolls (the top bar, the overlays page's chip row) end, as
// they stand once the page has scrolled under them.
function stickyBottom() {
  let bottom = 0;
  for (const bar of document.querySelectorAll('.topbar, .ov-sublist')) {
    if (bar.offsetParent === null && getComputedStyle(bar).position !== 'fixed') continue;
    const top = parseFloat(getComputedStyle(bar).top) || 0;
    bottom = Math.max(bottom, top + bar.getBoundingClientRect().height);
  }
  return bottom;
}

// The page, then one of its cards brought into view below the sticky bars and flashed. The scroll jumps at once
// where the system asks for reduced motion.
export function controlFocus(tab, cardId) {
  showTab(tab);
  if (!cardId) return;
  setTimeout(() => {
    const card = $(cardId);
    if (!card) return;
    const barred = stickyBottom();
    const room = window.innerHeight - barred;
    const box = card.getBoundingClientRect();
    // A card taller than the room is shown from its heading rather than from its middle.
    const above = box.height > room - 24 ? 12 : (room - box.height) / 2;
    const top = Math.max(0, box.top + window.scrollY - barred - above);
    const smooth = !window.matchMedia('(prefers-reduced-motion: reduce)').matches;
    window.scrollTo({ top, left: 0, behavior: smooth ? 'smooth' : 'instant' });
    flashCard(card);
  }, 40);
}

// Runs `fn` at every showing of the page, however it was switched to (rail, palette, a card's own jump).
export function onPageShown(tab, fn) {
  document.addEventListener('gc-tab', (e) => { if (e.detail === tab) fn(); });
}
