// The scene screens card's elements.
import { make } from '../../../lib/dom.js';
import { button, cardSection, checkbox, field, input, numberInput, statusLine, wide } from '../../../lib/fields.js';
import { accentInput, overlayUrlRow } from '../../../lib/overlay.js';
import { percent, slider } from '../../../lib/slider.js';

export function sceneMarkup() {
  const card = cardSection({ id: 'card-scene', tab: 'overlays', title: 'Scene screens', span2: true });
  card.append(
    make('p', { class: 'muted', text: 'Starting soon, be right back, ending and waiting screens for your break '
      + 'scene: add the address as a 1920 × 1080 browser source.' }),
    overlayUrlRow('ov-scene', 'scene'),
    make('div', { class: 'btn-row', role: 'group', 'aria-label': 'Scene presets' },
      button('sc-preset-soon', 'Starting Soon', 'btn sm'),
      button('sc-preset-brb', 'Be Right Back', 'btn sm'),
      button('sc-preset-ending', 'Stream Ending', 'btn sm'),
      button('sc-waiting', 'Show Waiting for Next Game', 'btn ghost sm')),
    make('div', { class: 'three-col' },
      field('Heading', input('sc-heading', { placeholder: 'Starting Soon', maxlength: 80 })),
      wide(field('Subheading', input('sc-sub', { placeholder: 'Get comfy — we\'re live shortly.', maxlength: 140 }))),
      field('Countdown label', input('sc-count-label', { value: 'Starting in', maxlength: 40 })),
      field('Accent', accentInput('sc-accent', '#22d3a0')),
      field('Background', accentInput('sc-bg', '#0d0820'))),
    make('div', { class: 'btn-row' },
      field('Countdown (minutes)', numberInput('sc-minutes', { min: 0, max: 600, value: 5 })),
      button('sc-count-start', 'Start countdown', 'btn sm'),
      button('sc-count-clear', 'Clear', 'btn ghost sm')),
    make('h3', { class: 'subhead', text: 'Socials' }),
    make('div', { id: 'sc-socials', class: 'rows' }),
    make('div', { class: 'btn-row brk-tight' }, button('sc-social-add', '+ Add social', 'btn ghost sm')),
    make('h3', { class: 'subhead', text: 'Music, video and logo' }),
    make('div', { class: 'brk-media' },
      make('div', { class: 'brk-pick' }, button('sc-music', 'Add music…', 'btn sm'),
        make('span', { id: 'sc-music-name', class: 'brk-file', text: 'none' }),
        button('sc-music-clear', '✕', 'btn ghost xs', { 'aria-label': 'Remove the music' })),
      slider('sc-music-vol', 'Music volume', { min: 0, max: 100, step: 1, value: 60 }, percent),
      make('div', { class: 'brk-pick' }, button('sc-video', 'Pick video…', 'btn sm'),
        make('span', { id: 'sc-video-name', class: 'brk-file', text: 'animated scene' }),
        button('sc-video-clear', '✕', 'btn ghost xs', { 'aria-label': 'Remove the video' })),
      slider('sc-video-vol', 'Video volume', { min: 0, max: 100, step: 1, value: 100 }, percent)),
    make('div', { class: 'checks' }, checkbox('sc-video-loop', 'Loop the video', { checked: true }),
      checkbox('sc-video-muted', 'Mute the video')),
    make('p', { class: 'hint brk-note', text: 'Music loops behind the scene and fades in and out. A picked video '
      + '(.mp4 or .webm, kept on this PC) fills the background and starts when the source becomes visible; its '
      + 'sound is muted while music is picked. In OBS tick "Control audio via OBS" and "Shutdown source when not '
      + 'visible" on the source.' }),
    make('div', { class: 'btn-row' }, button('sc-logo', 'Insert logo…', 'btn sm'),
      button('sc-save', 'Save scene', 'btn primary sm'), statusLine('sc-status')));
  return card;
}
