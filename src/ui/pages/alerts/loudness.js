// The alerts page's "Normalize loudness": every alert sound evened out to −16 LUFS by the program (ffmpeg), the
// untouched files kept so it can be undone. The run reports as `listener` events (normalize_start, _progress, _done,
// _error) to the card's status line and the feed.
import { invoke, onShellEvent } from '../../lib/bridge.js';
import { make, within } from '../../lib/dom.js';
import { button, cardSection, setStatus, statusLine } from '../../lib/fields.js';
import { ensureMediaTools } from '../../lib/media-tools.js';
import { feed } from '../../lib/notify.js';
import { errorText, plural, withFailed } from '../../lib/text.js';
import { str } from '../../lib/values.js';
import { loadAlerts } from './alerts.js';

const oneDecimal = (v) => (typeof v === 'number' && Number.isFinite(v) ? v.toFixed(1) : '?');

export function loudnessCard(grid) {
  const card = cardSection({ id: 'card-loudness', tab: 'alerts', title: 'Normalize loudness' });
  card.append(
    make('p', { class: 'muted', text: 'Evens out every alert sound to −16 LUFS, so no alert is much louder than the next. The untouched files are kept, so this can be undone or run again.' }),
    make('div', { class: 'btn-row' }, button('normalize', 'Normalize all alert sounds', 'btn primary sm'),
      button('restore-sounds', 'Restore originals', 'btn ghost sm')),
    statusLine('normalize-status'));
  grid.append(card);
  const q = within(card);
  q('normalize').addEventListener('click', async () => {
    q('normalize').disabled = true;
    setStatus(q('normalize-status'), 'measuring + normalizing…');
    if (!(await ensureMediaTools('normalize-status'))) {
      q('normalize').disabled = false;
      return;
    }
    // The tools step may have left its own text in the line.
    setStatus(q('normalize-status'), 'measuring + normalizing…');
    try {
      await invoke('normalize_alert_sounds');
    } catch (err) {
      setStatus(q('normalize-status'), errorText(err), 'err');
      q('normalize').disabled = false;
    }
  });
  const line = (text, style) => setStatus(q('normalize-status'), text, style);
  const REPORTS = {
    normalize_start(p) {
      line(`normalizing ${plural(p.total, 'sound')} → ${p.target} LUFS…`);
      feed(`normalizing ${p.total} sounds → ${p.target} LUFS`);
    },
    normalize_progress(p) {
      if (p.error !== undefined && p.error !== null && p.error !== '') {
        line(`${p.done}/${p.total} — ${str(p.name)} failed`, 'warn');
        feed(`normalize ${str(p.name)}: ${p.error}`, 'err');
      } else {
        line(`${p.done}/${p.total} — ${str(p.name)} (${oneDecimal(p.before)} → ${p.target} LUFS)`);
        feed(`✓ ${str(p.name)}: ${oneDecimal(p.before)} → ${p.target} LUFS`, 'ok');
      }
    },
    normalize_done(p) {
      q('normalize').disabled = false;
      line(`normalized ${plural(p.normalized, 'sound')} to ${p.target} LUFS${withFailed(p.failed)}.`, 'on');
      feed(`loudness normalized — ${p.normalized} sounds @ ${p.target} LUFS`, 'ok');
      loadAlerts();
    },
    normalize_error(p, text) {
      q('normalize').disabled = false;
      line(`failed: ${text}`, 'err');
      feed(`normalize failed: ${text}`, 'err');
    },
  };
  onShellEvent('listener', (p) => {
    const report = Object.prototype.hasOwnProperty.call(REPORTS, p.kind) ? REPORTS[p.kind] : null;
    if (report) report(p, (typeof p.text === 'string' ? p.text : '').trim());
  });
  q('restore-sounds').addEventListener('click', async () => {
    try {
      const said = String(await invoke('restore_original_sounds'));
      setStatus(q('normalize-status'), said, 'on');
      feed(said, 'ok');
      loadAlerts();
    } catch (err) {
      setStatus(q('normalize-status'), errorText(err), 'err');
    }
  });
}
