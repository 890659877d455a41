// The overlays page's tournament standings: a public top 5 or top 10 of a tournament window for watch parties; the
// overlay fetches and refreshes the board itself from the tournament service.
import { invoke } from '../../lib/bridge.js';
import { make, within } from '../../lib/dom.js';
import { button, cardSection, field, select, setStatus, statusLine } from '../../lib/fields.js';
import { accentSwatches } from '../../lib/look.js';
import { toast } from '../../lib/notify.js';
import { accentInput, addColorEditor, overlayUrlRow, saveOverlayConfig, wireOverlayUrl } from '../../lib/overlay.js';
import { pageStore } from '../../lib/storage.js';
import { errorText, plural } from '../../lib/text.js';
import { REGIONS, fillPicker, pickWindow, serviceAddress, serviceGet, shortWhen, storedIds, storeIds, when, whenOpened,
  windowsOf } from '../../lib/tournament.js';
import { hex, obj, str } from '../../lib/values.js';

const REGION_CHOICES = [['ALL', 'All regions'], ...REGIONS];
const idsOf = (w) => ({ eventId: String(w.eventId ?? ''), windowId: String(w.windowId ?? '') });

export function standingsCard(grid) {
  const card = cardSection({ id: 'card-standings', tab: 'overlays', title: 'Tournament standings' });
  card.append(
    make('p', { class: 'muted', text: 'A public top 5 or top 10 of a tournament window for watch parties; the overlay '
      + 'fetches and refreshes the board itself.' }),
    overlayUrlRow('ov-standings', 'standings'),
    make('div', { class: 'btn-row' },
      field('Region', select('ts-region', REGION_CHOICES, { class: 'gm-select', 'aria-label': 'Region' })),
      button('ts-load', 'Load tournaments', 'btn sm')),
    make('div', { class: 'three-col gm-window' },
      make('label', { class: 'field', id: 'ts-window-field', hidden: true }, make('span', { text: 'Tournament window' }),
        make('select', { id: 'ts-window', class: 'gm-select' }))),
    make('div', { class: 'three-col' },
      field('Board', select('ts-limit', [['5', 'Top 5'], ['10', 'Top 10']], { class: 'gm-select', 'aria-label': 'Board size' })),
      field('Overlay refresh', select('ts-poll', [['90', 'every 90 s'], ['120', 'every 120 s'], ['180', 'every 180 s']],
        { class: 'gm-select', 'aria-label': 'Overlay refresh' })),
      field('Accent', accentInput('ts-accent', '#28e6b0'))),
    accentSwatches('ts-swatches'),
    make('div', { class: 'btn-row' }, button('ts-show', 'Show standings on stream', 'btn primary sm'),
      button('ts-hide', 'Hide overlay', 'btn ghost sm')),
    statusLine('ts-status'));
  grid.append(card);

  const q = within(card);
  const status = (text, style = '') => setStatus(q('ts-status'), text, style);
  const state = { windows: [], chosen: null, ids: storedIds('gc.standings'), loading: false };
  const chosenText = (w) => `${str(w.name, 'Tournament')} selected · ${w.live === true ? 'LIVE' : 'window ready'}`;
  const stateOf = (w) => {
    if (w.live === true) return '● LIVE';
    const now = Date.now();
    if (when(w.endTime) < now) return 'RECENT';
    if (when(w.beginTime) > now) return 'NEXT';
    return 'WINDOW';
  };

  const loadWindows = async (explicit) => {
    if (state.loading) return;
    state.loading = true;
    q('ts-load').disabled = true;
    if (explicit) status('loading tournament windows…');
    try {
      const body = await serviceGet('/tournaments', { region: q('ts-region').value, history: '1' });
      if (body.error) throw new Error(String(body.error));
      const list = windowsOf(body);
      state.windows = list;
      fillPicker(q('ts-window'), list, (w) => `${str(w.name, 'Tournament')}${str(w.roundType) ? ` · ${w.roundType}` : ''}`
        + ` — ${stateOf(w)} · ${Number.isFinite(when(w.beginTime)) ? shortWhen(when(w.beginTime)) : 'time unknown'}`);
      q('ts-window-field').hidden = list.length === 0;
      if (!list.length) { state.chosen = null; status('no tournament windows returned', 'warn'); return; }
      const chosen = pickWindow(list, state.ids);
      q('ts-window').value = String(list.indexOf(chosen));
      state.chosen = chosen;
      state.ids = idsOf(chosen);
      storeIds('gc.standings', chosen);
      status(`${plural(list.length, 'window')} ready — select one, then show it`);
    } catch (_) {
      // The silent first load of a card the streamer has not used yet says nothing; asking again reports.
      if (explicit) status("couldn't reach the standings service", 'err');
    } finally {
      state.loading = false;
      q('ts-load').disabled = false;
    }
  };
  q('ts-load').addEventListener('click', () => loadWindows(true));
  q('ts-region').addEventListener('change', () => {
    pageStore.set('gc.standings.region', q('ts-region').value);
    loadWindows(true);
  });
  q('ts-window').addEventListener('change', () => {
    const w = state.windows[Number(q('ts-window').value)];
    if (!w) return;
    state.chosen = w;
    state.ids = idsOf(w);
    storeIds('gc.standings', w);
    status(chosenText(w));
  });
  q('ts-limit').addEventListener('change', () => status(`ready to show Top ${q('ts-limit').value}`));
  q('ts-poll').addEventListener('change', () => status(`overlay refresh set to every ${q('ts-poll').value}s`));
  q('ts-show').addEventListener('click', async () => {
    const w = state.chosen;
    if (!w || !str(String(w.eventId ?? '')) || !str(String(w.windowId ?? ''))) {
      status('load and select a tournament window first', 'warn');
      return;
    }
    const config = {
      region: str(w.region, q('ts-region').value || 'ALL'), eventId: String(w.eventId), windowId: String(w.windowId),
      tournament: str(w.name), round: str(w.roundType), limit: Number(q('ts-limit').value),
      pollSeconds: Number(q('ts-poll').value), accent: hex(q('ts-accent').value, '#28e6b0'), hidden: false,
      // The overlay fetches the board itself from the same service.
      service: await serviceAddress(),
    };
    saveOverlayConfig('standings', config).then(() => {
      status(`Top ${config.limit} standings live on the overlay`, 'on');
      toast('Tournament standings overlay updated');
    }, (err) => status(errorText(err), 'err'));
  });
  q('ts-hide').addEventListener('click', () => saveOverlayConfig('standings', { hidden: true })
    .then(() => { status('hidden from stream'); toast('Standings overlay hidden'); }, (err) => status(errorText(err), 'err')));

  return () => {
    wireOverlayUrl('ov-standings', 'standings', 'Standings', true);
    addColorEditor('ts-swatches', 'ts-accent', 'standings');
    invoke('get_overlay_config', { name: 'standings' }).then((cfg0) => {
      const c = obj(cfg0);
      if (str(c.eventId)) state.ids = { eventId: String(c.eventId), windowId: String(c.windowId ?? '') };
      if (REGION_CHOICES.some(([v]) => v === c.region)) q('ts-region').value = c.region;
      if (c.limit === 5 || c.limit === 10) q('ts-limit').value = String(c.limit);
      if ([90, 120, 180].includes(c.pollSeconds)) q('ts-poll').value = String(c.pollSeconds);
      q('ts-accent').value = hex(c.accent, '#28e6b0');
    }, () => {
      const region = pageStore.get('gc.standings.region');
      if (REGION_CHOICES.some(([v]) => v === region)) q('ts-region').value = region;
    }).then(() => (str(state.ids && state.ids.eventId) ? loadWindows(false)
      : whenOpened(card, () => loadWindows(false))));
  };
}
