// The dashboard frame: start-up order, the shared page functions every card uses, page switching, the hub pill,
// updates, the profile switcher, the card layout manager and the command palette.
'use strict';

const TABS = ['home', 'setup', 'alerts', 'overlays', 'chat', 'tools', 'session', 'guide'];
const TAB_TITLES = {
  home: 'Command Center',
  setup: 'Go live & setup',
  alerts: 'Alerts',
  overlays: 'Overlays',
  chat: 'Chat & bot',
  tools: 'Tools',
  session: 'This session',
  guide: 'Guide & cheat sheet',
};
const DASHBOARD_INVOKE_TIMEOUT_MS = 5000;
const HUB_REQUEST_TIMEOUT_MS = 2500;
const HUB = 'http://localhost:4747';
const HUB_HEALTH_INTERVAL_MS = 5000;
const FEED_MAX = 60;
const OVERLAY_SWATCHES = ['#22d3a0', '#7c5cff', '#00d4ff', '#ffb648', '#ff4d5e', '#53fc18', '#ff3df0', '#ffffff'];
const TEST_VARS = {
  follow: { name: 'TestFollower' },
  bits: { name: 'TestCheerer', amount: 500, message: 'insane clutch!!' },
  subscription: { name: 'TestSub', amount: 1 },
  gift_sub: { name: 'TestGifter', amount: 5 },
  raid: { name: 'TestRaider', amount: 42 },
  tip: { name: 'TestTipper', amount: 10, message: 'love the stream <3' },
};

// ---- Bridge -------------------------------------------------------------------------------------------------------

const bridge = window.__GLOWCAST__;
// Commands wait until the page's event listeners are registered: events a command emits while it runs (a worker's
// reports, a profile switch) would otherwise reach the backend before anyone listens and be lost.
let listenersReady = Promise.resolve();
const invoke = (name, args) =>
  bridge
    ? listenersReady.then(() => bridge.core.invoke(name, args === undefined ? {} : args))
    : Promise.reject('the desktop bridge is not available');
const listen = (event, handler) =>
  bridge ? bridge.event.listen(event, handler) : Promise.reject('the desktop bridge is not available');

// ---- Shared page functions ----------------------------------------------------------------------------------------

const $ = (id) => document.getElementById(id);

