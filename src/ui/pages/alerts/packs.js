// "Starter alert packs": six ready-made alerts per pack, previewed on the overlay without saving, or written over the
// alert list in one click (asking first when that would replace alerts the streamer made).
import { $, make } from '../../lib/dom.js';
import { button, cardSection } from '../../lib/fields.js';
import { errorKind, errorText, plural } from '../../lib/text.js';
import { feed, toast } from '../../lib/notify.js';
import { invoke } from '../../lib/bridge.js';
import { loadAlerts } from './alerts.js';
import { tell } from '../../lib/refresh.js';

export const ALERT_PACKS = [
  { id: 'neon', name: 'Neon Pop', description: 'Glowing magenta + cyan, shimmer text', font: 'Russo One', color: '#ff3df0',
    color2: '#22d3ff', bg: '#1a0f2e', animation: 'shine', transition: 'fade' },
  { id: 'hype', name: 'Bold Hype', description: 'Huge Anton type, bouncy entrance', font: 'Anton', color: '#ffd23f',
    color2: '#ff5a3c', bg: '#2a1505', animation: 'elastic', transition: 'fade' },
  { id: 'minimal', name: 'Minimal', description: 'Clean white text, soft fade, no panel', font: 'Inter', color: '#ffffff',
    color2: '#9d8bbf', bg: '', animation: '', transition: 'fade' },
  { id: 'arcade', name: 'Arcade', description: 'Bebas display, pop-in slide', font: 'Bebas Neue', color: '#ffe14d',
    color2: '#ff4d6d', bg: '#10202a', animation: 'text-effect', transition: 'slide' },
  { id: 'br', name: 'Battle Royale', description: 'Purple/blue wave text — comp vibe', font: 'Russo One', color: '#7c5cff',
    color2: '#22d3a0', bg: '#0d1030', animation: 'wave-text', transition: 'fade' },
];
const PACK_EVENTS = [
  { event: 'follow', message: '{name} just followed!', duration: 3000, disposition: 'external-view' },
  { event: 'subscription', message: '{name} subscribed x{amount}!', duration: 3600, disposition: 'center-view' },
  { event: 'gift_sub', message: '{name} gifted {amount} subs!', duration: 4200, disposition: 'center-view' },
  { event: 'bits', message: '{name} cheered {amount} bits!', duration: 3600, disposition: 'center-view' },
  { event: 'raid', message: '{name} raided with {amount}!', duration: 5200, disposition: 'external-view' },
  { event: 'tip', message: '{name} tipped ${amount}!', duration: 4200, disposition: 'center-view' },
];
const PACK_GLYPH = { follow: '❤', subscription: '★', gift_sub: '🎁', bits: '💎', raid: '⚔', tip: '💰' };
// The overlay reads this panel colour as "no panel behind the text".
const PACK_NO_PANEL = '#2ca865';
const PACK_SAMPLE_NAME = 'NovaRush';

function packAlert(pack, e, i) {
  return {
    custom: null, enabled: true, event: e.event, source_event: e.event, id: `${e.event}_${i + 1}`, platform: 'twitch',
    media: null, sound: null, message: e.message, tiers: [],
    layout: { animation: pack.animation, disposition: e.disposition, duration_ms: e.duration, horizontal_text_position: 0,
      text_delay: null, text_position: 0, theme: 'Compact', transition: pack.transition },
    style: { color: pack.color, color_secondary: pack.color2, container_bg: pack.bg || PACK_NO_PANEL, extra_color: '#ffffff',
      font: pack.font, size: 34 },
    tts: { enabled: e.event === 'tip' || e.event === 'bits', voice: 'en-us', volume: 80 },
  };
}

export function buildPackAlerts(pack) {
  return PACK_EVENTS.map((e, i) => packAlert(pack, e, i));
}

function previewPack(pack) {
  const samples = [
    ['follow', { name: PACK_SAMPLE_NAME }],
    ['bits', { name: PACK_SAMPLE_NAME, amount: 500, message: 'insane!' }],
    ['tip', { name: PACK_SAMPLE_NAME, amount: 10, message: 'love the stream' }],
  ];
  samples.forEach(([event, vars], k) => {
    const row = PACK_EVENTS.find((e) => e.event === event);
    setTimeout(() => { invoke('preview_alert', { alert: packAlert(pack, row, 0), vars }).catch(() => {}); }, k * 1400);
  });
  toast(`Previewing "${pack.name}"`);
}

