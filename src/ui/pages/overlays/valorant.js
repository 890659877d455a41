// The overlays page's Valorant RR overlay: rank and rank rating from the native provider (the local Riot Client),
// or a snapshot typed here until its next check.
import { invoke, onShellEvent } from '../../lib/bridge.js';
import { make, within } from '../../lib/dom.js';
import { button, cardSection, checkbox, field, input, loadedCard, numberInput, select, setStatus, statusLine } from '../../lib/fields.js';
import { accentSwatches } from '../../lib/look.js';
import { toast } from '../../lib/notify.js';
import { accentInput, addColorEditor, overlayUrlRow, saveOverlayConfig, wireOverlayUrl } from '../../lib/overlay.js';
import { errorText } from '../../lib/text.js';
import { clamp, hex, numberOr, obj, str } from '../../lib/values.js';
import { HUB_SHOWN } from '../../lib/hub.js';

// A check is at most four reads of the local Riot Client and the rank request, 6 s each, after the provider's
// quarter-second wake: past that, the busy text gives way to the reason.
export const VALORANT_CHECK_LIMIT_MS = 5 * 6000 + 1000;
const RESULTS = ['PLAYING', 'WIN', 'LOSS', 'DRAW', 'IDLE'];
const STATUSES = ['live', 'updating', 'offline', 'error'];
// The manual snapshot the overlay shows until the native provider's next check replaces it.
const rrSnapshot = (v) => ({
  player: v.player.trim(), tag: v.tag.trim(), rank: v.rank.trim() || 'Unranked',
  rr: clamp(numberOr(v.rr, 0), 0, 100), rrDelta: clamp(numberOr(v.rrDelta, 0), -100, 100),
  result: v.result, status: v.status, source: 'Dashboard snapshot', updatedAt: Date.now(), hidden: false,
  accent: hex(v.accent, '#ff4655'),
});
const providerLine = (rec) => {
  const phase = str(rec.providerStatus, str(rec.status, 'starting'));
  const note = str(rec.note, str(rec.message));
  if (phase === 'live') return 'Native Riot feed live · checking about every 30 seconds';
  if (phase === 'paused') return 'Native Riot updates paused · optional bridge can still feed the overlay';
  if (phase === 'offline') return `Waiting for Riot Client · ${note || 'open Riot Client or VALORANT'}`;
  return 'Starting native Riot provider…';
};

