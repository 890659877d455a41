// "Cross-platform audience": live viewers on every connected platform (read every minute while a session runs, and
// written to the audience overlay), with this session's rough earnings estimate.
import { $, make } from '../../lib/dom.js';
import { addColorEditor, overlayUrlRow, saveOverlayConfig, wireOverlayUrl } from '../../lib/overlay.js';
import { button, cardSection } from '../../lib/fields.js';
import { errorText, grouped, plural } from '../../lib/text.js';
import { invoke } from '../../lib/bridge.js';
import { SESS, onSessionChange, sessionEstimate } from './session.js';
import { ask } from '../../lib/refresh.js';

const VIEWERS_EVERY_MS = 60000;

function refreshXpRevenue() {
  const total = $('xp-revenue');
  if (!total) return;
  total.textContent = `$${sessionEstimate(SESS).toFixed(2)}`;
  const c = SESS.counts;
  let text = `${plural(c.subscription + c.gift_sub, 'sub')} · ${plural(SESS.bitsAmt, 'bit')} · $${Math.round(SESS.tipAmt)} tips`;
  if (SESS.diamondAmt) text += ` · ${SESS.diamondAmt} 💎`;
  $('xp-breakdown').textContent = text;
}

async function refreshXpViewers() {
  const chips = $('xp-chips');
  let v;
  try {
    v = await invoke('live_viewers', { clientId: ask('twitch client id'), ...ask('live viewer channels') });
  } catch (err) {
    if (chips) chips.replaceChildren(make('span', { class: 'err-text', text: errorText(err) }));
    return;
  }
  const a = v && typeof v === 'object' ? v : {};
  const known = typeof a.total === 'number';
  $('xp-total').textContent = known ? grouped(a.total) : '—';
  const shown = [['Twitch', a.twitch], ['Kick', a.kick], ['YouTube', a.youtube]].filter(([, n]) => typeof n === 'number');
  if (chips) {
    chips.replaceChildren(...(shown.length ? shown.map(([name, n]) => make('span', { class: 'chip', text: `${name} ${grouped(n)}` }))
      : [make('span', { class: 'muted', text: 'not live on a connected platform right now' })]));
  }
  const config = { total: a.total, twitch: a.twitch, kick: a.kick, youtube: a.youtube };
  saveOverlayConfig('audience', config).catch(() => {});
  refreshXpRevenue();
}

export function audienceCard(grid) {
  const card = cardSection({ id: 'card-audience', tab: 'session', title: 'Cross-platform audience',
    head: [button('xp-refresh', 'Refresh', 'btn xs')] });
  card.append(
    make('div', { class: 'xp-figs' },
      make('div', { class: 'xp-fig' }, make('b', { id: 'xp-total', text: '—' }), make('span', { text: 'live viewers' })),
      make('div', { class: 'xp-fig' }, make('b', { id: 'xp-revenue', text: '$0.00' }), make('span', { text: 'this session (est.)' }))),
    make('div', { id: 'xp-chips', class: 'chips' }),
    make('p', { id: 'xp-breakdown', class: 'hint' }),
    make('div', { class: 'subhead', text: 'Audience overlay' }),
    overlayUrlRow('aud', 'audience'),
    make('div', { class: 'swatch-row' }, make('label', { class: 'field narrow' }, make('span', { text: 'Accent' }),
      make('input', { id: 'aud-color', type: 'color', value: '#22d3a0' })), make('div', { id: 'aud-swatches', class: 'swatches' })));
  grid.append(card);
  card.querySelector('#xp-refresh').addEventListener('click', refreshXpViewers);
  const start = () => {
    wireOverlayUrl('aud', 'audience', 'Audience');
    addColorEditor('aud-swatches', 'aud-color', 'audience');
    refreshXpRevenue();
    onSessionChange(refreshXpRevenue);
    setInterval(() => { if (SESS.startedAt) refreshXpViewers(); }, VIEWERS_EVERY_MS);
  };
  return start;
}

