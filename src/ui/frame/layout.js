// The card layout manager: each page's cards in the streamer's order (kept in page storage), reordered by dragging
// a card's round handle or by its arrow keys, and a reset to the page's own order.
import { $ } from '../lib/dom.js';
import { toast } from '../lib/notify.js';
import { TABS, TAB_TITLES, currentTab } from '../lib/pages.js';
import { pageStore } from '../lib/storage.js';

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
    const v = JSON.parse(pageStore.get(LAYOUT_STORAGE_KEY));
    if (v && v.version === 1 && v.tabs && typeof v.tabs === 'object' && !Array.isArray(v.tabs)) return v;
  } catch (_) { /* replaced by the default */ }
  return { version: 1, tabs: {} };
}

function saveLayoutState() {
  pageStore.set(LAYOUT_STORAGE_KEY, JSON.stringify(LAYOUT_STATE));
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
    // A screen reader hears where the card went: the page's order shows only to the eye.
    const now = currentOrder(tab);
    announceMove(`${cardTitle(card)} card: place ${now.indexOf(key) + 1} of ${now.length}`);
  });
  orb.addEventListener('dragstart', (e) => {
    card.classList.add('layout-dragging');
    e.dataTransfer.setData('text/plain', key);
    e.dataTransfer.effectAllowed = 'move';
  });
  orb.addEventListener('dragend', clearDragClasses);
  card.prepend(orb);
}

// The polite live region the keyboard moves are told in (made once, kept out of sight).
function announceMove(text) {
  let region = $('layout-status');
  if (!region) {
    region = document.createElement('div');
    region.id = 'layout-status';
    region.className = 'sr-only';
    region.setAttribute('role', 'status');
    region.setAttribute('aria-live', 'polite');
    document.body.appendChild(region);
  }
  region.textContent = text;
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

export function initLayoutManager() {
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
  document.addEventListener('gc-tab', (e) => updateLayoutReset(e.detail));
}
