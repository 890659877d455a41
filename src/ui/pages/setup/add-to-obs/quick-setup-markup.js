// The one-click set-up block's elements: the checklist of overlays, the inline connect box, the canvas, and the two
// checks' panels.
import { icon, make } from '../../../lib/dom.js';
import { button, field, select, statusLine } from '../../../lib/fields.js';

// file, label, description, ticked in the Essentials pick.
export const OBS_OVERLAYS = [
  ['overlay.html', 'Alerts', 'follows, subs, cheers, raids, tips', true],
  ['chat.html', 'Chat', 'every platform in one box', true],
  ['goals.html', 'Goal bars', 'follower / sub / bits / tip goals', true],
  ['labels.html', 'Recent events', 'latest follower, sub, top gifter', false],
  ['scene.html', 'Scene screens', 'Starting Soon / BRB / Ending / Waiting for Next Game', false],
  ['tourney.html', 'Tournament tracker', 'selected event window, points, and qualifying cutoff', false],
  ['standings.html', 'Tournament standings', 'public top players and rank movement', false],
  ['subathon.html', 'Subathon timer', 'clock that extends on subs/bits/tips', false],
  ['chest-counter.html', 'Chest tracker', 'manual or assisted automatic chest count', false],
  ['counter.html', 'Counter', 'deaths / wins / any tally', false],
  ['banner.html', 'Sponsor banner', 'rotating sponsor logos', false],
  ['sounds.html', 'Sound alerts', 'channel-point + chat sound redeems', false],
  ['songs.html', 'Song requests', 'viewer YouTube queue', false],
  ['nowplaying.html', 'Now playing', 'your Spotify track', false],
  ['uptime.html', 'Uptime', "how long you've been live", false],
  ['leaderboard.html', 'Leaderboard', 'top points earners', false],
  ['giveaway.html', 'Giveaway', 'entries + winner reveal', false],
  ['drops.html', 'Point drops', 'timed chat grabs', false],
  ['prediction.html', 'Predictions', 'chat bets on outcomes', false],
  ['poll.html', 'Polls', 'quick chat-voted polls', false],
  ['social.html', 'Social bar', 'your handles', false],
  ['cam.html', 'Webcam frame', 'a frame around your cam', false],
  ['highlight.html', 'Highlight', 'highlight a chat message', false],
  ['panel.html', 'Settings panel', 'on-screen sens/gear from !commands', false],
].map(([file, label, desc, ess]) => ({ file, label, desc, ess }));

export function quickSetupMarkup() {
  const checklist = make('div', { class: 'obs-checklist', role: 'group', 'aria-label': 'Overlays to add' },
    OBS_OVERLAYS.map((o, i) => make('label', { class: 'obs-pick' },
      make('input', { type: 'checkbox', id: `obs-pick-${i}`, checked: o.ess }),
      make('span', {}, make('b', { text: o.label }), make('small', { text: o.desc })))));
  const canvas = select('obs-canvas', [['landscape', 'Landscape · 1920 × 1080'], ['portrait', 'Portrait · 1080 × 1920']]);
  return make('div', { id: 'obs-quick', class: 'obs-quick' },
    make('h3', { class: 'subhead' }, icon('bolt'), ' Set up OBS for me'),
    make('p', { class: 'muted', text: 'Tick the overlays you want: each becomes a browser source in your current OBS scene, '
      + 'named and sized for your canvas. Running it again updates them instead of adding copies.' }),
    make('div', { id: 'obs-quick-state', class: 'status', role: 'status', 'aria-live': 'polite', text: 'checking OBS…' }),
    make('div', { id: 'obs-connect-box', class: 'obs-connect' },
      field('OBS WebSocket password', make('input', { id: 'obs-quick-pass', type: 'password', autocomplete: 'off',
        placeholder: 'WebSocket password' }), 'OBS: Tools → WebSocket Server Settings → Show Connect Info'),
      make('div', { class: 'btn-row' }, button('obs-quick-connect', 'Connect OBS', 'btn sm'),
        statusLine('obs-quick-connect-st'))),
    make('div', { class: 'btn-row' }, make('span', { class: 'muted', text: 'Pick:' }),
      button('obs-pick-ess', 'Essentials', 'btn ghost xs'), button('obs-pick-all', 'All', 'btn ghost xs'),
      button('obs-pick-none', 'None', 'btn ghost xs'), field('New source canvas', canvas)),
    checklist,
    make('div', { class: 'btn-row' }, button('obs-add-selected', 'Add selected to OBS', 'btn primary'),
      statusLine('obs-add-status')),
    make('div', { class: 'btn-row' }, button('obs-check-sources', 'Check current OBS scene', 'btn sm'),
      button('obs-check-audio', 'Check OBS audio inputs', 'btn sm')),
    statusLine('obs-health-status'),
    make('div', { id: 'obs-source-health', class: 'health-panel', hidden: true }),
    statusLine('obs-audio-status'),
    make('div', { id: 'obs-audio-health', class: 'health-panel', hidden: true }));
}
