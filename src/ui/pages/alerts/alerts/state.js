// The alert editor's choices and the rules for the values it shows and writes; a test alert of one event.
import { $ } from '../../../lib/dom.js';
import { feed } from '../../../lib/notify.js';
import { invoke } from '../../../lib/bridge.js';
import { testVars } from '../../../lib/overlay.js';

export const AE_ANIMS = [['', 'Default'], ['shine', 'Shine'], ['wave-text', 'Wave text'], ['elastic', 'Elastic'], ['text-effect', 'Pop']];
export const AE_TRANS = [['fade', 'Fade'], ['slide', 'Slide'], ['none', 'None']];
export const AE_POS = [['center-view', 'Center'], ['external-view', 'Top']];
export const AE_FONTS = ['Impact', 'Arial', 'Times New Roman', 'Georgia', 'Verdana', 'Trebuchet MS', 'Russo One', 'Anton', 'Oswald',
  'Bebas Neue'];

export const isSubEvent = (event) => event === 'subscription' || event === 'subscriber';
export const eventLabel = (event) => String(event ?? '').replace(/_/g, ' ');
// The sprite icon an alert of that event shows in the list when it has no picture of its own.
const EVENT_ICONS = { follow: 'ev-follow', subscription: 'ev-sub', subscriber: 'ev-sub', resub: 'ev-sub', gift_sub: 'ev-gift',
  bits: 'ev-bits', cheer: 'ev-bits', raid: 'ev-raid', tip: 'ev-tip', donation: 'ev-tip' };
export const eventIcon = (event) => EVENT_ICONS[event] || 'bolt';
export const fileLabel = (rec) => (rec && typeof rec.path === 'string' && rec.path ? rec.path.split('/').pop() : '');

export function aeMetricLabel(event) {
  if (isSubEvent(event)) return 'tier';
  return { bits: 'min bits', gift_sub: 'min gifted', tip: 'min amount', raid: 'min raiders' }[event] || 'min amount';
}

export function toHexColor(value, dflt) {
  if (typeof value !== 'string') return dflt;
  const v = value.trim().toLowerCase();
  if (/^#[0-9a-f]{6}$/.test(v)) return v;
  if (/^#[0-9a-f]{3}$/.test(v)) return `#${[...v.slice(1)].map((c) => c + c).join('')}`;
  return dflt;
}

export function fire(event) {
  return invoke('fire_alert', { event, vars: { ...testVars(event), __test: 1 } }).then(() => feed(`test ${event}`, 'fire'));
}

export const aeSleep = (ms) => new Promise((r) => setTimeout(r, ms));
