// "Import your alerts": alerts made on another service brought onto this PC (a long job whose reports arrive as
// `listener` events of kinds import_done and import_error).
import { $, make } from '../../lib/dom.js';
import { button, cardSection, field, input, setStatus, statusLine } from '../../lib/fields.js';
import { errorText, withFailed } from '../../lib/text.js';
import { feed, toast } from '../../lib/notify.js';
import { invoke, onShellEvent } from '../../lib/bridge.js';
import { sessionStore } from '../../lib/storage.js';
import { tell } from '../../lib/refresh.js';

export function importCard(grid) {
  const card = cardSection({ id: 'card-import', tab: 'setup', title: 'Import your alerts' });
  const source = make('select', { id: 'import-source' },
    make('option', { value: 'botrix', text: 'Botrix' }), make('option', { value: 'streamelements', text: 'StreamElements' }));
  card.append(
    make('p', { class: 'muted', text: 'Bring the alerts you made on another service onto this PC — images, sounds and '
      + 'messages. New here? A starter pack on the Alerts page is the quicker start.' }),
    field('Import from', source),
    make('div', { id: 'import-botrix' },
      field('Botrix bid or alerts URL', input('import-input', { placeholder: '12345 or https://…?bid=12345' })),
      make('details', { class: 'advanced' }, make('summary', { text: 'Where do I find it?' }),
        make('p', { class: 'hint', text: 'Open your Botrix alerts page and copy its browser-source address: the number '
          + 'after "bid=" is your bid. Pasting the whole address works too.' }))),
    make('div', { id: 'import-se', hidden: true },
      field('StreamElements token', input('import-se-jwt', { type: 'password', placeholder: 'Account → Channels → Show secrets',
        title: "Your StreamElements account token (sometimes shown as 'JWT')" }),
      'The same token as your tips connection — it only ever goes to StreamElements. We pull your AlertBox media + messages onto your PC.')),
    make('div', { class: 'btn-row' }, button('import', 'Import', 'btn primary'), statusLine('import-status')));
  const showSource = () => {
    const se = source.value === 'streamelements';
    $('import-botrix').hidden = se;
    $('import-se').hidden = !se;
    if (se && !$('import-se-jwt').value) $('import-se-jwt').value = sessionStore.get('gc.don.streamelements') || '';
  };
  source.addEventListener('change', showSource);
  card.querySelector('#import').addEventListener('click', async () => {
    setStatus('import-status', 'importing…');
    try {
      if (source.value === 'streamelements') {
        const jwt = $('import-se-jwt').value.trim();
        if (!jwt) { setStatus('import-status', 'paste your StreamElements JWT first', 'warn'); return; }
        await invoke('import_streamelements', { jwt });
      } else {
        await invoke('import_botrix', { input: $('import-input').value.trim() });
      }
    } catch (err) {
      setStatus('import-status', errorText(err), 'err');
    }
  });
  onShellEvent('listener', (p) => {
    const text = (typeof p.text === 'string' ? p.text : '').trim();
    if (p.kind === 'import_done') {
      // Media at private or local addresses are never fetched; the streamer must see that some were left out.
      const refused = Number(p.refused) > 0;
      const reason = typeof p.refusedReason === 'string' ? p.refusedReason : 'not a public address';
      const why = refused ? ` — ${p.refused} media refused (${reason})` : '';
      setStatus('import-status', `imported ${p.alerts} alerts (${p.enabled} on), ${p.media} media${withFailed(p.failed)}${why}.`, refused ? 'warn' : 'on');
      feed(`import complete — ${p.alerts} alerts`, 'ok');
      if (refused) feed(`import: ${p.refused} media refused (${reason})`, 'warn');
      toast(`Imported ${p.alerts} alerts`);
      tell('alerts changed');
      tell('setup changed');
    } else if (p.kind === 'import_error') {
      setStatus('import-status', `import failed: ${text}`, 'err');
      feed(`import failed: ${text}`, 'err');
    }
  });
  grid.append(card);
  return showSource;
}
