// The tools page's Stream Deck card: the glowcast plug-in, whose buttons post to the hub, opened to install.
import { invoke } from '../../lib/bridge.js';
import { make, within } from '../../lib/dom.js';
import { button, cardSection, setStatus, statusLine } from '../../lib/fields.js';
import { HUB, HUB_PORT } from '../../lib/hub.js';
import { fetchWithTimeout } from '../../lib/net.js';
import { toast } from '../../lib/notify.js';
import { errorText } from '../../lib/text.js';

export function streamDeckCard(grid) {
  const card = cardSection({ id: 'card-streamdeck', tab: 'tools', title: 'Stream Deck' });
  card.append(
    make('p', { class: 'muted', text: `The glowcast plugin gives Stream Deck buttons that post to the hub on 127.0.0.1:${HUB_PORT}, so glowcast must be running. Needs Stream Deck software 6.5 or later.` }),
    make('ul', { class: 'guide-list' }, ['play sound', 'fire alert', 'switch OBS scene', 'toggle OBS source',
      'counter ±/reset', 'run automation', 'speak (TTS)', 'Discord message', 'mute alerts', 'save replay',
      'stream marker'].map((t) => make('li', { text: t }))),
    make('div', { class: 'btn-row' }, button('sd-install', 'Install plugin', 'btn primary sm'), statusLine('sd-status')));
  grid.append(card);
  const q = within(card);
  const status = q('sd-status');
  q('sd-install').addEventListener('click', async () => {
    const address = `${HUB}/streamdeck/glowcast.streamDeckPlugin`;
    setStatus(status, 'opening…');
    const found = await fetchWithTimeout(address, { method: 'HEAD' }).then((r) => r.ok, () => false);
    if (!found) {
      setStatus(status, "Plugin file not found — it ships in the app's streamdeck/ folder.", 'warn');
      toast("Couldn't locate the Stream Deck plugin file", 'err');
      return;
    }
    try {
      await invoke('open_external', { url: address });
      setStatus(status, 'Downloading — open glowcast.streamDeckPlugin to install it.', 'on');
      toast('Opening the Stream Deck plugin');
    } catch (err) {
      setStatus(status, errorText(err), 'err');
      toast(errorText(err), 'err');
    }
  });
}
