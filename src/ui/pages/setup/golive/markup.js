// The elements of the Twitch card.
import { button, cardSection, field, input } from '../../../lib/fields.js';
import { make } from '../../../lib/dom.js';
import { TWITCH_ACTIVATE_URL, TWITCH_BUILTIN_CLIENT_ID, TWITCH_DEV_CONSOLE, shortAddress } from './wiring.js';

export function goLiveMarkup() {
  const card = cardSection({ id: 'card-golive', tab: 'setup', title: '③ Connect your first platform', span2: true });
  const clientField = input('client-id', { value: TWITCH_BUILTIN_CLIENT_ID });
  card.append(
    make('div', { id: 'tw-disconnected', class: 'tw-panel' },
      make('p', { class: 'muted', text: 'Connect Twitch to receive follows, subs, cheers, raids and channel points as '
        + 'alerts. No developer account needed — approve glowcast once with a short code.' }),
      make('div', { class: 'btn-row' }, button('connect', 'Connect / reconnect Twitch', 'btn primary')),
      make('details', { class: 'advanced' },
        make('summary', { text: 'Advanced — use your own Twitch app' }),
        field('Twitch Client ID (optional)', clientField),
        make('p', { class: 'hint' }, 'Optional. Register a Public app in ',
          make('a', { href: '#', 'data-ext': TWITCH_DEV_CONSOLE, text: "Twitch's developer console" }),
          ' to use your own; leave it as it is to use the built-in app.'))),
    make('div', { id: 'tw-pending', class: 'tw-panel', hidden: true },
      make('p', { class: 'muted', text: 'Enter this code on Twitch:' }),
      make('div', { id: 'devcode', class: 'devcode is-waiting', role: 'status', 'aria-live': 'polite',
        text: 'Waiting for Twitch to issue a code...' }),
      make('div', { class: 'btn-row' },
        button('open-activate', `Open ${shortAddress(TWITCH_ACTIVATE_URL)} ↗`, 'btn primary'),
        button('cancel-connect', 'Cancel and try again', 'btn ghost')),
      make('p', { class: 'hint', text: 'Type the code on the Twitch page and approve glowcast. No code after a few '
        + 'seconds? Cancel and connect again. If it connects by itself, your saved login still works.' })),
    make('div', { id: 'tw-live', class: 'tw-panel', hidden: true },
      make('div', { class: 'tw-live-head' },
        make('b', { class: 'tw-login' }, 'LIVE as ', make('span', { id: 'live-login', text: '—' })),
        make('span', { id: 'reconnect-tag', class: 'tag warn-tag', hidden: true }),
        make('span', { id: 'heartbeat', class: 'heartbeat', role: 'status', text: 'listening — no events yet' })),
      make('div', { class: 'subhead', text: 'Subscriptions' }),
      make('ul', { id: 'subs', class: 'subs' }),
      make('div', { class: 'btn-row' },
        button('replay-last', '↻ Replay last alert', 'btn'),
        button('disconnect', 'Disconnect', 'btn ghost'),
        button('switch-acct', 'Switch account', 'btn ghost'))));

  return card;
}