// JSON with object keys in one order, so two records compare by their content.
function canonicalJson(v) {
  if (Array.isArray(v)) return `[${v.map(canonicalJson).join(',')}]`;
  if (v && typeof v === 'object') {
    return `{${Object.keys(v).sort().map((k) => `${JSON.stringify(k)}:${canonicalJson(v[k])}`).join(',')}}`;
  }
  return JSON.stringify(v ?? null);
}

// True when the alert list is exactly one starter pack as "Use this pack" writes it: nothing edited, added or
// imported since, so replacing it loses nothing of the streamer's.
function isStarterPackList(alerts) {
  const own = canonicalJson(alerts);
  return ALERT_PACKS.some((pack) => canonicalJson(buildPackAlerts(pack)) === own);
}

// The streamer's alerts that a pack would replace: null when there are none to lose (no alert file yet, an empty
// list, or a starter pack as written), else their number (0 for a file that cannot be read).
async function alertsAtStake() {
  try {
    const answer = await invoke('list_alerts');
    const alerts = answer && Array.isArray(answer.alerts) ? answer.alerts : [];
    return alerts.length === 0 || isStarterPackList(alerts) ? null : alerts.length;
  } catch (err) {
    return errorKind(err) === 'not_found' ? null : 0;
  }
}

async function applyPack(pack) {
  const stake = await alertsAtStake();
  if (stake !== null && !window.confirm(`Replace your ${stake ? plural(stake, 'alert') : 'alerts'} with ${pack.name}?`)) return;
  try {
    await invoke('apply_starter_pack', { alerts: buildPackAlerts(pack), pack: pack.id });
    toast(`"${pack.name}" alert pack applied`, 'ok');
    feed(`applied "${pack.name}" alert pack`, 'ok');
    loadAlerts();
    tell('setup changed');
  } catch (err) {
    toast(errorText(err), 'err');
  }
}

function packTile(pack) {
  const badge = make('span', { class: 'pack-badge', 'aria-hidden': 'true', text: PACK_GLYPH.follow });
  badge.style.background = `linear-gradient(135deg, ${pack.color}, ${pack.color2})`;
  const line = make('span', { class: 'pack-line', text: PACK_EVENTS[0].message.replace('{name}', PACK_SAMPLE_NAME) });
  line.style.fontFamily = `"${pack.font}", sans-serif`;
  line.style.color = pack.color;
  if (pack.bg) {
    line.classList.add('pack-pill');
    // The pack's panel, darkened rather than see-through: the pack's text colour keeps 4.5:1 on it (Battle Royale's
    // #7c5cff reads at 4.4:1 over the tile).
    line.style.background = `color-mix(in srgb, ${pack.bg} 50%, #000)`;
    line.style.borderColor = `color-mix(in srgb, ${pack.color2} 50%, transparent)`;
  }
  return make('div', { class: 'pack-tile', 'data-pack': pack.id },
    make('div', { class: 'pack-preview' }, badge, line),
    make('b', { text: pack.name }),
    make('small', { class: 'hint', text: pack.description }),
    make('div', { class: 'btn-row' },
      button(`pack-${pack.id}-preview`, '▶ Preview', 'btn ghost sm', { onclick: () => previewPack(pack),
        'aria-label': `Preview the ${pack.name} pack` }),
      button(`pack-${pack.id}-use`, 'Use this pack', 'btn sm', { onclick: () => applyPack(pack),
        'aria-label': `Use this pack: ${pack.name}` })));
}

function initAlertCatalog() {
  const box = $('pack-picker');
  if (!box) return;
  box.replaceChildren(...ALERT_PACKS.map(packTile));
}

export function packsCard(grid) {
  const card = cardSection({ id: 'card-packs', tab: 'alerts', title: 'Starter alert packs', span2: true });
  card.append(
    make('p', { class: 'muted', text: 'One click writes a full set of six alerts (follow, sub, gift, bits, raid, tip). '
      + 'Preview fires samples on the overlay without saving.' }),
    make('div', { id: 'pack-picker', class: 'pack-picker' }));
  grid.append(card);
  return initAlertCatalog;
}
