// The elements of the cockpit card.
import { button, cardSection } from '../../../lib/fields.js';
import { make } from '../../../lib/dom.js';
import { CONTROL_PLATFORMS } from './state.js';

function ccBadge(id, text) {
  return make('span', { id, class: 'control-badge', 'data-state': 'checking', text });
}

export function cockpitMarkup() {
  const card = cardSection({ id: 'control-center', tab: 'home', title: 'Your live setup', span2: true,
    head: [make('span', { id: 'cc-overall', class: 'control-status', 'data-state': 'checking', text: 'Checking' })] });
  const select = make('select', { id: 'cc-test-platform', 'aria-label': 'Test destination' },
    make('option', { value: 'auto', text: 'Any active destination (none connected)' }));
  const destinations = CONTROL_PLATFORMS.map((p) => make('div', { id: `cc-${p.key}`, class: 'cc-dest', 'data-state': 'checking' },
    make('div', { class: 'cc-dest-head' }, make('span', { class: 'cc-mark', 'aria-hidden': 'true', text: p.mark }),
      make('b', { text: p.label }), make('span', { id: `cc-${p.key}-status`, class: 'control-badge', 'data-state': 'checking', text: 'Checking' })),
    make('div', { id: `cc-${p.key}-meta`, class: 'cc-meta', text: 'Checking…' }),
    make('p', { id: `cc-${p.key}-detail`, class: 'cc-detail' }),
    button(`cc-${p.key}-action`, p.key === 'twitch' ? 'Open Twitch setup' : 'Open chat setup', 'btn sm')));
  card.append(
    make('div', { class: 'cc-hero' },
      make('div', { class: 'cc-hero-main' },
        make('div', { class: 'kicker', text: 'LIVE OPERATIONS' }),
        make('p', { id: 'cc-summary', class: 'cc-summary', text: 'Checking the local cockpit…' }),
        make('div', { class: 'btn-row' },
          button('cc-refresh', 'Refresh status', 'btn sm'),
          button('cc-obs-action', 'Open / connect OBS', 'btn primary sm'),
          button('cc-replay-action', 'Start replay buffer', 'btn sm', { disabled: true }),
          button('cc-replay-save', 'Save replay clip', 'btn sm', { disabled: true }),
          button('cc-chat-action', 'Open unified chat', 'btn ghost sm')),
        make('div', { class: 'btn-row' },
          button('cc-controlled-test', 'Run controlled test', 'btn sm'),
          make('label', { class: 'field inline' }, make('span', { text: 'Test destination' }), select)),
        make('div', { id: 'cc-last-checked', class: 'hint', text: 'Not checked yet' })),
      make('div', { class: 'cc-hero-side' },
        make('div', { class: 'cc-side-head' }, make('b', { text: 'Local cockpit' }), make('span', { class: 'tag', text: 'SOURCE CHECK' })),
        make('div', { class: 'cc-badges' }, ccBadge('cc-hub', 'Hub · checking'), ccBadge('cc-obs', 'OBS · checking'),
          ccBadge('cc-replay', 'Replay · checking'), ccBadge('cc-chat', 'Chat · checking')),
        make('p', { class: 'hint', text: 'This is a local readiness view. A green OBS state does not by itself prove that a platform accepted the broadcast.' }))),
    make('div', { class: 'cc-readiness', 'aria-live': 'polite' },
      make('div', { class: 'kicker', text: 'CONFIDENCE CHECK' }),
      make('div', { class: 'cc-next-head' }, make('h3', { text: 'What to do next' }),
        make('span', { id: 'cc-readiness-state', class: 'control-badge', 'data-state': 'checking', text: 'Checking' })),
      make('p', { id: 'cc-next-step', class: 'cc-next', text: 'Reading the local setup and recent connection state…' }),
      make('ul', { id: 'cc-readiness-list', class: 'cc-list' }),
      make('div', { id: 'cc-test-panel', class: 'cc-test', hidden: true },
        make('div', { class: 'kicker', text: 'CONTROLLED TEST' }),
        make('div', { class: 'cc-next-head' }, make('b', { id: 'cc-test-title', text: 'Ready to check' }),
          make('span', { id: 'cc-test-state', class: 'control-badge', 'data-state': 'checking', text: 'Waiting' })),
        make('ol', { id: 'cc-test-steps', class: 'cc-list cc-steps' }),
        make('p', { id: 'cc-test-result', class: 'muted' }),
        button('cc-test-end', 'End test in OBS', 'btn sm', { hidden: true })),
      make('p', { class: 'hint', text: 'These are local checks. They can prove that Glowcast and OBS are connected, but only a short real broadcast test proves a platform accepted the stream.' })),
    make('div', { class: 'kicker', text: 'DESTINATIONS' }),
    make('div', { class: 'cc-next-head' }, make('h3', { text: 'Connected paths' }),
      make('span', { class: 'hint', text: 'Chat/events connect per platform · OBS owns the encoder' })),
    make('div', { class: 'cc-dests' }, destinations),
    make('p', { class: 'hint cc-boundary' }, make('b', { text: 'CONTROL BOUNDARY ' }),
      'The cockpit brings connected platform activity together and can start or end the OBS output. Ending only one '
      + 'destination needs that platform or relay to offer its own control; this panel never pretends a shared OBS stop did that.'));

  return card;
}
