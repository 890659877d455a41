// "Test my setup": the local health check of the hub, OBS (and its browser sources), the Twitch listener and the
// chat connections, each row with the jump to the card that fixes it.
import { $, make } from '../../lib/dom.js';
import { HUB } from '../../lib/hub.js';
import { OBS_NO_BROWSER_SOURCE, obsBrowserSourceSupport, obsStreamState } from '../../lib/obs.js';
import { boundedInvoke } from '../../lib/bridge.js';
import { button, cardSection, setHint } from '../../lib/fields.js';
import { controlFocus } from '../../lib/pages.js';
import { fetchWithTimeout } from '../../lib/net.js';

const HEALTH_CHAT = [['twitch', 'Twitch'], ['kick', 'Kick'], ['youtube', 'YouTube'], ['tiktok', 'TikTok']];
const HEALTH_CORE = 4;

const flagOf = (cmd, args) => boundedInvoke(cmd, args).then((v) => !!v, () => false);

// The rows of one check: [kind ('core' | 'info'), passed, label, hint, class, fix jump].
async function healthChecks() {
  const rows = [];
  const hub = await fetchWithTimeout(`${HUB}/overlay/overlay.html`, { cache: 'no-store' }).then((r) => r.ok, () => false);
  rows.push(['core', hub, 'Overlay server running', hub ? 'your overlays are being served'
    : "the built-in server isn't responding — restart glowcast", null]);
  const alerts = await boundedInvoke('list_alerts').then((a) => (a && Array.isArray(a.alerts) ? a.alerts.length : 0), () => 0);
  rows.push(['core', alerts > 0, `Alerts set up${alerts > 0 ? ` (${alerts})` : ''}`,
    alerts > 0 ? '' : 'pick a starter pack or import your alerts', ['alerts']]);
  const obs = await flagOf('obs_status');
  if (obs && (await obsBrowserSourceSupport(boundedInvoke)) === false) {
    rows.push(['core', false, 'OBS browser sources', OBS_NO_BROWSER_SOURCE, ['setup', 'card-obs'], 'warn']);
  } else {
    rows.push(['core', obs, 'OBS connected', obs ? '' : 'optional — connect in the Add-to-OBS card for one-click setup & auto-clips',
      ['setup', 'card-obs'], 'warn']);
  }
  const running = [];
  for (const [platform, name] of HEALTH_CHAT) if (await flagOf('chat_running', { platform })) running.push(name);
  const names = running.join(', ');
  rows.push(['core', running.length > 0, 'Chat platform connected', running.length
    ? `${names} chat is running — local event ingestion is ready` : 'connect Twitch, Kick, YouTube, or TikTok in Chat & bot', ['chat']]);
  rows.push(['info', running.length > 0, 'Unified chat', running.length
    ? `${names} ${running.length > 1 ? 'are' : 'is'} feeding the shared chat bus`
    : 'no platform is connected yet — this is optional until you choose a platform', null]);
  if (obs) {
    let hint = 'OBS is connected; local output state is unavailable';
    let live = false;
    try {
      const s = obsStreamState(await boundedInvoke('obs_stream_status'));
      live = s.outputActive;
      hint = live ? 'OBS reports streaming locally — platform acceptance still needs a manual test'
        : 'OBS is connected but not streaming yet — start it manually when ready';
    } catch (_) { /* unread */ }
    rows.push(['info', live, 'OBS output', hint, null]);
  }
  const tts = await flagOf('tts_running');
  rows.push(['info', tts, 'Voice engine', tts ? 'cloned/preset read-out voices ready' : 'off — read-outs use a system voice (fine for most)', null]);
  return rows;
}

function healthRow(icon, cls, label, hint, jump) {
  const row = make('div', { class: `health-row ${cls}` }, make('span', { class: 'icon', 'aria-hidden': 'true', text: icon }),
    make('div', {}, make('b', { text: label }), hint ? make('span', { class: 'hint', text: hint }) : null));
  if (jump) {
    const fix = button('', 'fix', 'btn xs', { 'aria-label': `Fix: ${label}` });
    fix.removeAttribute('id');
    // The health card and the fix target often share the page: switching alone would show nothing.
    fix.addEventListener('click', () => controlFocus(jump[0], jump[1]));
    row.append(fix);
  }
  return row;
}

async function runHealthCheck() {
  const run = $('health-run');
  const list = $('health-list');
  run.disabled = true;
  setHint('health-status', 'checking…', '');
  list.replaceChildren();
  try {
    const rows = await healthChecks();
    const core = rows.filter((r) => r[0] === 'core');
    const passed = core.filter((r) => r[1]).length;
    if (passed === core.length) {
      list.replaceChildren(healthRow('✓', 'ok', "Everything's wired locally — do a manual test before going live", '', null));
      setHint('health-status', 'local setup ready — manual test next ✓', 'ok');
    } else {
      list.replaceChildren(...rows.map(([kind, ok, label, hint, jump, failCls]) => (kind === 'core'
        ? healthRow(ok ? '✓' : '✗', ok ? 'ok' : failCls || 'bad', label, hint, ok ? null : jump)
        : healthRow(ok ? '✓' : '•', 'info', label, hint, null))));
      setHint('health-status', `${passed}/${HEALTH_CORE} ready`, 'warn');
    }
  } finally {
    run.disabled = false;
  }
}

export function healthCard(grid) {
  const card = cardSection({ id: 'card-health', tab: 'setup', title: 'Test my setup',
    head: [button('health-run', 'Run check', 'btn primary sm')] });
  card.append(
    make('p', { class: 'muted', text: 'A passing check means glowcast, OBS and at least one chat connection are wired on '
      + "this PC. It doesn't prove that a platform accepted your broadcast, or that your scene and audio look right." }),
    make('div', { id: 'health-status', class: 'hint', role: 'status', 'aria-live': 'polite' }),
    make('div', { id: 'health-list', class: 'health-list' }));
  card.querySelector('#health-run').addEventListener('click', runHealthCheck);
  grid.append(card);
}
