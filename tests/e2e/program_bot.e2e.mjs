// The real program's chat bot, started from the dashboard's bridge against loopback stand-ins for Twitch (sign-in
// and Helix over HTTP, chat as IRC over a WebSocket with TLS and the test's own CA): it signs in with the cached
// Twitch login, joins the streamer's channel, answers a viewer's custom command and the points command, deletes a
// link and says why, creates a clip (and, asked to, tries an OBS clip too), comes back after a dropped connection
// and stops on bot_stop; the dashboard hears all of it as `bot` events. Runs in a network namespace of its own, so
// the hub's port 4747 is this program's whatever the host runs.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { check, equal, fail, kStuckMs } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { startPeer } from './lib/peer.mjs';
import { openProgram } from './lib/program_session.mjs';
import { makeTestCa } from './lib/test_ca.mjs';

inOwnNetwork();

const pkiDir = mkdtempSync(join(tmpdir(), 'gc-bot-pki-'));
const pki = makeTestCa(pkiDir);
const twitch = await startPeer('twitch_peer.mjs', {
  user: { id: '4242', login: 'streamer', display_name: 'Streamer' }, access_tokens: ['tok-1'], clip_id: 'Clip9',
});
const irc = await startPeer('twitch_irc_peer.mjs', {}, { args: ['--tls-cert', pki.cert, '--tls-key', pki.key] });

const session = await openProgram('bot-e2e', {
  endpoints: {
    twitch_oauth: twitch.origin(), twitch_helix: twitch.origin(), twitch_chat: `wss://localhost:${irc.port}`,
    twitch_clips: 'https://clips.example',
  },
  env: { GLOWCAST_CA_FILE: pki.ca },
  events: ['bot', 'listener'],
  prepare: ({ root }) => {
    mkdirSync(join(root, 'imported'), { recursive: true });
    // The streamer signed in to Twitch earlier: the bot takes that sign-in.
    writeFileSync(join(root, 'gc-auth.json'), JSON.stringify({ access_token: 'tok-1', refresh_token: 'ref-1' }));
    writeFileSync(join(root, 'imported', 'commands.json'), JSON.stringify({
      enabled: true,
      prefix: '!',
      commands: [{ trigger: 'hello', aliases: ['hi'], response: 'Hi {user}, welcome to {channel}!', cooldown: 0 }],
      loyalty: { enabled: true, name: 'gems', per_interval: 10, interval_min: 10, claim_command: '' },
      clips: { enabled: true, command: '!clip', cooldown: 30, reply: '', also_obs: true },
    }));
    writeFileSync(join(root, 'imported', 'points.json'),
      JSON.stringify({ users: { viewer: { name: 'Viewer', points: 250 } } }));
    writeFileSync(join(root, 'imported', 'chatmod.json'), JSON.stringify({ enabled: true }));
  },
});
const { invoke } = session;
const events = async () => (await session.dashboardEvents()).map((e) => ({ [e.name]: e.payload }));
const waitEvent = async (pred, what, limitMs = kStuckMs) => {
  const deadline = Date.now() + limitMs;
  while (Date.now() < deadline) {
    const found = (await events()).find(pred);
    if (found) return found;
    await new Promise((r) => setTimeout(r, 100));
  }
  fail(`no ${what}; dashboard events: ${JSON.stringify(await events())}`);
};

// A viewer's chat line as Twitch delivers it, with tags.
let seq = 0;
const say = (user, text) => {
  const login = user.toLowerCase();
  irc.send(JSON.stringify({ send: `@badges=;display-name=${user};id=msg-${++seq};user-id=uid-${login} ` +
    `:${login}!${login}@${login}.tmi.twitch.tv PRIVMSG #streamer :${text}` }));
};
const botSaid = (text) => irc.waitFor((e) => e.event === 'line' && e.line === `PRIVMSG #streamer :${text}`,
  `the bot saying "${text}"`);

