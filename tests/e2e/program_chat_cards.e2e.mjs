// The chat, tip, moderation and message-filter cards of the real program's dashboard, driven as a streamer drives
// them: Twitch chat (IRC over WebSocket), Kick (channel API and Pusher socket) and a Streamlabs tip socket
// (Socket.IO 4) are loopback stand-ins; the cards connect and disconnect each feed and follow its events, a tip
// without a name reaches the feed, moderation and the filter are saved to disk whole and shown again after a reload,
// and a refused lockdown shows the back end's text. Runs in a network namespace of its own (the hub's port 4747).
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { check, equal, kStuckMs } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { startPeer } from './lib/peer.mjs';
import { openProgram } from './lib/program_session.mjs';

inOwnNetwork();

const twitchChat = await startPeer('twitch_chat_peer.mjs', {});
const kick = await startPeer('kick_peer.mjs', { channels: { streamer: { json: { id: 5, chatroom: { id: 7 },
  livestream: null } } } });
const labs = await startPeer('socketio_peer.mjs', {
  on_connect: [{ await_stdin: 'tip' }, { emit: 'event', data: { type: 'donation', message: [{ amount: '$5.00',
    message: 'anon tip', currency: 'usd' }] } }],
});
const session = await openProgram('chat-cards-e2e', {
  endpoints: { twitch_chat: twitchChat.origin('ws'), kick_web: kick.origin(), kick_pusher: kick.origin('ws'),
    streamlabs_socket: labs.origin('ws') },
  prepare: ({ root }) => {
    mkdirSync(join(root, 'imported'), { recursive: true });
    writeFileSync(join(root, 'imported', 'chatmod.json'), JSON.stringify({ enabled: true, strike_window_secs: 900,
      timeouts: [0, 300] }));
  },
});
const page = session.dashboard;
const text = (sel) => page.locator(sel).first().textContent();
const waitText = (sel, want, ms = kStuckMs) => page.waitForFunction(([s, w]) => {
  const el = document.querySelector(s);
  return el && el.textContent === w;
}, [sel, want], { timeout: ms }).catch(async () => { throw new Error(`${sel}: "${await text(sel)}", not "${want}"`); });
const feedHas = (line) => page.waitForFunction((l) => [...document.querySelectorAll('#feed .line .text')]
  .some((e) => e.textContent === l), line, { timeout: kStuckMs });
const toastHas = (t) => page.waitForFunction((x) => [...document.querySelectorAll('#toasts .toast')]
  .some((e) => e.textContent === x), t, { timeout: kStuckMs });
let passed = false;
try {
  await page.click('.rnav[data-tab="chat"]');
  await page.waitForFunction(() => document.getElementById('chat-url').textContent.startsWith('http'));
  equal(await text('#chat-url'), 'http://127.0.0.1:4747/overlay/chat.html', 'chat overlay address');

  // Kick: an empty slug is refused on the page; a slug connects through the stand-in.
  await page.click('#chat-kick-btn');
  await waitText('#chat-kick-st', 'enter handle');
  await page.fill('#chat-in-kick', 'streamer');
  await page.click('#chat-kick-btn');
  await kick.waitFor((e) => e.event === 'subscribed' && e.channel === 'chatrooms.7.v2', 'the chatroom subscription');
  await waitText('#chat-kick-st', 'connected');
  await waitText('#chat-kick-btn', 'Disconnect');
  await feedHas('kick chat connected');

  await page.fill('#chat-in-twitch', 'streamer');
  await page.press('#chat-in-twitch', 'Enter');
  equal((await twitchChat.waitFor('joined', 'the JOIN')).channel, 'streamer', 'joined channel');
  await waitText('#chat-twitch-st', 'connected');

  // A reload asks the back end which feeds run.
  await page.reload();
  await page.click('.rnav[data-tab="chat"]');  // the first-run checklist opens the home page at start
  await page.waitForSelector('#chat-kick-btn');
  await waitText('#chat-kick-btn', 'Disconnect');
  await waitText('#chat-twitch-btn', 'Disconnect');
  equal(await page.inputValue('#chat-in-kick'), 'streamer', 'the slug after a reload');

  await page.click('#chat-kick-btn');
  await waitText('#chat-kick-btn', 'Connect');
  await waitText('#chat-kick-st', 'off');
  await kick.waitFor('close', 'the Kick socket closing');
  await page.click('#chat-twitch-btn');
  await waitText('#chat-twitch-st', 'off');

  // Tips: the token field, the socket, a tip without a name.
  await page.click('.rnav[data-tab="alerts"]');
  await page.fill('#don-in-streamlabs', 'labs-secret');
  await page.click('#don-streamlabs-btn');
  equal((await labs.waitFor('connection', 'the Streamlabs connection')).query.token, 'labs-secret', 'socket token');
  await waitText('#don-streamlabs-st', 'listening');
  await labs.send('tip');
  await feedHas('💸 someone tipped $5');
  await waitText('#don-streamlabs-st', 'tip!');
  check(await page.evaluate(() => !Object.keys(localStorage).some((k) => k.startsWith('gc.don'))), 'token in page storage');
  await page.click('#don-streamlabs-btn');
  await waitText('#don-streamlabs-st', 'off');

  // Moderation: the loaded settings, a save written whole, its strike window kept.
  await page.click('.rnav[data-tab="chat"]');
  await page.waitForFunction(() => !document.getElementById('cm-save').disabled);
  equal(await page.inputValue('#cm-ladder'), '0, 300', 'loaded ladder');
  await page.fill('#cm-ladder', '0, abc, 600');
  await page.fill('#cm-banned', 'spoiler, ,leak');
  await page.check('#cm-block-links');
  await page.click('#cm-save');
  await waitText('#cm-status', 'saved · applies live (bot reloads it)');
  const stored = JSON.parse(readFileSync(join(session.root, 'imported', 'chatmod.json'), 'utf8'));
  equal([stored.timeouts, stored.banned_words, stored.block_links, stored.strike_window_secs],
    [[0, 600], ['spoiler', 'leak'], true, 900], 'chatmod.json');
  equal(await session.invoke('get_chatmod').then((r) => r.ok.timeouts), [0, 600], 'read back');

  // Lockdown without a Twitch sign-in: the back end's refusal as an error toast.
  await page.click('#ld-subs');
  await page.waitForFunction(() => [...document.querySelectorAll('#toasts .toast.err')]
    .some((e) => e.textContent.startsWith('connect Twitch first')), null, { timeout: kStuckMs });

  // Message filter.
  await page.click('.rnav[data-tab="tools"]');
  await page.waitForFunction(() => !document.getElementById('mf-save').disabled);
  await page.fill('#mf-words', 'Loud,\nnoisy');
  await page.selectOption('#mf-mode', 'skip');
  await page.click('#mf-save');
  await waitText('#mf-status', 'filter on · skip · +2 custom');
  await toastHas('Message filter saved');
  equal(JSON.parse(readFileSync(join(session.root, 'imported', 'moderation.json'), 'utf8')),
    { enabled: true, mode: 'skip', words: ['loud', 'noisy'] }, 'moderation.json');
  await page.reload();
  await page.click('.rnav[data-tab="tools"]');
  await page.waitForFunction(() => !document.getElementById('mf-save').disabled);
  equal([await page.inputValue('#mf-words'), await page.inputValue('#mf-mode')], ['loud, noisy', 'skip'], 'filter reloaded');
  passed = true;
} finally {
  await session.close(passed);
  for (const peer of [twitchChat, kick, labs]) await peer.close();
}
console.log('program_chat_cards: ok');
