// The tools page's "Bits Power-up → voice TTS": reads the message of a Twitch Bits Power-up aloud in the alert
// overlay, in a voice of the read-out card's list.
import { invoke } from '../../lib/bridge.js';
import { make, within } from '../../lib/dom.js';
import { button, cardSection, checkbox, field, input, loadedCard, numberInput, setStatus, statusLine } from '../../lib/fields.js';
import { toast } from '../../lib/notify.js';
import { errorText } from '../../lib/text.js';
import { count, str, wholeOr } from '../../lib/values.js';
import { TTS, onVoicesChanged } from './tts.js';

// "Max characters read": a whole number clamped to 20..500, 200 when it does not read.
function charCap(el) {
  const n = parseInt(String(el ? el.value : ''), 10);
  return Number.isFinite(n) ? Math.min(500, Math.max(20, n)) : 200;
}

function powerStatus(c) {
  if (!c.enabled) return 'off (safe for tourney)';
  const which = c.match_name ? ` · Power-up "${c.match_name}"` : ' · any Power-up';
  return `on${which} · ${c.cooldown_secs}s cooldown`;
}

// The voice picker: the read-out voice, the English system voices, the engine's voices by name, and a stored choice
// that is not listed (any more).
function populatePowerVoices(sel) {
  const current = sel.dataset.want ?? sel.value;
  const options = [['', 'Same as read-out voice']];
  for (const v of TTS.sysVoices.filter((x) => /^en/i.test(x.lang))) options.push([`browser:${v.name}`, `System: ${v.name}`]);
  const engine = [...TTS.voices].sort((a, b) => str(a.name, a.id).localeCompare(str(b.name, b.id)));
  for (const v of engine) options.push([v.id, str(v.name, v.id)]);
  if (current && !options.some(([k]) => k === current)) options.push([current, current]);
  sel.replaceChildren(...options.map(([value, text]) => make('option', { value, text })));
  sel.value = current || '';
  delete sel.dataset.want;
}

export function powerCard(grid) {
  const card = cardSection({ id: 'card-ptts', tab: 'tools', title: 'Bits Power-up → voice TTS' });
  card.append(
    make('p', { class: 'muted', text: 'Reads the message of a Twitch Bits Power-up aloud in the alert overlay.' }),
    checkbox('ptts-enabled', 'Read Power-up messages aloud — turn OFF for ranked / tourney'),
    field('Power-up name to read (blank = any)', input('ptts-match')),
    field('Voice', make('select', { id: 'ptts-voice' })),
    make('div', { class: 'num-grid' },
      field('Minimum Bits', numberInput('ptts-min', { min: 0 })),
      field('Per-viewer cooldown (seconds)', numberInput('ptts-cooldown', { min: 0 })),
      field('Max characters read', numberInput('ptts-cap', { min: 20, max: 500 }))),
    make('div', { class: 'checks' },
      checkbox('ptts-sayname', 'Say the viewer’s name first'),
      checkbox('ptts-mod', 'Filter with my Message filter')),
    make('div', { class: 'btn-row' },
      button('ptts-save', 'Save', 'btn primary'),
      button('ptts-test', '▶ Test read-out', 'btn'),
      statusLine('ptts-status')));
  grid.append(card);

  const q = within(card);
  const voice = q('ptts-voice');
  onVoicesChanged(() => populatePowerVoices(voice));
  const config = () => ({
    enabled: q('ptts-enabled').checked,
    match_name: q('ptts-match').value.trim(),
    voice_id: voice.value,
    min_bits: wholeOr(q('ptts-min'), 0),
    cooldown_secs: wholeOr(q('ptts-cooldown'), 0),
    char_cap: charCap(q('ptts-cap')),
    say_name: q('ptts-sayname').checked,
    use_moderation: q('ptts-mod').checked,
  });
  const loader = loadedCard(card, {
    load: () => invoke('get_power_tts'),
    apply: (raw) => {
      const c = raw && typeof raw === 'object' ? raw : {};
      q('ptts-enabled').checked = c.enabled === true;
      q('ptts-match').value = str(c.match_name);
      q('ptts-min').value = String(count(c.min_bits, 0));
      q('ptts-cooldown').value = String(count(c.cooldown_secs, 60));
      q('ptts-cap').value = String(count(c.char_cap, 200));
      q('ptts-sayname').checked = c.say_name !== false;
      q('ptts-mod').checked = c.use_moderation !== false;
      voice.dataset.want = str(c.voice_id);
      populatePowerVoices(voice);
    },
    saves: ['ptts-save'],
  });
  const save = async () => {
    if (!loader.loaded) return;
    const c = config();
    q('ptts-cap').value = String(c.char_cap);
    try {
      await invoke('set_power_tts', { config: c });
      setStatus(q('ptts-status'), powerStatus(c), 'on');
      toast('Power-up TTS saved');
    } catch (err) {
      setStatus(q('ptts-status'), errorText(err), 'err');
      toast(errorText(err), 'err');
    }
  };
  q('ptts-save').addEventListener('click', save);
  q('ptts-enabled').addEventListener('change', save);
  q('ptts-test').addEventListener('click', async () => {
    try {
      await invoke('test_power_tts', { text: null });
      setStatus(q('ptts-status'), 'playing test read-out… (needs the alert overlay in OBS)');
    } catch (err) {
      setStatus(q('ptts-status'), errorText(err), 'err');
      toast(errorText(err), 'err');
    }
  });
  return loader.load;
}
