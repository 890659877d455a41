// The one-click set-up's two read-only checks as the card shows them: the current scene's browser sources and the
// audio inputs, each a row { kind: ok|warn|bad|info, name, label, detail } under a summary.
import { make } from '../../../lib/dom.js';
import { HUB, HUB_PORT } from '../../../lib/hub.js';
import { str } from '../../../lib/values.js';

// An address of the local hub: http on its port, host 127.0.0.1, localhost or a per-source gc-<hex>.localhost,
// path under /overlay/.
function isOwnOverlayUrl(text) {
  let u;
  try { u = new URL(String(text), HUB); } catch (_) { return false; }
  return u.protocol === 'http:' && u.port === String(HUB_PORT) && u.pathname.startsWith('/overlay/') &&
    (u.hostname === '127.0.0.1' || u.hostname === 'localhost' || /^gc-[0-9a-f]+\.localhost$/i.test(u.hostname));
}

function urlPath(text) {
  try { const u = new URL(String(text)); return u.pathname + u.search; } catch (_) { return String(text); }
}

export function classifySources(report) {
  const sources = Array.isArray(report && report.sources) ? report.sources : [];
  const ownPaths = sources.filter((s) => s && s.url && isOwnOverlayUrl(s.url)).map((s) => urlPath(s.url));
  return sources.map((s0) => {
    const s = s0 || {};
    const name = str(s.name, 'Unnamed browser source');
    const url = typeof s.url === 'string' ? s.url : '';
    const own = url !== '' && isOwnOverlayUrl(url);
    const ours = /^glowcast\b/i.test(name) || own;
    const path = url ? urlPath(url) : '';
    const row = (kind, label, detail) => ({ kind, name, label, detail });
    if (!url) return row(ours ? 'bad' : 'info', 'Missing URL', str(s.error, 'OBS returned no browser URL'));
    if (ours && !own) return row('bad', 'Wrong URL', 'expected the local glowcast hub');
    if (ours && s.enabled === false) return row('bad', 'Disabled', 'scene item is hidden in OBS');
    if (own && ownPaths.filter((p) => p === path).length > 1) {
      return row('warn', 'Duplicate overlay', `${path} appears more than once in this scene`);
    }
    if (!ours) return row('info', 'Other browser source', path || 'review only — not managed by glowcast');
    return row('ok', 'Ready', path || 'browser source');
  });
}

export function classifyAudio(report, mic) {
  const inputs = Array.isArray(report && report.inputs) ? report.inputs.map((i) => i || {}) : [];
  const rows = inputs.map((i) => {
    const name = str(i.name, 'Unnamed input');
    const detail = typeof i.volumeDb === 'number' ? `volume ${i.volumeDb.toFixed(1)} dB` : 'mute/volume values readable';
    if (i.muted === true) return { kind: 'bad', name, label: 'Muted', detail: 'input is muted in OBS' };
    if ((typeof i.volumeDb === 'number' && i.volumeDb <= -60) || (typeof i.volumeMul === 'number' && i.volumeMul <= 0.001)) {
      return { kind: 'warn', name, label: 'Very low volume', detail };
    }
    return { kind: 'ok', name, label: 'Readable', detail };
  });
  const found = !mic || inputs.some((i) => typeof i.name === 'string' && i.name.toLowerCase() === mic.toLowerCase());
  if (!found) rows.unshift({ kind: 'bad', name: mic, label: 'Configured mic not found',
    detail: 'check the OBS input name in the control card' });
  return rows;
}

const KIND_MARK = { ok: '✓', warn: '!', bad: '×', info: 'i' };

function overallKind(rows) {
  for (const k of ['bad', 'warn', 'ok']) if (rows.some((r) => r.kind === k)) return k;
  return 'info';
}

// The rows under a summary chip (its text by the worst kind) and the counts; `empty` is the [title, hint] of none.
export function healthRows(panel, rows, summary, empty) {
  const kind = overallKind(rows);
  const row = (k, title, hint) => make('li', { class: `health-row ${k}` },
    make('span', { class: 'mark', 'aria-hidden': 'true', text: KIND_MARK[k] }),
    make('span', { class: 'what' }, make('b', { text: title }), make('small', { text: hint })));
  panel.replaceChildren(
    make('div', { class: 'health-summary' }, make('span', { class: `health-chip ${kind}`, text: summary.chip[kind] }),
      summary.counts.map((t) => make('span', { class: 'muted', text: t }))),
    make('ul', { class: 'health-rows' }, rows.length ? rows.map((r) => row(r.kind, `${r.name} · ${r.label}`, r.detail))
      : row('info', empty[0], empty[1])));
  panel.hidden = false;
}
