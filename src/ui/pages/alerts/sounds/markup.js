// The soundboard card's elements: the sounds overlay's address, import and preview controls, the board, the help.
import { make } from '../../../lib/dom.js';
import { button, cardSection, statusLine } from '../../../lib/fields.js';
import { overlayUrlRow } from '../../../lib/overlay.js';
import { pageStore } from '../../../lib/storage.js';
import { SOUND_PREVIEW_KEY, soundPreviewLevel } from './state.js';

export function soundboardMarkup() {
  const card = cardSection({ id: 'card-sounds', tab: 'alerts', title: 'Soundboard', span2: true,
    head: [make('span', { class: 'tag', text: 'Sound gallery' })] });
  const level = soundPreviewLevel(pageStore.get(SOUND_PREVIEW_KEY));
  card.append(
    make('p', { class: 'muted', text: 'Short clips to audition here, send live to the sounds overlay, bind to a global hotkey or a channel-point reward.' }),
    overlayUrlRow('ov-snd', 'sound alerts'),
    make('div', { class: 'btn-row' }, button('snd-import', '+ Import sound', 'btn primary sm'),
      button('snd-stop', 'Stop preview', 'btn ghost sm'),
      make('label', { class: 'inline' }, make('span', { text: 'preview volume' }),
        make('input', { id: 'snd-preview-vol', type: 'range', min: '0', max: '60', value: String(level),
          'aria-label': 'Preview volume (this app only)' }),
        make('output', { id: 'snd-preview-out', text: `${level}%` })),
      statusLine('snd-status')),
    make('div', { id: 'snd-board', class: 'snd-board' }),
    make('details', { class: 'advanced' }, make('summary', { text: 'How sounds fire' }),
      make('ul', { class: 'guide-list' },
        make('li', { text: 'A channel-point redemption whose reward title equals the sound’s reward title (letter case ignored). Redemptions need the Twitch scope channel:read:redemptions: older sign-ins reconnect once.' }),
        make('li', { text: 'The pad’s "Send live" button, or a chat command of the bot.' }),
        make('li', { text: 'A global hotkey: a single key such as P is taken from every other program while glowcast runs, so use a combination (Ctrl+P, Alt+P, Shift+P). Parentheses capture as Shift+9 and Shift+0; Esc cancels a capture.' }))));
  return card;
}