function withTimeout(promise, ms, label = 'request') {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${label} timed out`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

function boundedInvoke(name, args, ms = DASHBOARD_INVOKE_TIMEOUT_MS) {
  return withTimeout(invoke(name, args), ms, name);
}

// Runs `fn` every `ms` while the dashboard is shown, and once at once each time it shows again. A hidden dashboard
// keeps no timer running: it does no periodic work and draws nothing until it is looked at.
function whileShown(fn, ms) {
  let timer = null;
  const sync = (shownAgain) => {
    if (document.hidden) {
      clearInterval(timer);
      timer = null;
    } else if (timer === null) {
      timer = setInterval(fn, ms);
      if (shownAgain) fn();
    }
  };
  document.addEventListener('visibilitychange', () => sync(true));
  sync(false);
}

function fetchWithTimeout(url, options = {}, ms = HUB_REQUEST_TIMEOUT_MS) {
  const ctl = typeof AbortController === 'function' ? new AbortController() : null;
  const timer = ctl ? setTimeout(() => ctl.abort(), ms) : null;
  const request = fetch(url, ctl ? { ...options, signal: ctl.signal } : options);
  return withTimeout(request, ms, 'overlay hub request').finally(() => { if (timer) clearTimeout(timer); });
}

let obsEnsureInFlight = null;
function ensureObsRunning() {
  if (obsEnsureInFlight) return obsEnsureInFlight;
  obsEnsureInFlight = invoke('obs_ensure_running')
    .catch((err) => ({ running: false, launched: false, connected: false, error: errorText(err) }))
    .finally(() => { obsEnsureInFlight = null; });
  return obsEnsureInFlight;
}

// Error texts shown or copied never carry a token. A labelled secret loses its value, and an authorisation scheme
// word ("Bearer", "Basic", "OAuth") counts as part of the value it introduces.
const LABELLED_SECRET = /\b(client[_\- ]?secret|access[_\- ]?token|refresh[_\- ]?token|authorization)\s*[:=]\s*(?:(?:bearer|basic|oauth)\s+)?[^\s,;]+/gi;
function redactSecrets(text) {
  return String(text)
    .replace(LABELLED_SECRET, '$1=[redacted]')
    .replace(/(authorization:\s*(?:bearer|oauth)\s+)[^\s"',;]+/gi, '$1[redacted]')
    .replace(/\b(bearer)\s+[A-Za-z0-9._~+/=-]{16,}/gi, '$1 [redacted]')
    .replace(/\boauth:[A-Za-z0-9]+/gi, 'oauth:[redacted]')
    .replace(/([?&](?:token|access_token|refresh_token|client_secret|key|code)=)[^&\s"']+/gi, '$1[redacted]')
    .replace(/("(?:access_token|refresh_token|client_secret|token|password)"\s*:\s*")[^"]*/gi, '$1[redacted]');
}

function errorText(err) {
  const raw = err && typeof err === 'object' && 'message' in err ? err.message : err;
  return redactSecrets(raw === undefined || raw === null ? 'unknown error' : raw);
}

function toast(message, kind = '') {
  const box = $('toasts');
  if (!box) return;
  const el = document.createElement('div');
  el.className = kind ? `toast ${kind}` : 'toast';
  el.textContent = kind === 'err' ? redactSecrets(message) : String(message);
  box.appendChild(el);
  requestAnimationFrame(() => el.classList.add('show'));
  setTimeout(() => {
    el.classList.remove('show');
    setTimeout(() => el.remove(), 220);
  }, 2400);
}

function escapeHtml(text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}
const escHtml = escapeHtml;

// For text that goes into a built attribute value: quotes as well as markup.
function escAttr(text) {
  return String(text).replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/'/g, '&#39;').replace(/</g, '&lt;')
    .replace(/>/g, '&gt;');
}

const two = (n) => String(n).padStart(2, '0');
function clockTime(d = new Date()) {
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

function feed(text, cls = '') {
  const box = $('feed');
  if (!box) return;
  const empty = box.querySelector('.feed-empty');
  if (empty) empty.remove();
  const line = document.createElement('div');
  line.className = cls ? `line ${cls}` : 'line';
  const time = document.createElement('span');
  time.className = 'time';
  time.textContent = clockTime();
  const body = document.createElement('span');
  body.className = 'text';
  body.textContent = cls === 'err' ? redactSecrets(text) : String(text);
  line.append(time, ' ', body);
  box.prepend(line);
  while (box.children.length > FEED_MAX) box.lastElementChild.remove();
}

function flash(button, text) {
  if (!button) return;
  const before = button.dataset.flashText ?? button.textContent;
  button.dataset.flashText = before;
  button.textContent = text;
  clearTimeout(button._flashTimer);
  button._flashTimer = setTimeout(() => {
    button.textContent = before;
    delete button.dataset.flashText;
  }, 1200);
}

function flashCard(el) {
  if (!el) return;
  el.classList.remove('gc-flash');
  void el.offsetWidth;  // restarts the animation
  el.classList.add('gc-flash');
  clearTimeout(el._flashTimer);
  el._flashTimer = setTimeout(() => el.classList.remove('gc-flash'), 1600);
}

function setPill(id, cls) {
  const pill = $(id);
  if (!pill) return;
  pill.classList.remove('on', 'warn');
  if (cls) pill.classList.add(cls);
  // The dot's colour is not the only sign of the state: a screen reader reads it from the pill's text.
  const said = pill.querySelector('.sr-only');
  const state = pill.dataset[cls === 'on' ? 'stateOn' : cls === 'warn' ? 'stateWarn' : 'stateOff'];
  if (said && state) said.textContent = `: ${state}`;
}

// An icon of the page's sprite (index.html), the same on every machine whatever its fonts.
function icon(name) {
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  svg.setAttribute('class', 'ic');
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('focusable', 'false');
  const use = document.createElementNS('http://www.w3.org/2000/svg', 'use');
  use.setAttribute('href', `#i-${name}`);
  svg.appendChild(use);
  return svg;
}

function cDisp(rec) {
  if (!rec || typeof rec !== 'object') return;
  if ('stream' in rec && $('ov-c-stream')) $('ov-c-stream').textContent = String(rec.stream);
  if ('alltime' in rec && $('ov-c-alltime')) $('ov-c-alltime').textContent = String(rec.alltime);
}

function testVars(event) {
  return { ...(TEST_VARS[event] || { name: 'Tester', amount: 1 }) };
}

// Whole number from the leading digits of a field, or the default.
function num(id, dflt) {
  const el = $(id);
  const n = el ? parseInt(String(el.value ?? el.textContent), 10) : NaN;
  return Number.isFinite(n) && n >= 0 ? n : dflt;
}

// ---- Hotkeys ------------------------------------------------------------------------------------------------------

const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'Meta']);

function comboFromEvent(e) {
  const mods = [];
  if (e.ctrlKey) mods.push('Control');
  if (e.shiftKey) mods.push('Shift');
  if (e.altKey) mods.push('Alt');
  if (e.metaKey) mods.push('Super');
  const key = e.code && e.code !== 'Unidentified' ? e.code : e.key;
  return [...mods, key].join('+');
}

// One capture at a time: starting another (on the same button or a second one) ends the running one first, so a
// key press never reaches two captures and every button gets its own text back.
let runningCapture = null;
function endCapture() {
  if (!runningCapture) return;
  const { button, before, onKey } = runningCapture;
  runningCapture = null;
  window.removeEventListener('keydown', onKey, true);
  button.textContent = before;
}

function captureCombo(button, label, callback) {
  endCapture();
  const before = button.textContent;
  button.textContent = `${label}: press keys…`;
  const onKey = (e) => {
    if (e.key !== 'Escape' && MODIFIER_KEYS.has(e.key)) return;
    e.preventDefault();
    e.stopPropagation();
    endCapture();
    if (e.key === 'Escape') return;
    const combo = comboFromEvent(e);
    button.textContent = `${label}: ${prettyHotkey(combo)}`;
    callback(combo);
  };
  runningCapture = { button, before, onKey };
  window.addEventListener('keydown', onKey, true);
}