let passed = false;
try {
  equal(await invoke('bot_start', { clientId: '  ' }), { err: 'enter your Twitch Client ID first' }, 'blank client id');
  equal(await invoke('bot_start', { clientId: ' my-client ' }), { ok: null }, 'bot_start');
  equal(await invoke('bot_start', { clientId: 'my-client' }), { err: 'chat bot is already running' }, 'second start');

  // Signed in with the cached login, logged in to chat with its token, joined the streamer's own channel.
  await irc.waitFor((e) => e.event === 'joined' && e.channel === 'streamer', 'JOIN');
  const login = irc.events.filter((e) => e.event === 'line' && e.conn === 0).map((e) => e.line);
  equal(login.slice(0, 4), ['CAP REQ :twitch.tv/tags twitch.tv/commands', 'PASS oauth:tok-1', 'NICK streamer',
    'JOIN #streamer'], 'login lines');
  await waitEvent((e) => e.bot?.kind === 'connected', 'connected event');
  const first = (await events()).filter((e) => e.bot).slice(0, 2);
  equal(first, [{ bot: { kind: 'status', text: 'bot authorized as streamer' } },
    { bot: { kind: 'connected', login: 'streamer' } }], 'first bot events');
  const validated = twitch.events.filter((e) => e.event === 'request' && e.path === '/oauth2/validate');
  // The shared sign-in is validated once an hour, not again for each connection.
  check(validated.length === 1 && validated.every((e) => e.headers.authorization === 'OAuth tok-1'),
    `the sign-in was validated once for the start and the connection (${validated.length})`);

  // A viewer's custom command (by an alias, in capitals) and the points command.
  say('Viewer', '!HI there');
  await botSaid('Hi Viewer, welcome to streamer!');
  await waitEvent((e) => e.bot?.kind === 'replied' && e.bot.trigger === 'hello', 'replied event for hello');
  say('Viewer', '!points');
  await botSaid('Viewer, you have 250 gems. \u{1F4B0}');
  await waitEvent((e) => e.bot?.kind === 'replied' && e.bot.trigger === 'points', 'replied event for points');

  // Auto-moderation: a link from a viewer is deleted through Helix and the chat is told why.
  say('Spammer', 'free skins at https://skins.example/win');
  const deleted = await twitch.waitFor((e) => e.event === 'request' && e.method === 'DELETE' &&
    e.path === '/helix/moderation/chat', 'Helix delete');
  const query = new URLSearchParams(deleted.query);
  equal(['broadcaster_id', 'moderator_id', 'message_id'].map((k) => query.get(k)), ['4242', '4242', `msg-${seq}`],
    'delete query');
  await botSaid("@Spammer \u2014 links aren't allowed");
  await waitEvent((e) => e.bot?.kind === 'status' &&
    e.bot.text === "moderation: deleted Spammer \u2014 links aren't allowed", 'moderation status');
  // A link of a permitted domain passes.
  say('Viewer', 'my clip https://clips.twitch.tv/abc');
  say('Viewer', '!points');
  await botSaid('Viewer, you have 250 gems. \u{1F4B0}');
  equal(twitch.events.filter((e) => e.method === 'DELETE').length, 1, 'one message deleted');

  // The clip command: Twitch makes the clip, chat gets its address, the dashboard the clip event, and with
  // "also OBS" the OBS replay save runs too (no OBS here: it reports why it skipped).
  say('Viewer', '!clip');
  await botSaid('\u{1F4CE} Clip by Viewer! https://clips.example/Clip9');
  await waitEvent((e) => e.bot?.kind === 'clip' && e.bot.url === 'https://clips.example/Clip9', 'clip event');
  await waitEvent((e) => e.listener?.kind === 'status' && e.listener.text === 'clip skipped: OBS not connected!',
    'the OBS clip attempt', kStuckMs);

  // A dropped connection: the error reaches the dashboard and the bot joins again.
  irc.send(JSON.stringify({ drop: true }));
  await waitEvent((e) => e.bot?.kind === 'error' && e.bot.text.startsWith('bot: '), 'error after the drop');
  await irc.waitFor((e) => e.event === 'joined' && e.conn === 1, 'second JOIN');
  irc.send(JSON.stringify({ send: 'PING :tmi.twitch.tv' }));
  await irc.waitFor((e) => e.event === 'line' && e.conn === 1 && e.line === 'PONG :tmi.twitch.tv', 'PONG');

  // bot_stop: an orderly close and the stopped event (how soon is a speed goal, not this test's: a loaded machine
  // may take longer).
  equal(await invoke('bot_stop'), { ok: null }, 'bot_stop');
  await waitEvent((e) => e.bot?.kind === 'stopped', 'stopped event');
  equal(await invoke('bot_running'), { ok: false }, 'bot_running after stop');
  await irc.waitFor((e) => e.event === 'close' && e.conn === 1, 'close of the chat connection');
  const texts = (await events()).filter((e) => e.bot?.kind === 'status').map((e) => e.bot.text);
  check(!texts.includes('bot chat closed, reconnecting\u2026'), 'a stop is no reconnect');
  passed = true;
} catch (e) {
  console.error(`chat lines: ${JSON.stringify(irc.events.filter((x) => x.event === 'line'))}`);
  throw e;
} finally {
  await session.close(passed);
  await twitch.close();
  await irc.close();
  rmSync(pkiDir, { recursive: true, force: true });
}
console.log('program_bot: ok');
