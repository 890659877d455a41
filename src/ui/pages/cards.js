// Shared pieces of the page modules' cards: building elements (attributes through setAttribute, outside text as
// text), fields, status lines, the "not loaded" state of a card whose load failed, and the shell events the cards
// listen to. Loaded after app.js, whose shared functions (invoke, listen, toast, feed, errorText, ...) it uses.
'use strict';

// make('input', { id: 'x', type: 'text', class: 'a', text: 'shown', onclick: fn }, ...children)
// Keys: `class`, `text`, `on<event>` handlers, `value`/`checked`/`disabled`/`hidden` as properties; every other key
// is an attribute (false or null leaves it out). Children: elements or text.
function make(tag, attrs = {}, ...children) {
  const el = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs || {})) {
    if (value === null || value === undefined || value === false) continue;
    if (key === 'class') el.className = String(value);
    else if (key === 'text') el.textContent = String(value);
    else if (key.startsWith('on') && typeof value === 'function') el.addEventListener(key.slice(2), value);
    else if (key === 'value' || key === 'checked' || key === 'disabled' || key === 'hidden') el[key] = value;
    else el.setAttribute(key, value === true ? '' : String(value));
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    el.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return el;
}

// Writes a text and a class only when they changed: an unchanged write still costs the page a style pass and a
// paint, which a once-a-second ticker would pay all day.
function showText(el, text, className) {
  if (!el) return;
  if (el.textContent !== text) el.textContent = text;
  if (className !== undefined && el.className !== className) el.className = className;
}

// Runs `fn` once a second while the dashboard is shown, and at once when it shows again: a hidden dashboard draws
// nothing.
function everySecondWhileShown(fn) {
  whileShown(fn, 1000);
}

// A card of a page: section.card with its heading row; `head` holds what sits right of the heading.
function cardSection({ id, tab, title, span2 = false, head = [] }) {
  const h2 = make('h2', { id: `${id}-title`, text: title });
  return make('section', { class: span2 ? 'card span2 page-card' : 'card page-card', id, 'data-tab': tab,
    'aria-labelledby': `${id}-title` }, make('div', { class: 'card-head' }, h2, make('div', { class: 'head-side' }, head)));
}

// A labelled input: the label wraps its control, so every input has a name a screen reader reads.
function field(label, control, hint) {
  const narrow = control.tagName === 'INPUT' && control.type === 'color';
  const cls = narrow ? 'field narrow' : control.tagName === 'SELECT' ? 'field pick' : 'field';
  return make('label', { class: cls }, make('span', { text: label }), control,
    hint ? make('small', { class: 'hint', text: hint }) : null);
}

function input(id, attrs = {}) {
  return make('input', { id, type: 'text', autocomplete: 'off', spellcheck: 'false', ...attrs });
}

function numberInput(id, { min = 0, max, value } = {}) {
  return input(id, { type: 'number', inputmode: 'numeric', min, max, value: value === undefined ? undefined : String(value) });
}

function checkbox(id, label, attrs = {}) {
  return make('label', { class: 'check' }, make('input', { id, type: 'checkbox', ...attrs }), make('span', { text: label }));
}

function button(id, text, cls = 'btn', attrs = {}) {
  return make('button', { id, type: 'button', class: cls, text, ...attrs });
}

// A status line; styles: '' (plain), 'on', 'err', 'warn'.
function statusLine(id, text = '') {
  return make('div', { id, class: 'status', role: 'status', 'aria-live': 'polite', text });
}

function setStatus(target, text, style = '') {
  const el = typeof target === 'string' ? $(target) : target;
  if (!el) return;
  el.textContent = style === 'err' || style === 'warn' ? redactSecrets(text) : String(text);
  el.classList.remove('on', 'err', 'warn');
  if (style) el.classList.add(style);
}

// A feed row of the chat and tips cards: name tag, input, status text and connect button, ids "<key>-st" and
// "<key>-btn".
function feedRow(key, name, control, buttonText) {
  return make('div', { class: 'feed-row' },
    make('span', { class: `plat-tag plat-${key}`, text: name }),
    control,
    statusLine(`${key}-st`),
    button(`${key}-btn`, buttonText, 'btn sm'));
}

