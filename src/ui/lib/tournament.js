// The tournament service the overlays page's tournament cards call from the page: its address (asked of the program
// once), a GET with a 15 s limit, and the windows it lists.
import { boundedInvoke, withTimeout } from './bridge.js';
import { make } from './dom.js';
import { fetchWithTimeout } from './net.js';
import { currentTab } from './pages.js';
import { pageStore } from './storage.js';
import { obj, str } from './values.js';

const SERVICE_TIMEOUT_MS = 15000;

export const REGIONS = [['NAC', 'NA Central'], ['NAW', 'NA West'], ['EU', 'Europe'], ['BR', 'Brazil'], ['ASIA', 'Asia'],
  ['OCE', 'Oceania'], ['ME', 'Middle East']];

// The service's address without a trailing slash; '' when the program gave none.
let serviceBase = null;
export const serviceAddress = () => {
  if (!serviceBase) {
    // Bounded like every status read; a failed ask is asked again next time.
    serviceBase = boundedInvoke('tournament_service_url').then((u) => String(u).replace(/\/+$/, ''), () => {
      serviceBase = null;
      return '';
    });
  }
  return serviceBase;
};

// Every request no-store and ended after 15 s, its body too; an unreadable body counts as empty and a failed
// status fails with the answer's own error.
export async function serviceGet(path, params) {
  const base = await serviceAddress();
  if (!base) throw new Error('no tournament service address');
  const label = 'tournament service request';
  const res = await fetchWithTimeout(`${base}${path}?${new URLSearchParams(params)}`, { cache: 'no-store' },
    SERVICE_TIMEOUT_MS, label);
  const body = obj(await withTimeout(res.json(), SERVICE_TIMEOUT_MS, label).catch(() => ({})));
  if (!res.ok) throw new Error(str(body.error, `HTTP ${res.status}`));
  return body;
}

// The tournament service is an outside service: it is first asked once the streamer opens the card's page (or its
// overlay is configured), never merely because the dashboard started.
export function whenOpened(card, fn) {
  if (currentTab() === card.dataset.tab) { fn(); return; }
  const onTab = (e) => {
    if (e.detail !== card.dataset.tab) return;
    document.removeEventListener('gc-tab', onTab);
    fn();
  };
  document.addEventListener('gc-tab', onTab);
}

// A time as the service gives it (ms or a date text) in ms, NaN when unreadable; and shown short.
export const when = (v) => {
  const ms = typeof v === 'number' ? v : Date.parse(String(v ?? ''));
  return Number.isFinite(ms) ? ms : NaN;
};
export const shortWhen = (ms) => new Date(ms).toLocaleString([], { month: 'short', day: 'numeric', hour: '2-digit',
  minute: '2-digit' });

export const windowsOf = (body) => (Array.isArray(body.windows) ? body.windows.map(obj) : []);
export const sameWindow = (w, ids) => !!ids && str(w.eventId) !== '' && String(w.eventId) === String(ids.eventId)
  && String(w.windowId) === String(ids.windowId);
// The stored window when it is still listed, else the first live one, else the first.
export const pickWindow = (list, ids) => list.find((w) => sameWindow(w, ids)) || list.find((w) => w.live === true) || list[0];
export const storedIds = (prefix) => ({ eventId: pageStore.get(`${prefix}.eventId`) || '',
  windowId: pageStore.get(`${prefix}.windowId`) || '' });
export const storeIds = (prefix, w) => {
  pageStore.set(`${prefix}.eventId`, String(w.eventId ?? ''));
  pageStore.set(`${prefix}.windowId`, String(w.windowId ?? ''));
};
export const fillPicker = (picker, list, label) => {
  picker.replaceChildren(...list.map((w, i) => make('option', { value: String(i), text: label(w) })));
};
