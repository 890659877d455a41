// The read-out card's elements: the engine's device and switch, its one-time set-up, the read-out settings, the
// voice list, cloning and the custom test.
import { make } from '../../../lib/dom.js';
import { button, cardSection, checkbox, field, input, select, statusLine } from '../../../lib/fields.js';
import { TTS_SAMPLE } from './state.js';

export function readoutMarkup() {
  const card = cardSection({ id: 'card-tts', tab: 'tools', title: 'Message read-outs', span2: true,
    head: [make('span', { id: 'tts-tag', class: 'tag', hidden: true })] });
  const device = select('tts-device', [['cuda', 'GPU (CUDA)'], ['cpu', 'CPU'], ['auto', 'Automatic']]);
  const volume = make('input', { id: 'tts-volume', type: 'range', min: 0, max: 100, step: 1, value: '80' });
  card.append(
    make('p', { class: 'muted', text: 'Donor, sub and paid messages are read aloud in the alert overlay. System voices '
      + 'work with no set-up. Preset and cloned voices use the local voice engine, which runs the Chatterbox speech '
      + 'model (a download of about 2 GB on first use, near-instant on a GPU); its one-time set-up installs a private '
      + 'Python, PyTorch and Chatterbox (about 3 GB on a GPU machine, less on CPU) without a terminal.' }),
    make('div', { class: 'btn-row end' },
      field('Device', device),
      button('tts-start', 'Start voice engine', 'btn primary'),
      button('tts-stop', 'Stop engine', 'btn', { hidden: true }),
      statusLine('tts-status')),
    make('div', { id: 'tts-setup', class: 'setup-box', hidden: true },
      button('tts-setup-btn', '⚙ Set up voice engine', 'btn primary'),
      make('div', { id: 'tts-progress', class: 'setup-progress', hidden: true },
        make('div', { class: 'bar', role: 'progressbar', 'aria-label': 'Voice engine set-up' },
          make('div', { id: 'tts-bar', class: 'fill' })),
        make('b', { id: 'tts-stage', role: 'status', 'aria-live': 'polite' }),
        make('small', { id: 'tts-detail' }))),
    make('div', { class: 'checks' },
      checkbox('tts-enabled', 'Read donor messages aloud during alerts', { checked: true }),
      checkbox('tts-autolive', 'Turn on the voice engine automatically when I go live')),
    make('div', { class: 'btn-row' },
      make('label', { class: 'field grow' },
        make('span', {}, 'Read-out & preview volume ', make('small', { id: 'tts-volume-val', text: '80%' })), volume),
      statusLine('tts-save-st')),
    make('div', { id: 'tts-voices', class: 'voice-list' }),
    make('div', { id: 'tts-engine-area', hidden: true },
      button('tts-clone-open', '+ Clone your own', 'btn sm'),
      make('div', { id: 'tts-clone', class: 'clone-form', hidden: true },
        field('Name', input('tts-clone-name', { placeholder: 'e.g. My voice', maxlength: 60 })),
        make('label', { class: 'field' }, make('span', { text: 'Reference clip' }),
          make('div', { class: 'pick-row' },
            input('tts-clone-path', { readonly: true, placeholder: 'no clip chosen' }),
            button('tts-clone-pick', '…', 'btn sm', { 'aria-label': 'Choose a reference clip' }))),
        make('small', { class: 'hint', text: 'Audio or video works; about 10–20 s of clean, single-speaker speech '
          + 'clones best.' }),
        checkbox('tts-consent', 'The speaker in this clip consents to having their voice cloned.'),
        make('div', { class: 'btn-row' },
          button('tts-clone-save', 'Save voice', 'btn primary', { disabled: true }),
          button('tts-clone-cancel', 'Cancel', 'btn ghost'),
          statusLine('tts-clone-st'))),
      make('div', { class: 'btn-row end' },
        field('Test with your own words', input('tts-test-text', { value: TTS_SAMPLE }), null),
        button('tts-test', 'Play', 'btn', { 'aria-label': 'Play your test text with the read-out voice' }),
        statusLine('tts-test-st'))));
  card.querySelector('#tts-test-text').closest('.field').classList.add('grow');
  return card;
}
