// The dashboard's entry module: builds every page's cards into the grid, then starts the frame (rail, top bar,
// layout manager, palette) and the cards. The watchdog (watchdog.js, a classic script in the head) listens before
// any of this runs.
import { bridge, holdCommandsUntilListening, invoke } from './lib/bridge.js';
import { feed, toast } from './lib/notify.js';
import { TABS } from './lib/pages.js';
import { errorText } from './lib/text.js';
import { initLayoutManager } from './frame/layout.js';
import { initPalette } from './frame/palette.js';
import { initProfiles, initTabs } from './frame/rail.js';
import { initHubHealth, initUpdates, subscribeFrameEvents } from './frame/topbar.js';
import { watchGlowcastLink } from './lib/link.js';
import { cards as alerts } from './pages/alerts/index.js';
import { cards as chat } from './pages/chat/index.js';
import { cards as guide } from './pages/guide/index.js';
import { cards as home } from './pages/home/index.js';
import { cards as overlays } from './pages/overlays/index.js';
import { cards as session } from './pages/session/index.js';
import { cards as setup } from './pages/setup/index.js';
import { cards as tools } from './pages/tools/index.js';

const PAGES = { home, setup, alerts, overlays, chat, tools, session, guide };

// A card that fails to build is reported (the watchdog sees it) and the others still stand.
const report = (err) => setTimeout(() => { throw err; });

function buildCards(grid) {
  // Cards written in the page's markup (none in index.html) stand after the built ones.
  const written = [...grid.children];
  const starts = [];
  for (const tab of TABS) {
    for (const build of PAGES[tab]) {
      try {
        const start = build(grid);
        if (start) starts.push(start);
      } catch (err) { report(err); }
    }
  }
  grid.append(...written);
  return starts;
}

// Any element with data-ext opens its address in the system browser.
function initExternalLinks() {
  document.addEventListener('click', (e) => {
    const el = e.target instanceof Element ? e.target.closest('[data-ext]') : null;
    if (!el) return;
    e.preventDefault();
    invoke('open_external', { url: el.getAttribute('data-ext') }).catch((err) => toast(errorText(err), 'err'));
  });
}

function start() {
  if (!bridge) feed('The desktop bridge is not available on this page.', 'err');
  const grid = document.querySelector('main.grid');
  const starts = buildCards(grid);
  holdCommandsUntilListening(subscribeFrameEvents());
  initHubHealth();
  watchGlowcastLink();
  initProfiles();
  initTabs();
  initLayoutManager();
  initExternalLinks();
  initUpdates();
  initPalette();
  for (const s of starts) {
    try { s(); } catch (err) { report(err); }
  }
}

start();
