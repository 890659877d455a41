// The OBS control card's elements: connection and settings, scenes and mic, stream, replay buffer and clips with the
// capture record and the recent clips, and the one-time help.
import { make } from '../../../lib/dom.js';
import { button, cardSection, checkbox, field, input, numberInput, statusLine } from '../../../lib/fields.js';

export function obsControlMarkup() {
  const tag = make('span', { class: 'tag', text: 'OBS linked', hidden: true });
  const card = cardSection({ id: 'card-obs-control', tab: 'tools', title: 'OBS control', span2: true, head: [tag] });
  const pickRow = (id, label) => field(label, make('select', { id }));
  card.append(
    make('p', { class: 'muted', text: 'Connects to OBS Studio over its WebSocket: stream, replay buffer and clips, scenes, the mic.' }),
    make('div', { class: 'three-col' },
      field('Host', input('obs-host', { placeholder: '127.0.0.1' })),
      field('Port', numberInput('obs-port', { min: 1, max: 65535 })),
      make('div', { class: 'secret-field' },
        field('Password', make('input', { id: 'obs-password', type: 'password', autocomplete: 'off',
          placeholder: 'WebSocket password' })),
        button('obs-password-remove', 'Remove', 'btn ghost sm', { hidden: true, 'aria-label': 'Remove the saved OBS password' })),
      field('Mic input', input('obs-mic', { placeholder: 'Mic/Aux' }))),
    make('div', { class: 'three-col' },
      pickRow('obs-privacy-scene', 'Privacy scene (panic key)'), pickRow('obs-main-scene', 'Return scene'),
      field('Auto-clip on tip ≥ $', numberInput('obs-clip-tip', { min: 0 }))),
    make('div', { class: 'checks' }, checkbox('obs-clip-raid', 'Auto-clip on raid')),
    make('div', { class: 'btn-row' }, button('obs-connect', 'Connect', 'btn primary sm'),
      button('obs-disconnect', 'Disconnect', 'btn ghost sm'), button('obs-save', 'Save OBS settings', 'btn sm'),
      statusLine('obs-status', 'not connected')),
    make('div', { id: 'obs-controls', class: 'obs-controls', hidden: true },
      make('h3', { class: 'subhead', text: 'Scenes and mic' }),
      make('div', { class: 'btn-row' }, pickRow('obs-scene', 'Switch scene'), button('obs-go-scene', 'Go to scene', 'btn sm'),
        button('obs-mute', 'Mute mic', 'btn ghost sm'), button('obs-unmute', 'Unmute mic', 'btn ghost sm'))),
    make('h3', { class: 'subhead', text: 'Stream' }),
    make('div', { class: 'btn-row' }, statusLine('obs-stream-st', 'connect OBS to control the stream'),
      button('obs-stream-start', 'Start stream in OBS', 'btn sm'), button('obs-stream-stop', 'End stream in OBS', 'btn ghost sm'),
      button('obs-stream-refresh', 'Refresh status', 'btn ghost xs')),
    make('p', { id: 'obs-stream-note', class: 'muted note' }),
    make('h3', { class: 'subhead', text: 'Replay buffer and clips' }),
    make('div', { class: 'btn-row' }, statusLine('obs-replay-st', 'connect OBS to control Replay Buffer'),
      button('obs-replay-start', 'Start replay buffer', 'btn sm', { disabled: true }),
      button('obs-replay-stop', 'Stop replay buffer', 'btn ghost sm', { disabled: true }),
      button('obs-replay-save', '📎 Save replay clip', 'btn primary sm', { disabled: true }),
      button('obs-replay-show', 'Show saved clip', 'btn ghost sm', { disabled: true }),
      button('obs-replay-refresh', 'Refresh status', 'btn ghost xs')),
    make('p', { id: 'obs-replay-note', class: 'muted note' }),
    make('div', { class: 'capture-box' },
      make('div', { class: 'btn-row' }, statusLine('obs-capture-st', 'no clip request yet'),
        button('obs-capture-retry', 'Retry failed capture', 'btn sm', { disabled: true })),
      make('p', { id: 'obs-capture-note', class: 'muted note' }),
      make('small', { id: 'obs-capture-detail', class: 'hint' })),
    make('div', { class: 'replay-history' }, make('b', { id: 'obs-history-count', text: 'No clips yet' }),
      make('ul', { id: 'obs-history', class: 'history-list' })),
    make('details', { class: 'advanced' }, make('summary', { text: 'How do I turn on OBS WebSocket? (one-time)' }),
      make('ol', { class: 'help-steps' },
        make('li', { text: 'In OBS, open Tools → WebSocket Server Settings and tick "Enable WebSocket server".' }),
        make('li', { text: 'Click "Show Connect Info" and copy the server password into the Password field here.' }),
        make('li', { text: 'Keep port 4455 unless you changed it there. The server listens only on 127.0.0.1.' }))),
    make('details', { class: 'advanced' }, make('summary', { text: 'Platform capability map — what is automatic today' }),
      make('dl', { class: 'cap-map' }, [['Twitch', 'Official chat/events; OBS owns output'],
        ['YouTube', 'OAuth/API chat/events; provider cadence; OBS owns output'],
        ['TikTok', 'Helper comments; best-effort gifts/follows/subs; OBS owns output'],
        ['Kick', 'Shared chat path; best-effort events; OBS owns output']]
        .map(([k, v]) => make('div', {}, make('dt', { text: k }), make('dd', { text: v }))))));
  return card;
}