const SHIFTED_KEYS = {
  Equal: ['=', '+'], Minus: ['-', '_'], BracketLeft: ['[', '{'], BracketRight: [']', '}'], Backslash: ['\\', '|'],
  Semicolon: [';', ':'], Quote: ["'", '"'], Backquote: ['`', '~'], Comma: [',', '<'], Period: ['.', '>'],
  Slash: ['/', '?'],
};
const SHIFTED_DIGITS = ')!@#$%^&*(';
const NAMED_KEYS = {
  Escape: 'Esc', ArrowUp: 'Up', ArrowDown: 'Down', ArrowLeft: 'Left', ArrowRight: 'Right',
  Space: 'Space', Enter: 'Enter', Tab: 'Tab', Backspace: 'Backspace', Delete: 'Delete',
};
const MODIFIER_NAMES = { Control: 'Ctrl', Super: 'Win', Shift: 'Shift', Alt: 'Alt' };

function prettyHotkey(combo) {
  if (!combo || !String(combo).trim()) return 'not set';
  const parts = String(combo).split('+');
  // "Control+Shift+Equal" splits cleanly; a bare "+" key never occurs in a canonical combo.
  const key = parts.pop();
  const shifted = parts.includes('Shift');
  const mods = parts.map((m) => MODIFIER_NAMES[m] || m);
  let shown = key;
  if (SHIFTED_KEYS[key]) shown = SHIFTED_KEYS[key][shifted ? 1 : 0];
  else if (/^Digit[0-9]$/.test(key)) shown = shifted ? SHIFTED_DIGITS[Number(key[5])] : key[5];
  else if (NAMED_KEYS[key]) shown = NAMED_KEYS[key];
  else if (/^Key[A-Z]$/.test(key)) shown = key.slice(3);
  return [...mods, shown].join('+');
}

// ---- One shared event stream to the hub ---------------------------------------------------------------------------

// Browsers allow six connections per host: one stream for the whole page, every card subscribes to it. No card reads
// the audio level or raw input, which come many times a second: the hub leaves them out of this stream.
const hubStream = (() => {
  const subscribers = new Set();
  let source = null;
  const open = () => {
    if (source || typeof EventSource !== 'function') return;
    source = new EventSource(`${HUB}/events?skip=loud,input`);
    source.onmessage = (e) => {
      let frame;
      try { frame = JSON.parse(e.data); } catch (_) { return; }
      for (const fn of subscribers) {
        try { fn(frame); } catch (err) { setTimeout(() => { throw err; }); }
      }
    };
  };
  return {
    subscribe(fn) {
      subscribers.add(fn);
      open();
      return () => subscribers.delete(fn);
    },
  };
})();

// ---- Pages --------------------------------------------------------------------------------------------------------

const storage = {
  get(key) { try { return localStorage.getItem(key); } catch (_) { return null; } },
  set(key, value) { try { localStorage.setItem(key, value); } catch (_) { /* storage full or off */ } },
};

function currentTab() {
  const stored = storage.get('gc.tab');
  return TABS.includes(stored) ? stored : 'home';
}

function showTab(key) {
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
  storage.set('gc.tab', key);
  // A page opens at its top; a jump to one of its cards scrolls there afterwards (controlFocus).
  window.scrollTo({ top: 0, left: 0, behavior: 'instant' });
  updateLayoutReset(key);
  // Pages that change with each visit (the overlays sub-list) listen for this.
  document.dispatchEvent(new CustomEvent('gc-tab', { detail: key }));
}

function controlFocus(tab, cardId) {
  showTab(tab);
  if (!cardId) return;
  setTimeout(() => {
    const card = $(cardId);
    if (!card) return;
    // A card taller than the view is shown from its heading rather than from its middle.
    const tall = card.getBoundingClientRect().height > window.innerHeight;
    card.scrollIntoView({ behavior: 'smooth', block: tall ? 'start' : 'center' });
    flashCard(card);
  }, 40);
}

function initTabs() {
  for (const b of document.querySelectorAll('.rnav')) b.addEventListener('click', () => showTab(b.dataset.tab));
  const home = $('rail-home');
  if (home) home.addEventListener('click', () => showTab('home'));
  showTab(currentTab());
}

// ---- Hub health pill ----------------------------------------------------------------------------------------------

function initHubHealth() {
  let healthy = null;
  const check = async () => {
    let ok = false;
    try {
      const res = await fetchWithTimeout(`${HUB}/overlay/overlay.html`, { cache: 'no-store' });
      ok = res.ok;
    } catch (_) {
      ok = false;
    }
    const pill = $('pill-hub');
    setPill('pill-hub', ok ? 'on' : 'warn');
    if (pill) {
      pill.title = ok ? "glowcast's built-in server is running. Your overlays can connect."
        : 'The overlay hub is unreachable. Glowcast will keep retrying; check for another instance or restart the app.';
    }
    if (healthy !== null && healthy !== ok) {
      if (ok) {
        feed('overlay hub is back — browser sources can reconnect', 'ok');
        toast('Overlay hub back online');
      } else {
        feed('overlay hub is unreachable — overlays may be stale', 'err');
        toast('Overlay hub unreachable - overlays may be stale', 'err');
      }
    }
    healthy = ok;
  };
  check();
  whileShown(check, HUB_HEALTH_INTERVAL_MS);
}

