// Building elements and finding them: attributes through setAttribute and outside text as text, never markup.

export const $ = (id) => document.getElementById(id);

// A card's own element by id, looked up inside the card: it works before the card is in the page, and never finds
// another card's element of the same id.
export const within = (root) => (id) => root.querySelector(`#${id}`);

// The same lookup for the modules of a card that other cards call before it is built: `q(id)` finds nothing until
// `bind(card)`.
export function cardLookup() {
  let find = () => null;
  return { q: (id) => find(id), bind: (root) => { find = within(root); } };
}

// make('input', { id: 'x', type: 'text', class: 'a', text: 'shown', onclick: fn }, ...children)
// Keys: `class`, `text`, `on<event>` handlers, `value`/`checked`/`disabled`/`hidden` as properties; every other key
// is an attribute (false or null leaves it out). Children: elements or text.
export function make(tag, attrs = {}, ...children) {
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

// An icon of the page's sprite (index.html), the same on every machine whatever its fonts.
export function icon(name) {
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  svg.setAttribute('class', 'ic');
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('focusable', 'false');
  const use = document.createElementNS('http://www.w3.org/2000/svg', 'use');
  use.setAttribute('href', `#i-${name}`);
  svg.appendChild(use);
  return svg;
}

// Writes a text and a class only when they changed: an unchanged write still costs the page a style pass and a
// paint, which a once-a-second ticker would pay all day.
export function showText(el, text, className) {
  if (!el) return;
  if (el.textContent !== text) el.textContent = text;
  if (className !== undefined && el.className !== className) el.className = className;
}

// Runs `fn` every `ms` while the dashboard is shown, and once at once each time it shows again. A hidden dashboard
// keeps no timer running: it does no periodic work and draws nothing until it is looked at.
export function whileShown(fn, ms) {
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

// Runs `draw` now if the dashboard is shown, else once when it shows again: the card's state stays current on every
// frame, only its drawing waits. Calls for the same `draw` while hidden make one drawing.
const pendingDraws = new Set();
export function drawWhenShown(draw) {
  if (!document.hidden) { draw(); return; }
  if (pendingDraws.has(draw)) return;
  pendingDraws.add(draw);
  document.addEventListener('visibilitychange', function shown() {
    if (document.hidden) return;
    document.removeEventListener('visibilitychange', shown);
    pendingDraws.delete(draw);
    draw();
  });
}

// Runs `fn` once a second while the dashboard is shown and `fn` answers that its text moves on with time (anything
// but false), and at once when it shows again: a hidden dashboard, or a text that cannot change by itself (no event
// yet, no session), keeps no timer waking the page. Answers the function to call when what `fn` shows has changed:
// it draws at once and ticks again if the text now moves on.
export function everySecondWhileShown(fn) {
  let timer = null;
  const stop = () => { clearInterval(timer); timer = null; };
  const run = () => {
    if (fn() === false || document.hidden) stop();
    else if (timer === null) timer = setInterval(run, 1000);
  };
  document.addEventListener('visibilitychange', () => (document.hidden ? stop() : run()));
  run();
  return run;
}

export function flash(button, text) {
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

export function flashCard(el) {
  if (!el) return;
  el.classList.remove('gc-flash');
  void el.offsetWidth;  // restarts the animation
  el.classList.add('gc-flash');
  clearTimeout(el._flashTimer);
  el._flashTimer = setTimeout(() => el.classList.remove('gc-flash'), 1600);
}

// `fn` once, `ms` after the last of a run of calls (a field's input events, a slider's drags).
export function debounce(fn, ms = 300) {
  let timer = null;
  return () => {
    clearTimeout(timer);
    timer = setTimeout(fn, ms);
  };
}
