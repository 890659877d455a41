// What the page tells the streamer outside a card: toasts, the activity feed, the top bar's pills.
import { $ } from './dom.js';
import { clockTime, redactSecrets } from './text.js';
import { glowcastAnswering, onGlowcastLink } from './link.js';

const FEED_MAX = 60;

export function toast(message, kind = '') {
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

export function feed(text, cls = '') {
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

// The pill's text says its state (data-state-on|warn|off) as well as the dot's colour. While glowcast does not
// answer, every pill is grey and says so; the state it was given meanwhile is drawn once glowcast answers again.
export function setPill(id, cls) {
  const pill = $(id);
  if (!pill) return;
  if (pill.dataset.want !== (cls || '')) pill.dataset.want = cls || '';
  drawPill(pill);
}

function drawPill(pill) {
  const cls = glowcastAnswering() ? pill.dataset.want : '';
  // Only what changed is written: the hub pill is set every 5 s, and each write drew the window again.
  for (const c of ['on', 'warn']) pill.classList.toggle(c, c === cls);
  const said = pill.querySelector('.sr-only');
  const state = glowcastAnswering() ? pill.dataset[cls === 'on' ? 'stateOn' : cls === 'warn' ? 'stateWarn' : 'stateOff']
    : GLOWCAST_SILENT;
  if (said && state && said.textContent !== `: ${state}`) said.textContent = `: ${state}`;
  if (glowcastAnswering()) {
    if (pill.dataset.title !== undefined) { pill.title = pill.dataset.title; delete pill.dataset.title; }
  } else if (pill.dataset.title === undefined) {
    pill.dataset.title = pill.title;
    pill.title = 'glowcast is not answering — this shows what it last said, which may no longer be true.';
  }
}

const GLOWCAST_SILENT = 'glowcast is not answering';
onGlowcastLink(() => { for (const pill of document.querySelectorAll('.pills .pill[data-state-on]')) drawPill(pill); });