// ---- Version and updates ------------------------------------------------------------------------------------------

function initUpdates() {
  const banner = $('update-banner');
  const text = $('update-banner-text');
  const chip = $('update-chip');
  const install = $('update-install');

  invoke('app_version').then((v) => { if ($('version')) $('version').textContent = `v${v}`; }).catch(() => {});

  const setInstalling = (busy) => {
    if (install) install.disabled = busy;
    if (chip) chip.disabled = busy;
  };
  const runInstall = async () => {
    if ((install && install.disabled) || (chip && chip.disabled)) return;
    setInstalling(true);
    if (banner) {
      banner.classList.remove('err');
      banner.hidden = false;
    }
    if (text) text.textContent = 'Downloading update — the app will restart…';
    try {
      await invoke('install_update');
    } catch (err) {
      const msg = errorText(err);
      setInstalling(false);
      if (banner) banner.classList.add('err');
      if (text) text.textContent = `Update failed: ${msg}`;
      feed(`update failed: ${msg}`, 'err');
    }
  };
  if (install) install.addEventListener('click', runInstall);
  if (chip) chip.addEventListener('click', runInstall);
  const later = $('update-dismiss');
  if (later) later.addEventListener('click', () => { if (banner) banner.hidden = true; });

  invoke('check_update').then((info) => {
    if (!info || info.available !== true || !info.version || info.version === info.current) return;
    if (text) text.textContent = `v${info.version} is available (you're on v${info.current}).`;
    if (banner) banner.hidden = false;
    if (chip) chip.hidden = false;
  }).catch(() => {});
}

// ---- Profile switcher ---------------------------------------------------------------------------------------------

function profileDisc(label, title) {
  const d = document.createElement('button');
  d.type = 'button';
  d.className = 'profile-disc';
  d.textContent = label;
  d.title = title;
  return d;
}

async function initProfiles() {
  const box = $('rail-profiles');
  if (!box) return;
  let answer = null;
  try { answer = await invoke('list_profiles'); } catch (_) { answer = null; }
  const profiles = answer && Array.isArray(answer.profiles) ? answer.profiles : [];
  box.replaceChildren();
  if (!profiles.length) {
    const d = profileDisc('★', 'default profile');
    d.classList.add('active', 'grad');
    box.appendChild(d);
  }
  for (const p of profiles) {
    const name = String(p.name ?? '').trim();
    const d = profileDisc(name ? [...name][0].toUpperCase() : '?', name || String(p.id));
    if (p.color) d.style.background = String(p.color);
    else d.classList.add('grad');
    if (answer && p.id === answer.active) d.classList.add('active');
    d.addEventListener('click', async () => {
      try {
        await invoke('switch_profile', { id: String(p.id) });
        toast(`Switched to ${name || p.id}`);
        location.reload();
      } catch (err) {
        toast(errorText(err), 'err');
      }
    });
    box.appendChild(d);
  }
  const add = profileDisc('+', 'Add a profile');
  add.classList.add('add');
  add.addEventListener('click', async () => {
    const raw = window.prompt('Name this profile (e.g. the streamer\'s name):');
    const name = raw === null ? '' : raw.trim();
    if (!name) return;
    try {
      await invoke('create_profile', { name });
      toast(`Profile "${name}" created`);
      initProfiles();
    } catch (err) {
      toast(errorText(err), 'err');
    }
  });
  box.appendChild(add);
}

// ---- Fixed buttons ------------------------------------------------------------------------------------------------