// The overlay address row that the frame's wireOverlayUrl fills: "<prefix>-url", "<prefix>-copy", "<prefix>-open".
function overlayUrlRow(prefix, label) {
  return make('div', { class: 'url-row' },
    make('code', { id: `${prefix}-url`, class: 'url', 'aria-label': `${label} overlay address`, text: '…' }),
    button(`${prefix}-copy`, 'Copy', 'btn sm', { 'aria-label': `Copy the ${label} overlay address` }),
    button(`${prefix}-open`, 'Preview', 'btn ghost sm', { 'aria-label': `Preview the ${label} overlay` }));
}

// Whole number ≥ 0 from a field's leading digits, else the default.
function wholeOr(el, dflt) {
  const n = el ? parseInt(String(el.value), 10) : NaN;
  return Number.isFinite(n) && n >= 0 ? n : dflt;
}

// The same with a zero also replaced by the default.
function positiveOr(el, dflt) {
  const n = wholeOr(el, dflt);
  return n === 0 ? dflt : n;
}

// Text split at any of the separators, parts trimmed, empty ones dropped.
function splitList(text, separators = /,/) {
  return String(text ?? '').split(separators).map((s) => s.trim()).filter(Boolean);
}

// A chat trigger without one leading command character.
function stripTrigger(text) {
  return String(text ?? '').trim().replace(/^[!?./]/, '');
}

