// Interim: the page scripts not yet turned into card modules run as before, as classic scripts on the names they
// used to find in the page's global scope. Each card module still to come is a stub over legacyCard(<builder>).
// This file goes once no card needs it.
import * as bridgeLib from './lib/bridge.js';
import * as dom from './lib/dom.js';
import * as fields from './lib/fields.js';
import * as hotkeys from './lib/hotkeys.js';
import * as hub from './lib/hub.js';
import * as net from './lib/net.js';
import * as notify from './lib/notify.js';
import * as obs from './lib/obs.js';
import * as overlay from './lib/overlay.js';
import * as pages from './lib/pages.js';
import * as storage from './lib/storage.js';
import * as text from './lib/text.js';
import * as values from './lib/values.js';
import { rememberReplayPath } from './pages/tools/obs-control.js';

// Old page scripts still in use, in their old order.
const OLD_SCRIPTS = ['pages/chat.js', 'pages/alerts.js', 'pages/cockpit.js', 'pages/home.js', 'pages/twitch.js',
  'pages/setup.js', 'pages/session.js'];

const builders = new Map();
const mounts = [];

function callPage(name, ...args) {
  const fn = window[name];
  if (typeof fn !== 'function') throw new Error(`page function ${name} is missing`);
  return fn(...args);
}

// The old builder `name` as a card module's builder.
export function legacyCard(name) {
  return (grid) => {
    const build = builders.get(name);
    if (!build) throw new Error(`page function ${name} is missing`);
    const { card, start } = build();
    grid.append(card);
    return start;
  };
}

// Old code calling what a card module now exports.
export const legacyExports = {};

export async function loadLegacy() {
  legacyExports.rememberReplayPath = rememberReplayPath;
  const { obj, hex, clamp, numberOr } = values;
  Object.assign(window, bridgeLib, dom, fields, hotkeys, hub, net, notify, obs, overlay, pages, storage, text, values, {
    storage: storage.pageStore,
    cardValues: { obj, hex, clamp, numberOr },
    escHtml: text.escapeHtml,
    callPage,
    registerCards: (...list) => { for (const b of list) builders.set(b.name, b); },
    registerPage: (mount) => mounts.push(mount),
    rememberSignal: (platform, patch) => callPage('rememberPlatformSignal', platform, patch),
    refreshCockpit: () => callPage('queueControlCenterRefresh'),
    cockpitText: (t) => callPage('controlErrorText', t),
    twitchClientId: () => { const el = dom.$('client-id'); return el ? String(el.value).trim() : ''; },
    cDisp: (rec) => {
      if (!rec || typeof rec !== 'object') return;
      if ('stream' in rec && dom.$('ov-c-stream')) dom.$('ov-c-stream').textContent = String(rec.stream);
      if ('alltime' in rec && dom.$('ov-c-alltime')) dom.$('ov-c-alltime').textContent = String(rec.alltime);
    },
  }, legacyExports);
  const loads = OLD_SCRIPTS.map((src) => new Promise((resolve) => {
    const s = document.createElement('script');
    s.src = src;
    s.async = false;
    s.onload = resolve;
    s.onerror = resolve;
    document.body.append(s);
  }));
  await Promise.all(loads);
}

// The old scripts' page-wide starts (run after every card's start).
export function legacyStart(grid) {
  for (const mount of mounts.splice(0)) {
    const m = mount(grid) || {};
    if (m.start) m.start();
  }
}