function wireUi() {
  const copy = $('copy-url');
  if (copy) {
    copy.addEventListener('click', async () => {
      try {
        await navigator.clipboard.writeText($('obs-url').textContent);
        flash(copy, 'Copied!');
        toast('OBS overlay URL copied to clipboard');
        storage.set('gc.obsCopied', '1');
        if (typeof window.refreshOnboard === 'function') window.refreshOnboard();
      } catch (_) {
        flash(copy, 'Copy failed');
        toast("Couldn't copy — select the URL and copy manually", 'err');
      }
    });
  }
  const preview = $('open-preview');
  if (preview) {
    preview.addEventListener('click', () => {
      invoke('open_external', { url: $('obs-url').textContent }).catch((err) => toast(errorText(err), 'err'));
    });
  }
  const flood = $('flood');
  if (flood) {
    flood.addEventListener('click', async () => {
      flood.disabled = true;
      try {
        for (let i = 1; i <= 12; i++) {
          await invoke('fire_alert', { event: 'follow', vars: { name: `Floodr${i}`, __test: 1 } });
        }
        feed('flood test: first 5 follows play, the remaining burst becomes one summary', 'fire');
      } finally {
        setTimeout(() => { flood.disabled = false; }, 1500);
      }
    });
  }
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

// Overlay URL rows: "<prefix>-url", "<prefix>-copy", "<prefix>-open".
function wireOverlayUrl(prefix, name, label, demo = false) {
  const url = $(`${prefix}-url`);
  if (!url) return;
  invoke('overlay_url', { name }).then((u) => { url.textContent = String(u); }).catch(() => {});
  const copy = $(`${prefix}-copy`);
  if (copy) {
    copy.addEventListener('click', async () => {
      try {
        await navigator.clipboard.writeText(url.textContent);
        toast(`${label} overlay URL copied`);
      } catch (_) {
        toast("Couldn't copy", 'err');
      }
    });
  }
  const open = $(`${prefix}-open`);
  if (open) {
    open.addEventListener('click', () => {
      const address = demo ? `${url.textContent}?demo=1` : url.textContent;
      invoke('open_external', { url: address }).catch((err) => toast(errorText(err), 'err'));
    });
  }
}

function addColorEditor(swatchesId, colorId, name) {
  const swatches = $(swatchesId);
  const picker = $(colorId);
  if (!swatches || !picker) return;
  const push = (accent) => invoke('set_overlay_config', { name, config: { accent } }).catch(() => {});
  invoke('get_overlay_config', { name }).then((cfg) => {
    if (cfg && typeof cfg.accent === 'string') picker.value = cfg.accent;
  }).catch(() => {});
  for (const colour of OVERLAY_SWATCHES) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'swatch';
    b.style.background = colour;
    b.title = colour;
    b.addEventListener('click', () => {
      picker.value = colour;
      push(colour);
    });
    swatches.appendChild(b);
  }
  picker.addEventListener('input', () => push(picker.value));
}

// ---- Shell events -------------------------------------------------------------------------------------------------

function onHub(e) {
  const p = (e && e.payload) || {};
  if (p.addrInUse === true) {
    setPill('pill-hub', 'warn');
    toast('Overlay hub is waiting for port 4747 - another glowcast may be open', 'err');
  } else if (p.kind === 'panic' || p.kind === 'error') {
    setPill('pill-hub', 'warn');
    toast('Overlay hub hiccuped - retrying automatically', 'err');
  }
}

function onControl(e) {
  const p = (e && e.payload) || {};
  if (typeof p.mute === 'boolean' && typeof window.syncMuteUi === 'function') window.syncMuteUi(p.mute);
}

// Resolves once every listener is registered (or refused).
function subscribeShellEvents() {
  const quiet = (p) => p.catch(() => {});
  return Promise.all([
    quiet(listen('capture', () => {})),
    quiet(listen('control', onControl)),
    quiet(listen('hub', onHub)),
  ]);
}

// ---- Card layout manager ------------------------------------------------------------------------------------------

const LAYOUT_STORAGE_KEY = 'gc.layout.v1';
let LAYOUT_STATE = { version: 1, tabs: {} };

function layoutSlug(text) {
  const s = String(text).toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '').slice(0, 48);
  return s || 'card';
}

function cardsOf(tab) {
  return [...document.querySelectorAll(`main.grid > section.card[data-tab="${tab}"]`)];
}

function cardTitle(card) {
  const h = card.querySelector('h2, h3');
  const t = h ? h.textContent.replace(/\s+/g, ' ').trim() : '';
  return t || 'card';
}

function ensureLayoutKeys() {
  for (const tab of TABS) {
    const taken = new Set();
    cardsOf(tab).forEach((card, i) => {
      if (card.dataset.layoutKey) {
        taken.add(card.dataset.layoutKey);
        return;
      }
      const h = card.querySelector('h2, h3');
      let base = card.id || (h ? layoutSlug(h.textContent) : `card-${i + 1}`);
      let key = base;
      for (let n = 2; taken.has(key); n++) key = `${base}-${n}`;
      taken.add(key);
      card.dataset.layoutKey = key;
    });
  }
}

function readLayoutState() {
  try {
    const v = JSON.parse(storage.get(LAYOUT_STORAGE_KEY));
    if (v && v.version === 1 && v.tabs && typeof v.tabs === 'object' && !Array.isArray(v.tabs)) return v;
  } catch (_) { /* replaced by the default */ }
  return { version: 1, tabs: {} };
}

function saveLayoutState() {
  storage.set(LAYOUT_STORAGE_KEY, JSON.stringify(LAYOUT_STATE));
}

function defaultOrder(tab) {
  return cardsOf(tab).map((c) => c.dataset.layoutKey);
}

function normalizeOrder(tab, requested) {
  const known = defaultOrder(tab);
  const out = [];
  if (Array.isArray(requested)) {
    for (const k of requested) if (known.includes(k) && !out.includes(k)) out.push(k);
  }
  for (const k of known) if (!out.includes(k)) out.push(k);
  return out;
}

function currentOrder(tab) {
  return normalizeOrder(tab, LAYOUT_STATE.tabs[tab]);
}