// Readers of the overlay cards' stored values and fields: an object or {}, a #rrggbb colour or the default, a number
// held to a range, and a field's text as a number (an empty field is not a number).
const cardValues = {
  obj: (v) => (v && typeof v === 'object' && !Array.isArray(v) ? v : {}),
  hex: (v, dflt) => (typeof v === 'string' && /^#[0-9a-f]{6}$/i.test(v) ? v : dflt),
  clamp: (v, lo, hi) => Math.min(Math.max(v, lo), hi),
  numberOr: (value, dflt) => {
    const text = String(value ?? '').trim();
    const n = text === '' ? NaN : Number(text);
    return Number.isFinite(n) ? n : dflt;
  },
};

// "1 sound", "3 sounds".
const plural = (n, word) => `${n} ${word}${Number(n) === 1 ? '' : 's'}`;
const str = (v, dflt = '') => (typeof v === 'string' && v !== '' ? v : dflt);
const bool = (v) => v === true;
const count = (v, dflt) => (Number.isInteger(v) && v >= 0 ? v : dflt);

// The Twitch client id field of the go-live card; empty when that card has none.
function twitchClientId() {
  const el = $('client-id');
  return el ? String(el.value).trim() : '';
}

// Page storage (persistent) and session storage (this run of the application only: credentials).
const pageStore = {
  get(key) { try { return localStorage.getItem(key); } catch (_) { return null; } },
  set(key, value) { try { localStorage.setItem(key, value); } catch (_) { /* storage off */ } },
};
const sessionStore = {
  get(key) { try { return sessionStorage.getItem(key); } catch (_) { return null; } },
  set(key, value) { try { sessionStorage.setItem(key, value); } catch (_) { /* storage off */ } },
};

// Calls a function another page module defines. Every page module is on the page, so a missing one is a broken
// call site (a renamed or misspelt function): it throws, which the watchdog reports, rather than doing nothing.
function callPage(name, ...args) {
  const fn = window[name];
  if (typeof fn !== 'function') throw new Error(`page function ${name} is missing`);
  return fn(...args);
}

// Runs `fn` at every showing of the page, however it was switched to (rail, palette, a card's own jump).
function onPageShown(tab, fn) {
  document.addEventListener('gc-tab', (e) => { if (e.detail === tab) fn(); });
}

// The live operations cockpit keeps per-platform signals.
function rememberSignal(platform, patch) { callPage('rememberPlatformSignal', platform, patch); }
function refreshCockpit() { callPage('queueControlCenterRefresh'); }
function cockpitText(text) { return callPage('controlErrorText', text); }

// A card's load: while it has not succeeded, the card shows "not loaded" with a retry and its save buttons stay
// disabled, so a save can never write a failed load's empty lists over the stored ones.
function loadedCard(card, { load, apply, saves = [] }) {
  const notice = make('div', { class: 'load-failed', role: 'alert', hidden: true });
  const reason = make('span', { class: 'load-reason' });
  const retry = make('button', { type: 'button', class: 'btn xs', text: 'Retry' });
  notice.append(make('b', { text: 'not loaded' }), ' ', reason, ' ', retry);
  card.querySelector('.card-head').after(notice);
  const state = { loaded: false };
  const setSaves = (on) => {
    for (const id of saves) { const b = card.querySelector(`#${id}`); if (b) b.disabled = !on; }
  };
  const run = async () => {
    setSaves(false);
    retry.disabled = true;
    try {
      const data = await load();
      apply(data);
      state.loaded = true;
      notice.hidden = true;
      setSaves(true);
    } catch (err) {
      state.loaded = false;
      reason.textContent = `— ${errorText(err)}`;
      notice.hidden = false;
    } finally {
      retry.disabled = false;
    }
  };
  retry.addEventListener('click', run);
  state.load = run;
  setSaves(false);
  return state;
}

// Shell events the page modules answer; the frame waits for these registrations before any command goes out.
const CARD_LISTENERS = [];
function onShellEvent(name, handler) {
  CARD_LISTENERS.push(listen(name, (e) => handler((e && e.payload) || {})).catch(() => {}));
}

// A page module's cards: each builder answers { card, start }; the cards go into the grid in this order, and each
// start runs once the frame is up (their commands then wait for the listeners above).
function registerCards(...builders) {
  registerPage((grid) => {
    const starts = [];
    for (const build of builders) {
      const { card, start } = build();
      grid.append(card);
      if (start) starts.push(start);
    }
    return {
      listening: Promise.all(CARD_LISTENERS.splice(0)),
      start: () => { for (const s of starts) s(); },
    };
  });
}

// A colour field for an overlay's accent; loadAccent fills it from the overlay's stored configuration.
function accentInput(id, dflt) {
  return make('input', { id, type: 'color', class: 'accent', value: dflt });
}
function loadAccent(el, overlay) {
  return invoke('get_overlay_config', { name: overlay }).then((cfg) => {
    if (cfg && typeof cfg.accent === 'string' && /^#[0-9a-f]{6}$/i.test(cfg.accent)) el.value = cfg.accent;
  }).catch(() => {});
}

// Written before a section's save; a refusal never blocks the save.
function saveAccent(overlay, accent) {
  return invoke('set_overlay_config', { name: overlay, config: { accent } }).catch(() => {});
}

// What OBS's stream status answer (GetStreamStatus) says: live while the output runs and is not reconnecting, and
// the running time. The cockpit, the health check and the OBS card all read it through this one mapping.
function obsStreamState(status) {
  const s = status && typeof status === 'object' ? status : {};
  const active = s.outputActive === true;
  const reconnecting = s.outputReconnecting === true;
  const ms = Number(s.outputDuration);
  return { streaming: active && !reconnecting, outputActive: active, reconnecting,
    seconds: Number.isFinite(ms) && ms > 0 ? Math.floor(ms / 1000) : 0 };
}

// An OBS built without its browser plug-in (Debian's own package) cannot show a single overlay. The back end's
// refusal names it; the set-up card, the health check and the cockpit all tell the streamer in this one sentence.
const OBS_NO_BROWSER_SOURCE = "This OBS can't show overlays because it has no browser source: install OBS from "
  + "Flatpak or the OBS project's own packages, then run Set up OBS for me again.";
const lacksBrowserSource = (text) => /\bno browser source\b/i.test(String(text ?? ''));

// Whether the connected OBS can make browser sources: true, false (it has none), or null (the read failed for
// another reason, so nothing is claimed). `read` is the call form: invoke, or boundedInvoke for status reads.
function obsBrowserSourceSupport(read = invoke) {
  return read('obs_browser_source_health').then(() => true, (err) => (lacksBrowserSource(errorText(err)) ? false : null));
}

// The system glowcast runs on, for texts that name it ("Launch on Linux login"). The dashboard is always on the
// program's own machine (its window, or a browser on the loopback address), so the page's platform is the program's.
function hostSystemName() {
  const p = `${(navigator.userAgentData && navigator.userAgentData.platform) || ''} ${navigator.platform || ''} ${navigator.userAgent || ''}`;
  if (/\bWin(dows|32|64)?\b/i.test(p)) return 'Windows';
  if (/\bMac/i.test(p)) return 'macOS';
  if (/Linux|X11|BSD/i.test(p)) return 'Linux';
  return 'this computer';
}
