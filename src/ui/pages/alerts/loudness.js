// The alerts page's "Normalize loudness": every alert sound evened out to −16 LUFS by the program (ffmpeg), the
// untouched files kept so it can be undone. The run's progress reaches `normalize-status` as `listener` events.
import { invoke } from '../../lib/bridge.js';
import { make, within } from '../../lib/dom.js';
import { button, cardSection, setStatus, statusLine } from '../../lib/fields.js';
import { ensureMediaTools } from '../../lib/media-tools.js';
import { feed } from '../../lib/notify.js';
import { errorText } from '../../lib/text.js';
import { loadAlerts } from './alerts.js';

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
