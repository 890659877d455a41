// The elements of the unified chat card.
import { button, cardSection, feedRow, field, input, statusLine, wide } from '../../../lib/fields.js';
import { make } from '../../../lib/dom.js';

export const CHAT_ROWS = [
  { platform: 'twitch', name: 'Twitch', placeholder: 'channel login' },
  { platform: 'kick', name: 'Kick', placeholder: 'channel slug' },
  { platform: 'tiktok', name: 'TikTok', placeholder: 'username (without @)' },
];
const KICK_ROOM_HINT = 'Only needed when Kick refuses the channel look-up: open kick.com/api/v2/channels/'
  + '<your channel> in your browser and copy the number after "chatroom":{"id":';
const PRIVACY_URL = 'https://glowcast.app/privacy';

export function chatMarkup() {
  const card = cardSection({ id: 'card-chat', tab: 'chat', title: 'Unified chat overlay', span2: true });
  card.append(
    make('p', { class: 'muted', text: 'Every platform in one chat overlay. Connect the channels you stream to; '
      + 'the overlay and the pop-out show them together.' }),
    make('div', { class: 'url-row' },
      make('code', { id: 'chat-url', class: 'url', 'aria-label': 'Chat overlay address', text: '…' }),
      button('chat-copy', 'Copy', 'btn sm', { 'aria-label': 'Copy the chat overlay address' }),
      button('chat-popout', 'Pop out ↗', 'btn ghost sm')),
    make('div', { class: 'feed-rows' },
      CHAT_ROWS.map((r) => feedRow(`chat-${r.platform}`, r.name,
        r.platform === 'kick'
          ? make('div', { class: 'kick-inputs' },
            input('chat-in-kick', { placeholder: r.placeholder, 'aria-label': 'Kick channel' }),
            input('chat-kick-room', { placeholder: 'chatroom id', inputmode: 'numeric', 'aria-label': 'Kick chatroom id',
              'aria-describedby': 'chat-kick-room-hint' }),
            make('small', { id: 'chat-kick-room-hint', class: 'hint', text: KICK_ROOM_HINT }))
          : input(`chat-in-${r.platform}`, { placeholder: r.placeholder, 'aria-label': `${r.name} channel` }),
        'Connect')),
      make('div', { class: 'feed-row yt-row' },
        make('span', { class: 'plat-tag plat-chat-youtube', text: 'YouTube' }),
        make('div', { class: 'yt-link' },
          make('b', { id: 'yt-account', text: 'Connect your channel with Google' }),
          make('span', { id: 'yt-note', class: 'hint', text: 'One click now; reconnects automatically next stream.' })),
        statusLine('chat-youtube-st'),
        button('yt-connect', 'Connect YouTube', 'btn sm', { disabled: true }))),
    make('details', { class: 'advanced' },
      make('summary', { text: 'Advanced — YouTube with your own Data API key' }),
      make('div', { class: 'two-col' },
        wide(field('Channel', input('yt-channel', { placeholder: 'live video id, channel id, URL, or @handle' }))),
        field('Data API key', input('yt-key', { type: 'password', placeholder: 'Data API key' }),
          'While connected, kept protected on this machine so the feed comes back at the next start.')),
      make('div', { class: 'btn-row' },
        button('yt-key-btn', 'Connect with key', 'btn sm'),
        button('yt-forget', 'Forget Google link', 'btn ghost sm', { disabled: true }),
        make('a', { href: '#', 'data-ext': PRIVACY_URL, class: 'hint', text: 'Privacy & Google data' }))));
  return card;
}