function applyOrder(tab, order) {
  LAYOUT_STATE.tabs[tab] = order;
  const byKey = new Map(cardsOf(tab).map((c) => [c.dataset.layoutKey, c]));
  order.forEach((k, i) => { const c = byKey.get(k); if (c) c.style.order = String(i); });
}

function updateLayoutReset(tab) {
  const btn = $('layout-reset');
  if (!btn) return;
  const title = TAB_TITLES[tab] || TAB_TITLES.home;
  const custom = JSON.stringify(currentOrder(tab)) !== JSON.stringify(defaultOrder(tab));
  btn.hidden = !custom;
  btn.setAttribute('aria-label', `Reset ${title} card layout`);
  btn.dataset.tip = `Restore the ${title} cards to their default order.`;
  btn.title = btn.dataset.tip;
}

function moveCard(tab, key, toIndex) {
  const order = currentOrder(tab);
  const from = order.indexOf(key);
  if (from < 0) return;
  const to = Math.max(0, Math.min(order.length - 1, toIndex));
  if (to === from) return;
  order.splice(from, 1);
  order.splice(to, 0, key);
  applyOrder(tab, order);
  saveLayoutState();
  updateLayoutReset(tab);
}

function addReorderButton(tab, card) {
  card.classList.add('layout-card');
  const orb = document.createElement('button');
  orb.type = 'button';
  orb.className = 'layout-orb';
  orb.draggable = true;
  orb.title = 'Drag to reorder this card. Use Arrow Up or Down when focused.';
  orb.setAttribute('aria-label', `Reorder ${cardTitle(card)} card`);
  const hint = document.createElement('span');
  hint.className = 'layout-orb-hint';
  hint.textContent = 'Drag to reorder';
  orb.appendChild(hint);
  const key = card.dataset.layoutKey;

  orb.addEventListener('keydown', (e) => {
    const order = currentOrder(tab);
    const at = order.indexOf(key);
    const target = { ArrowUp: at - 1, ArrowLeft: at - 1, ArrowDown: at + 1, ArrowRight: at + 1, Home: 0,
      End: order.length - 1 }[e.key];
    if (target === undefined) return;
    e.preventDefault();
    moveCard(tab, key, target);
    orb.focus();
  });
  orb.addEventListener('dragstart', (e) => {
    card.classList.add('layout-dragging');
    e.dataTransfer.setData('text/plain', key);
    e.dataTransfer.effectAllowed = 'move';
  });
  orb.addEventListener('dragend', clearDragClasses);
  card.prepend(orb);
}

function clearDragClasses() {
  for (const c of document.querySelectorAll('.layout-dragging, .layout-drop-target')) {
    c.classList.remove('layout-dragging', 'layout-drop-target', 'layout-drop-before', 'layout-drop-after');
  }
}

function wireDropTarget(tab, card) {
  const dragged = () => document.querySelector('.layout-dragging');
  const acceptable = () => {
    const d = dragged();
    return d && d !== card && d.dataset.tab === tab;
  };
  card.addEventListener('dragover', (e) => {
    if (!acceptable()) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'move';
    const r = card.getBoundingClientRect();
    const after = e.clientY > r.top + r.height / 2;
    card.classList.add('layout-drop-target');
    card.classList.toggle('layout-drop-after', after);
    card.classList.toggle('layout-drop-before', !after);
  });
  card.addEventListener('dragleave', (e) => {
    if (e.relatedTarget instanceof Node && card.contains(e.relatedTarget)) return;
    card.classList.remove('layout-drop-target', 'layout-drop-before', 'layout-drop-after');
  });
  card.addEventListener('drop', (e) => {
    if (!acceptable()) return;
    e.preventDefault();
    const key = dragged().dataset.layoutKey;
    const after = card.classList.contains('layout-drop-after');
    const order = currentOrder(tab);
    const from = order.indexOf(key);
    let to = order.indexOf(card.dataset.layoutKey) + (after ? 1 : 0);
    if (from < to) to -= 1;
    clearDragClasses();
    moveCard(tab, key, to);
  });
}

function initLayoutManager() {
  ensureLayoutKeys();
  LAYOUT_STATE = readLayoutState();
  for (const tab of TABS) {
    for (const card of cardsOf(tab)) {
      addReorderButton(tab, card);
      wireDropTarget(tab, card);
    }
    applyOrder(tab, currentOrder(tab));
  }
  saveLayoutState();
  const reset = $('layout-reset');
  if (reset) {
    reset.addEventListener('click', () => {
      const tab = currentTab();
      applyOrder(tab, defaultOrder(tab));
      saveLayoutState();
      reset.hidden = true;
      toast(`${TAB_TITLES[tab]} layout reset`);
    });
  }
  updateLayoutReset(currentTab());
}

// ---- Command palette ----------------------------------------------------------------------------------------------

