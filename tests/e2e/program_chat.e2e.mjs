// Chat feeds as a streamer starts them from the dashboard: the real program with Twitch chat (IRC over WebSocket),
// Kick (channel API and Pusher socket) and YouTube (Data API with a key) pointed at loopback fakes. `chat_start`
// joins each, the viewers' lines and Kick's and YouTube's alerts arrive on /events as the overlays get them, every
// step reaches the dashboard as a `chat` event, a line of HTML stays text on the overlay's side, and `chat_stop`
// ends each feed.
import { check, equal, kStuckMs } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { startPeer } from './lib/peer.mjs';
import { openProgram } from './lib/program_session.mjs';

inOwnNetwork();

const line = (id, type, snippet, name) => ({ id, snippet: { type, ...snippet },
  authorDetails: { displayName: name, isChatOwner: false, isChatModerator: false, isChatSponsor: false } });
const page = (items, next) => ({ status: 200, json: { items, nextPageToken: next, pollingIntervalMillis: 2000 } });

const twitchChat = await startPeer('twitch_chat_peer.mjs', {});
const kick = await startPeer('kick_peer.mjs', { channels: { streamer: { json: { id: 5, chatroom: { id: 7 },
  livestream: { viewer_count: 42 } } } } });
const youtube = await startPeer('http_peer.mjs', { routes: [
  { path: '/youtube/v3/videos', answer: { status: 200, json: { items: [{ liveStreamingDetails: {
    activeLiveChatId: 'live-chat-1', concurrentViewers: '12' } }] } } },
  { path: '/youtube/v3/liveChat/messages', responses: [
    page([line('old', 'textMessageEvent', { displayMessage: 'from before the start' }, 'Early')], 'p2'),
    page([line('y1', 'textMessageEvent', { displayMessage: 'hello from youtube' }, 'Yan'),
      line('y2', 'superChatEvent', { superChatDetails: { amountMicros: '5000000', currency: 'EUR',
        userComment: 'take my money' } }, 'Rich')], 'p3'),
    page([], 'p4'),
  ] },
] });
const session = await openProgram('chat-e2e', {
  endpoints: { twitch_chat: twitchChat.origin('ws'), kick_web: kick.origin(), kick_pusher: kick.origin('ws'),
    google_apis: youtube.origin() },
  events: ['chat'],
});
const { invoke, waitEvent, waitFrame } = session;
const connected = (platform) => waitEvent((l, p) => l.find((e) => e.payload.platform === p &&
  e.payload.kind === 'connected'), `${platform} connected`, platform);