export function valorantCard(grid) {
  const card = cardSection({ id: 'card-valorant', tab: 'overlays', title: 'Valorant RR overlay' });
  card.append(
    make('p', { class: 'muted', text: 'Rank and rank rating. The native provider reads the local Riot Client and '
      + 'updates the overlay about every 30 s; a snapshot here shows until its next check.' }),
    overlayUrlRow('ov-valorant', 'Valorant RR'),
    make('div', { id: 'vr-provider', class: 'gm-provider', role: 'status', text: 'Starting native Riot provider…' }),
    make('div', { class: 'btn-row' },
      checkbox('vr-enabled', 'Automatic local Riot updates', { checked: true }),
      button('vr-refresh', 'Refresh now', 'btn sm')),
    make('div', { class: 'three-col' },
      field('Player', input('vr-player', { maxlength: 32, placeholder: 'player name' })),
      field('Tag', input('vr-tag', { maxlength: 16, placeholder: 'EUW' })),
      field('Rank', input('vr-rank', { maxlength: 48, placeholder: 'Unranked' }))),
    make('div', { class: 'three-col' },
      field('RR', numberInput('vr-rr', { min: 0, max: 100, value: 0 })),
      field('RR change', make('input', { id: 'vr-delta', type: 'number', min: '-100', max: '100', value: '0',
        autocomplete: 'off' })),
      field('Result', select('vr-result', RESULTS.map((r) => [r, r]), { class: 'gm-select', 'aria-label': 'Result' })),
      field('State', select('vr-state', STATUSES.map((s) => [s, s]), { class: 'gm-select', 'aria-label': 'State' })),
      field('Accent', accentInput('vr-accent', '#ff4655'))),
    accentSwatches('vr-swatches'),
    make('div', { class: 'btn-row' }, button('vr-show', 'Show RR on stream', 'btn primary sm'),
      button('vr-hide', 'Hide overlay', 'btn ghost sm')),
    statusLine('vr-status'),
    make('div', { class: 'gm-bridge' }, make('span', { class: 'hint', text: 'Optional bridge for older companion tools:' }),
      make('code', { id: 'vr-bridge', text: `${HUB_SHOWN}/valorant` }),
      button('vr-bridge-copy', 'Copy optional bridge', 'btn ghost xs')));
  grid.append(card);

  const q = within(card);
  const status = (text, style = '') => setStatus(q('vr-status'), text, style);
  const fillFrom = (rec0) => {
    const rec = obj(rec0);
    if (typeof rec.player === 'string') q('vr-player').value = rec.player;
    if (typeof rec.tag === 'string') q('vr-tag').value = rec.tag;
    if (typeof rec.rank === 'string') q('vr-rank').value = rec.rank;
    if (rec.rr !== null && rec.rr !== undefined) q('vr-rr').value = String(rec.rr);
    if (rec.rrDelta !== null && rec.rrDelta !== undefined) q('vr-delta').value = String(rec.rrDelta);
    if (RESULTS.includes(rec.result)) q('vr-result').value = rec.result;
    if (STATUSES.includes(rec.status)) q('vr-state').value = rec.status;
    if (typeof rec.accent === 'string' && hex(rec.accent, '')) q('vr-accent').value = rec.accent;
  };
  // A requested check ("Refresh now", resuming) waits for the provider's next word, within its limit.
  let waiting = null;
  let waitText = '';
  const awaitCheck = (text) => {
    clearTimeout(waiting);
    waitText = text;
    status(text);
    waiting = setTimeout(() => {
      waiting = null;
      if (q('vr-status').textContent === waitText) status(`no answer from the Riot check in ${VALORANT_CHECK_LIMIT_MS / 1000} s — is Riot Client open? Try Refresh now again`, 'err');
    }, VALORANT_CHECK_LIMIT_MS);
  };
  const provider = (rec0) => {
    const rec = obj(rec0);
    const line = providerLine(rec);
    const live = line.startsWith('Native Riot feed live');
    q('vr-provider').textContent = line;
    q('vr-provider').classList.toggle('on', live);
    if (waiting !== null) {
      clearTimeout(waiting);
      waiting = null;
      // Another action's word since the request stays.
      if (q('vr-status').textContent === waitText) status(live ? 'checked · rank up to date' : `checked · ${line}`, live ? 'on' : 'warn');
    }
    q('vr-enabled').checked = rec.enabled !== false;
    fillFrom(rec);
  };
  q('vr-enabled').addEventListener('change', () => {
    const enabled = q('vr-enabled').checked;
    invoke('valorant_provider_set_enabled', { enabled }).then(
      () => (enabled ? awaitCheck('Native provider resuming…') : status('Native updates paused · the optional bridge is still available')),
      (err) => { q('vr-enabled').checked = !enabled; status(errorText(err), 'err'); });
  });
  q('vr-refresh').addEventListener('click', () => invoke('valorant_provider_refresh').then(
    () => awaitCheck('Refresh requested · checking Riot Client…'), (err) => status(errorText(err), 'err')));
  q('vr-show').addEventListener('click', () => {
    if (!q('vr-player').value.trim()) { status('enter the player name first', 'warn'); return; }
    const snap = rrSnapshot({ player: q('vr-player').value, tag: q('vr-tag').value, rank: q('vr-rank').value,
      rr: q('vr-rr').value, rrDelta: q('vr-delta').value, result: q('vr-result').value, status: q('vr-state').value,
      accent: q('vr-accent').value });
    saveOverlayConfig('valorant-rr', snap).then(() => {
      status(q('vr-enabled').checked ? 'preview live; native RR will replace it on its next check'
        : 'snapshot live on the overlay', 'on');
      toast('Valorant RR overlay updated');
    }, (err) => status(errorText(err), 'err'));
  });
  q('vr-hide').addEventListener('click', () => saveOverlayConfig('valorant-rr', { hidden: true })
    .then(() => { status('hidden from stream'); toast('Valorant RR overlay hidden'); }, (err) => status(errorText(err), 'err')));
  q('vr-bridge-copy').addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(q('vr-bridge').textContent);
      toast('Optional bridge address copied');
    } catch (_) {
      toast("Couldn't copy", 'err');
    }
  });
  onShellEvent('valorant-provider', provider);
  const loader = loadedCard(card, { load: () => invoke('get_overlay_config', { name: 'valorant-rr' }), apply: fillFrom });

  return () => {
    wireOverlayUrl('ov-valorant', 'valorant-rr', 'Valorant RR', true);
    addColorEditor('vr-swatches', 'vr-accent', 'valorant-rr');
    // The bridge lives on the hub's numeric loopback origin.
    invoke('overlay_url', { name: 'valorant-rr' }).then((u) => {
      try { q('vr-bridge').textContent = `${new URL(String(u)).origin}/valorant`; } catch (_) { /* keeps the written one */ }
    }, () => {});
    loader.load().then(() => invoke('valorant_provider_status')).then(provider, () => {});
  };
}