const PALETTE_ITEMS = [
  ['Home · Command Center', 'home', '', 'dashboard tiles quick'],
  ['Go live (Twitch)', 'setup', '', 'connect twitch start eventsub'],
  ['OBS overlay source URL', 'setup', '', 'browser source obs url copy'],
  ['Import alerts (Botrix / StreamElements)', 'setup', '', 'alerts import bid streamelements jwt'],
  ['Share your setup (.gcpack)', 'setup', '', 'pack export import'],
  ['Go-live announcement (Discord)', 'setup', '', 'discord webhook tweet announce'],
  ['Startup & hotkeys', 'setup', '', 'autostart login panic marker hotkey'],
  ['Alerts · test, edit look & per-tier variations', 'alerts', '',
    'test fire edit font colour color animation tier variation t3 sub bits threshold'],
  ['Master volume', 'alerts', '', 'loud sound volume blast ears'],
  ['Normalize loudness', 'alerts', '', 'loudnorm even level lufs'],
  ['Stream delay sync', 'alerts', '', 'delay sync viewers offset'],
  ['Tips & donations', 'alerts', '', 'streamlabs streamelements tip donate'],
  ['Sound alerts & redeems', 'alerts', '', 'soundboard channel points redeem'],
  ['Overlays', 'overlays', '', 'counter banner goals labels'],
  ['Chest tracker', 'overlays', 'chest-tracker', 'chest counter fortnite pirate automatic watch progress treasure'],
  ['Subathon timer', 'overlays', '', 'subathon countdown'],
  ['Scene screens (Starting / BRB / Waiting)', 'overlays', '',
    'scene brb starting soon ending waiting next game break'],
  ['Fortnite tournament tracker', 'overlays', '', 'tournament cup cutoff score points epic ign region auto refresh'],
  ['Chat popout & layout', 'chat', '', 'chat floating pop out resize maximize full screen'],
  ['Leaderboard overlay', 'overlays', '', 'points top viewers leaderboard'],
  ['Giveaways', 'overlays', '', 'enter winner draw giveaway'],
  ['Now playing (Spotify)', 'overlays', '', 'spotify music now playing'],
  ['Chat overlay', 'chat', '', 'unified chat overlay popout'],
  ['Chat bot & commands', 'chat', '', 'bot commands sens gear keybinds'],
  ['Channel points / loyalty', 'chat', '', 'points watch time loyalty'],
  ['Song requests', 'chat', '', 'sr song request youtube music queue'],
  ['Clips (!clip)', 'chat', '', 'clip clips twitch viewer chat'],
  ['Raid shoutout (auto)', 'chat', '', 'raid shoutout so welcome auto follow raider'],
  ['Message read-outs (preset & cloned voices)', 'tools', '',
    'voice clone read donations tts preset system ready-made pick'],
  ['Message filter', 'tools', '', 'profanity slur moderation filter'],
  ['Automations', 'tools', 'card-automations', 'rules automation trigger action when raid follow'],
  ['Trim a clip', 'tools', '', 'ffmpeg cut trim clip'],
  ['OBS control', 'setup', '', 'start stop end stream scene mic mute clip replay obs websocket'],
  ['Stream markers', 'home', '', 'mark moment editor vod marker clip'],
  ['Session stats & stream history', 'session', '', 'recap analytics totals session history trend lifetime past'],
  ['Guide & cheat sheet', 'guide', '', 'help guide commands how to'],
].map(([label, tab, card, keywords]) => ({ label, tab, card, keywords }));

function paletteMatches(query) {
  const q = String(query).toLowerCase().trim();
  if (!q) return PALETTE_ITEMS.slice();
  return PALETTE_ITEMS.filter((it) => it.label.toLowerCase().includes(q) || it.keywords.includes(q));
}

function initPalette() {
  const box = $('palette');
  const input = $('palette-input');
  const results = $('palette-results');
  if (!box || !input || !results) return;
  let matches = [];
  let sel = 0;
  let returnFocus = null;
  // While the palette is open the rest of the page takes neither focus nor clicks.
  const behind = () => [...document.body.children].filter((el) => el !== box && el.tagName !== 'SCRIPT');

  const render = () => {
    results.replaceChildren();
    input.removeAttribute('aria-activedescendant');
    if (!matches.length) {
      const empty = document.createElement('div');
      empty.className = 'pal-empty';
      empty.setAttribute('role', 'status');
      empty.textContent = 'no matches';
      results.appendChild(empty);
      return;
    }
    matches.forEach((it, i) => {
      const row = document.createElement('div');
      row.className = i === sel ? 'pal-item sel' : 'pal-item';
      row.id = `pal-opt-${i}`;
      row.setAttribute('role', 'option');
      row.setAttribute('aria-selected', i === sel ? 'true' : 'false');
      if (i === sel) input.setAttribute('aria-activedescendant', row.id);
      const label = document.createElement('span');
      label.className = 'pal-label';
      label.textContent = it.label;
      const tab = document.createElement('kbd');
      tab.textContent = it.tab;
      row.append(label, tab);
      row.addEventListener('mousemove', () => { if (sel !== i) { sel = i; render(); } });
      row.addEventListener('click', () => choose(i));
      results.appendChild(row);
    });
  };
  const update = () => {
    matches = paletteMatches(input.value);
    sel = 0;
    render();
  };
  const open = () => {
    if (!box.hidden) return;
    const active = document.activeElement;
    returnFocus = active && active !== document.body ? active : $('search-open');
    for (const el of behind()) el.inert = true;
    box.hidden = false;
    input.value = '';
    update();
    input.focus();
  };
  const close = () => {
    if (box.hidden) return;
    box.hidden = true;
    for (const el of behind()) el.inert = false;
    const back = returnFocus;
    returnFocus = null;
    if (back && back.isConnected && typeof back.focus === 'function') back.focus();
  };
  const choose = (i) => {
    const it = matches[i];
    if (!it) return;
    close();
    controlFocus(it.tab, it.card);
  };

  const trigger = $('search-open');
  if (trigger) trigger.addEventListener('click', open);
  document.addEventListener('keydown', (e) => {
    if ((e.ctrlKey || e.metaKey) && (e.key === 'k' || e.key === 'K')) {
      e.preventDefault();
      if (box.hidden) open(); else close();
    }
  });
  input.addEventListener('input', update);
  input.addEventListener('keydown', (e) => {
    if (e.key === 'ArrowDown') { e.preventDefault(); sel = Math.min(sel + 1, Math.max(matches.length - 1, 0)); render(); }
    else if (e.key === 'ArrowUp') { e.preventDefault(); sel = Math.max(sel - 1, 0); render(); }
    else if (e.key === 'Enter') { e.preventDefault(); choose(sel); }
    else if (e.key === 'Escape') { e.preventDefault(); close(); }
    else if (e.key === 'Tab') e.preventDefault();  // the input is the dialog's one stop: focus stays inside
  });
  box.addEventListener('focusout', (e) => {
    if (!box.hidden && !(e.relatedTarget instanceof Node && box.contains(e.relatedTarget))) input.focus();
  });
  box.addEventListener('click', (e) => { if (e.target === box) close(); });
}

