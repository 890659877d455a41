// "Stream delay" (alerts page): live alerts follow the broadcast delay so that they show when viewers see the moment;
// set-up tests stay immediate.
import { $, make } from '../../lib/dom.js';
import { button, cardSection, loadedCard, setStatus, statusLine } from '../../lib/fields.js';
import { errorText } from '../../lib/text.js';
import { feed, toast } from '../../lib/notify.js';
import { invoke } from '../../lib/bridge.js';
import { str } from '../../lib/values.js';
import { ask } from '../../lib/refresh.js';

let delayTotal = 0;
const delayDuration = (s) => (Number(s) === 1 ? '1 second' : `${s} seconds`);

export function delayCard(grid) {
  const card = cardSection({ id: 'card-delay', tab: 'alerts', title: 'Stream delay',
    head: [make('span', { id: 'delay-tag', class: 'tag', hidden: true })] });
  card.append(
    make('p', { class: 'muted', text: 'Alerts fire at once for you while viewers see the stream seconds later. Hold '
      + 'alerts by your broadcast delay so they land with the moment on stream; set-up tests and replays are never held.' }),
    make('div', { class: 'btn-row' }, button('delay-detect', 'Check my stream delay', 'btn'), statusLine('delay-status')),
    make('dl', { id: 'delay-readout', class: 'delay-readout', hidden: true },
      make('dt', { text: 'OBS delay' }), make('dd', { id: 'delay-obs' }),
      make('dt', { text: 'Twitch delay' }), make('dd', { id: 'delay-twitch' }),
      make('dt', { text: 'Viewers are behind by' }), make('dd', { id: 'delay-total' })),
    make('div', { id: 'delay-sync-wrap', hidden: true },
      make('label', { class: 'check' }, make('input', { id: 'delay-sync', type: 'checkbox' }),
        make('span', {}, 'Hold live alerts to match my broadcast ', make('b', { id: 'delay-sync-amt' })))));
  const showSync = (seconds) => {
    $('delay-sync-amt').textContent = `(+${seconds}s)`;
    $('delay-sync-wrap').hidden = false;
  };
  const loader = loadedCard(card, {
    load: () => invoke('get_alert_sync'),
    apply: (v0) => {
      const v = v0 && typeof v0 === 'object' ? v0 : {};
      const seconds = Number(v.seconds) || 0;
      if (v.enabled === true && seconds > 0) {
        delayTotal = seconds;
        $('delay-sync').checked = true;
        showSync(seconds);
        const tag = $('delay-tag');
        tag.textContent = `syncing +${seconds}s`;
        tag.hidden = false;
      }
    },
    saves: ['delay-sync'],
  });
  card.querySelector('#delay-detect').addEventListener('click', async () => {
    setStatus('delay-status', 'checking…');
    let r;
    try {
      r = await invoke('detect_stream_delay', { clientId: ask('twitch client id') });
    } catch (err) {
      setStatus('delay-status', `couldn't check: ${errorText(err)}`, 'err');
      return;
    }
    const d = r && typeof r === 'object' ? r : {};
    const obsSec = Number(d.obs_sec) || 0;
    const twitchSec = Number(d.twitch_sec) || 0;
    const total = Number(d.total_sec) || 0;
    $('delay-obs').textContent = !d.obs_found ? 'OBS not detected'
      : d.obs_enabled ? `on · ${delayDuration(obsSec)}${str(d.obs_profile) ? ` (${d.obs_profile})` : ''}` : 'off';
    $('delay-twitch').textContent = !d.twitch_connected ? 'connect Twitch to read'
      : twitchSec > 0 ? `on · ${delayDuration(twitchSec)}` : 'off / not a Partner';
    // With neither OBS nor Twitch read, nothing is known about the delay.
    const unread = !d.obs_found && !d.twitch_connected;
    $('delay-total').textContent = total > 0 ? delayDuration(total) : unread ? 'not known' : 'no delay detected';
    $('delay-readout').hidden = false;
    delayTotal = total;
    if (total > 0) {
      showSync(total);
      setStatus('delay-status', str(d.twitch_note));
    } else {
      $('delay-sync-wrap').hidden = true;
      setStatus('delay-status', unread ? "Couldn't read a stream delay: open OBS or connect Twitch, then check again."
        : 'No stream delay detected — alerts already fire in sync with your broadcast.');
    }
  });
  card.querySelector('#delay-sync').addEventListener('change', async () => {
    if (!loader.loaded) return;
    const enabled = $('delay-sync').checked;
    const seconds = enabled ? delayTotal : 0;
    try {
      await invoke('set_alert_sync', { enabled, seconds });
    } catch (err) {
      setStatus('delay-status', `couldn't save: ${errorText(err)}`, 'err');
      return;
    }
    const tag = $('delay-tag');
    if (enabled && seconds > 0) {
      tag.textContent = `syncing +${seconds}s`;
      tag.hidden = false;
      setStatus('delay-status', `Alerts held ${seconds}s to match your broadcast.`, 'on');
      feed(`alert sync on · +${seconds}s`, 'ok');
      toast(`Alert sync on — holding alerts +${seconds}s`);
    } else {
      tag.hidden = true;
      setStatus('delay-status', 'Alerts fire instantly (no hold).');
      toast('Alert sync off — alerts fire instantly');
    }
  });
  grid.append(card);
  return loader.load;
}