let passed = false;
try {
  equal(await invoke('chat_start', { platform: 'twitch', channel: '  ' }),
    { err: 'enter your channel / handle first' }, 'chat_start without a channel');
  equal(await invoke('chat_start', { platform: 'Twitch', channel: 'streamer' }), { ok: null }, 'chat_start twitch');
  equal(await invoke('chat_start', { platform: 'kick', channel: 'streamer' }), { ok: null }, 'chat_start kick');
  equal(await invoke('chat_start', { platform: 'youtube', channel: 'https://youtu.be/dQw4w9WgXcQ', key: 'yt-key' }),
    { ok: null }, 'chat_start youtube');

  // Twitch: anonymous login and join, then a viewer's line with its badges and colour.
  const joined = await twitchChat.waitFor('joined', 'the JOIN');
  equal(joined.channel, 'streamer', 'joined channel');
  check(/^justinfan\d+$/.test(joined.nick), `anonymous nick ${joined.nick}`);
  await connected('twitch');
  equal(await invoke('chat_running', { platform: 'twitch' }), { ok: true }, 'chat_running twitch');
  await twitchChat.send({ privmsg: { login: 'ann', text: 'hi <b>chat</b>',
    tags: 'badges=moderator/1,subscriber/12;color=#1E90FF;display-name=Ann;first-msg=1;id=t-1' } });
  const twitchLine = await waitFrame((l) => l.find((f) => f.t === 'chat' && f.platform === 'twitch'), 'a Twitch line');
  equal(twitchLine, { badges: ['moderator', 'subscriber'], capability: 'chat', color: '#1E90FF', first: true,
    messageId: 't-1', platform: 'twitch', t: 'chat', text: 'hi <b>chat</b>', user: 'Ann' }, 'Twitch chat frame');

  // Kick: the channel's chatroom is looked up and subscribed; a message, a gift and a host.
  const lookup = await kick.waitFor((e) => e.event === 'request', 'the channel lookup');
  equal(lookup.path, '/api/v2/channels/streamer', 'Kick channel path');
  await kick.waitFor((e) => e.event === 'subscribed' && e.channel === 'chatrooms.7.v2', 'the chatroom subscription');
  await connected('kick');
  await kick.send({ chat: { chatroom: 7, content: 'hello kick', username: 'Kim', color: '#E9113C',
    badges: ['vip', 'og'], id: 'k-1' } });
  await kick.send({ event: 'App\\Events\\GiftedSubscriptionsEvent', channel: 'channel.5',
    data: JSON.stringify({ gifted_usernames: ['a', 'b'], gifter_username: 'Santa' }) });
  const kickLine = await waitFrame((l) => l.find((f) => f.t === 'chat' && f.platform === 'kick'), 'a Kick line');
  equal(kickLine, { badges: ['vip', 'founder'], capability: 'chat', color: '#E9113C', messageId: 'k-1', platform: 'kick',
    t: 'chat', text: 'hello kick', user: 'Kim', userId: '1' }, 'Kick chat frame');
  const gift = await waitFrame((l) => l.find((f) => f.source === 'kick' && f.event === 'gift_sub'), 'the Kick gift');
  equal(gift, { capability: 'alert', event: 'gift_sub', source: 'kick', vars: { amount: 2, name: 'Santa' } },
    'Kick gift alert');

  // YouTube: the page before the start is history; the next one carries a line and a super chat.
  const videos = await youtube.waitFor((e) => e.event === 'request' && e.path === '/youtube/v3/videos', 'video lookup');
  equal(new URLSearchParams(videos.query).get('key'), 'yt-key', 'Data API key');
  // The key's quota spaces the pages (up to about 14 s apart on a fresh quota, depending on the time to its reset).
  const ytLine = await waitFrame((l) => l.find((f) => f.t === 'chat' && f.platform === 'youtube'), 'a YouTube line',
    null, kStuckMs);
  equal([ytLine.user, ytLine.text, ytLine.messageId], ['Yan', 'hello from youtube', 'y1'], 'YouTube chat frame');
  const superChat = await waitFrame((l) => l.find((f) => f.source === 'youtube' && f.event === 'tip'),
    'the super chat');
  equal(superChat.vars, { amount: 5, currency: 'EUR', message: 'take my money', name: 'Rich' }, 'super chat alert');
  const frames = await session.hubFrames();
  check(!frames.some((f) => f.text === 'from before the start'), 'the page from before the start was posted');

  // The viewer count across platforms asks Kick's channel and the YouTube video; Twitch is not signed in.
  equal(await invoke('live_viewers', { clientId: '', kickSlug: 'streamer', youtubeInput: 'https://youtu.be/dQw4w9WgXcQ',
    youtubeKey: 'yt-key' }), { ok: { kick: 42, total: 54, twitch: null, youtube: 12 } }, 'live_viewers');

  // The dashboard heard every feed connect; stopping ends each one.
  for (const platform of ['twitch', 'kick', 'youtube']) {
    equal(await invoke('chat_stop', { platform }), { ok: null }, `chat_stop ${platform}`);
    await waitEvent((l, p) => l.find((e) => e.payload.platform === p && e.payload.kind === 'stopped'),
      `${platform} stopped`, platform);
    equal(await invoke('chat_running', { platform }), { ok: false }, `${platform} not running`);
  }
  await twitchChat.waitFor('close', 'the Twitch chat socket closing');
  await kick.waitFor('close', 'the Kick socket closing');
  const twitchEvent = (await session.dashboardEvents()).find((e) => e.payload.platform === 'twitch');
  equal(Object.keys(twitchEvent.payload).sort(),
    ['capabilities', 'delivery', 'kind', 'observedAt', 'platform', 'transport'], 'chat event fields');
  passed = true;
} finally {
  await session.close(passed);
  for (const peer of [twitchChat, kick, youtube]) await peer.close();
}
console.log('program_chat: ok');