// ---- Page modules -------------------------------------------------------------------------------------------------

// pages/*.js register a mount each: it puts its cards into the grid (before the layout manager numbers them) and
// answers { listening, start }: the shell-event registrations commands wait for, and the cards' start.
const PAGE_MODULES = [];
function registerPage(mount) { PAGE_MODULES.push(mount); }

// Each page's cards in their place, whatever order the page modules load in; a card this table doesn't name follows
// the named ones in document order.
const PAGE_CARDS = {
  home: ['home', 'control-center', 'onboard', 'activity', 'card-markers'],
  setup: ['card-health', 'card-golive', 'card-streaminfo', 'card-obs', 'card-import', 'card-pack', 'card-startup',
    'card-announce'],
  alerts: ['card-packs', 'card-alerts', 'alert-tests', 'card-sounds', 'card-loudness', 'card-delay', 'card-tips'],
  overlays: ['card-overlays', 'card-scene', 'card-loading', 'card-arcade', 'card-subathon', 'card-tourney',
    'card-standings', 'card-valorant', 'card-dropmap', 'card-leaderboard', 'card-social', 'card-cam', 'card-label',
    'card-nowplaying', 'card-uptime', 'card-giveaway'],
  chat: ['card-chat', 'card-chatmod', 'card-bot', 'card-clips', 'card-raid', 'card-songs', 'card-highlight', 'card-poll',
    'card-loyalty', 'card-store', 'card-games', 'card-drops', 'card-predictions'],
  tools: ['card-input', 'card-filter', 'card-tts', 'card-ptts', 'card-obs-control', 'card-obs-colors', 'card-streamdeck',
    'card-automations', 'card-trim', 'card-vertical', 'card-fn-settings', 'card-sniper'],
  session: ['card-slog', 'card-audience', 'card-session'],
  guide: ['card-guide', 'guide-keys'],
};

function placeCards(grid) {
  for (const tab of TABS) {
    const order = PAGE_CARDS[tab];
    const rank = (card) => { const i = order.indexOf(card.id); return i < 0 ? order.length : i; };
    [...grid.querySelectorAll(`:scope > section.card[data-tab="${tab}"]`)].map((card, at) => ({ card, at }))
      .sort((a, b) => rank(a.card) - rank(b.card) || a.at - b.at)
      .forEach(({ card }) => grid.append(card));
  }
}

function mountPages() {
  const grid = document.querySelector('main.grid');
  const mounted = [];
  for (const mount of PAGE_MODULES) {
    try { mounted.push(mount(grid) || {}); } catch (err) { setTimeout(() => { throw err; }); }
  }
  if (grid) placeCards(grid);
  return {
    listening: Promise.all(mounted.map((m) => Promise.resolve(m.listening).catch(() => {}))),
    start: () => { for (const m of mounted) if (m.start) m.start(); },
  };
}

// ---- Start-up -----------------------------------------------------------------------------------------------------

function start() {
  if (!bridge) feed('The desktop bridge is not available on this page.', 'err');
  const pages = mountPages();
  listenersReady = Promise.all([subscribeShellEvents(), pages.listening]);
  boundedInvoke('hub_url').then((u) => { if ($('obs-url')) $('obs-url').textContent = String(u); }).catch(() => {});
  initHubHealth();
  initProfiles();
  initTabs();
  initLayoutManager();
  wireUi();
  initExternalLinks();
  initUpdates();
  initPalette();
  pages.start();
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
else start();
