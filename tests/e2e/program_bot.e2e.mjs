// The real program's chat bot, started from the dashboard's bridge against loopback stand-ins for Twitch (sign-in
// and Helix over HTTP, chat as IRC over a WebSocket with TLS and the test's own CA): it signs in with the cached
// Twitch login, joins the streamer's channel, answers a viewer's custom command and the points command, deletes a
// link and says why, creates a clip (and, asked to, tries an OBS clip too), comes back after a dropped connection
// and stops on bot_stop; the dashboard hears all of it as `bot` events. Runs in a network namespace of its own, so
// the hub's port 4747 is this program's whatever the host runs.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { check, equal, fail } from './lib/check.mjs';
import { openBridge } from './lib/bridge.mjs';
import { launchChromium } from './lib/chromium.mjs';
import { startPeer } from './lib/node_peer.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { checkNoPanics, dashboardAddress, launch } from './lib/program.mjs';
import { makeTestCa } from './lib/test_ca.mjs';

inOwnNetwork();

const bin = process.env.GLOWCAST_BIN;
const sourceDir = process.env.GC_SOURCE_DIR;
if (!bin || !sourceDir) throw new Error('GLOWCAST_BIN and GC_SOURCE_DIR must be set');

const scratch = mkdtempSync(join(tmpdir(), 'gc-bot-e2e-'));
const root = join(scratch, 'root');
const home = join(scratch, 'home');
for (const d of [join(root, 'overlay'), join(root, 'imported'), home]) mkdirSync(d, { recursive: true });
writeFileSync(join(root, 'overlay', 'overlay.html'), '<!doctype html>');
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

const pki = makeTestCa(scratch);
const twitch = await startPeer(sourceDir, 'twitch_peer.mjs', ['--script', JSON.stringify({
  user: { id: '4242', login: 'streamer', display_name: 'Streamer' }, access_tokens: ['tok-1'], clip_id: 'Clip9',
})]);
const irc = await startPeer(sourceDir, 'twitch_irc_peer.mjs', ['--tls-cert', pki.cert, '--tls-key', pki.key]);
const endpoints = join(scratch, 'endpoints.json');
const twitchOrigin = `http://127.0.0.1:${twitch.port}`;
writeFileSync(endpoints, JSON.stringify({
  twitch_oauth: twitchOrigin, twitch_helix: twitchOrigin, twitch_chat: `wss://localhost:${irc.port}`,
  twitch_clips: 'https://clips.example',
}));

const env = {
  ...process.env, HOME: home, GC_ROOT: root, GLOWCAST_SHELL: 'browser', GLOWCAST_ENDPOINTS: endpoints,
  GLOWCAST_CA_FILE: pki.ca, XDG_CONFIG_HOME: join(home, 'config'),
};
delete env.DISPLAY;
delete env.WAYLAND_DISPLAY;
const run = launch(bin, [], { env, name: 'glowcast' });
const address = await dashboardAddress(run, 60000);
const context = await launchChromium(join(scratch, 'profile'));

// A viewer's chat line as Twitch delivers it, with tags.
let seq = 0;
const say = (user, text) => irc.send({
  send: `@badges=;display-name=${user};id=msg-${++seq};user-id=uid-${user.toLowerCase()} ` +
    `:${user.toLowerCase()}!${user.toLowerCase()}@${user.toLowerCase()}.tmi.twitch.tv PRIVMSG #streamer :${text}`,
});
const botSaid = (text, from) => irc.waitFor((e) => e.event === 'line' && e.line === `PRIVMSG #streamer :${text}`,
  `the bot saying "${text}"`, { from });

let outcome;
try {
  const { invoke, events } = await openBridge(context, address, ['bot', 'listener']);
  const waitEvent = async (pred, what, limitMs = 20000) => {
    const deadline = Date.now() + limitMs;
    while (Date.now() < deadline) {
      const found = (await events()).find(pred);
      if (found) return found;
      await new Promise((r) => setTimeout(r, 100));
    }
    fail(`no ${what}; dashboard events: ${JSON.stringify(await events())}`);
  };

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
  check(validated.length >= 2 && validated.every((e) => e.headers['authorization'] === 'OAuth tok-1'),
    'the sign-in was validated at the start and for the connection');

  // A viewer's custom command (by an alias, in capitals) and the points command.
  let mark = irc.events.length;
  say('Viewer', '!HI there');
  await botSaid('Hi Viewer, welcome to streamer!', mark);
  await waitEvent((e) => e.bot?.kind === 'replied' && e.bot.trigger === 'hello', 'replied event for hello');
  mark = irc.events.length;
  say('Viewer', '!points');
  await botSaid('Viewer, you have 250 gems. \u{1F4B0}', mark);
  await waitEvent((e) => e.bot?.kind === 'replied' && e.bot.trigger === 'points', 'replied event for points');

  // Auto-moderation: a link from a viewer is deleted through Helix and the chat is told why.
  mark = irc.events.length;
  say('Spammer', 'free skins at https://skins.example/win');
  const deleted = await twitch.waitFor((e) => e.event === 'request' && e.method === 'DELETE' &&
    e.path === '/helix/moderation/chat', 'Helix delete');
  const query = new URLSearchParams(deleted.query);
  equal(['broadcaster_id', 'moderator_id', 'message_id'].map((k) => query.get(k)), ['4242', '4242', `msg-${seq}`],
    'delete query');
  await botSaid("@Spammer \u2014 links aren't allowed", mark);
  await waitEvent((e) => e.bot?.kind === 'status' && e.bot.text === "moderation: deleted Spammer \u2014 links aren't allowed",
    'moderation status');
  // A link of a permitted domain passes.
  mark = irc.events.length;
  say('Viewer', 'my clip https://clips.twitch.tv/abc');
  say('Viewer', '!points');
  await botSaid('Viewer, you have 250 gems. \u{1F4B0}', mark);
  equal(twitch.events.filter((e) => e.method === 'DELETE').length, 1, 'one message deleted');

  // The clip command: Twitch makes the clip, chat gets its address, the dashboard the clip event, and with
  // "also OBS" the OBS replay save runs too (no OBS here: it reports why it skipped).
  mark = irc.events.length;
  say('Viewer', '!clip');
  await botSaid('\u{1F4CE} Clip by Viewer! https://clips.example/Clip9', mark);
  await waitEvent((e) => e.bot?.kind === 'clip' && e.bot.url === 'https://clips.example/Clip9', 'clip event');
  await waitEvent((e) => e.listener?.kind === 'status' && e.listener.text === 'clip skipped: OBS not connected!',
    'the OBS clip attempt', 30000);

  // A dropped connection: the error reaches the dashboard and the bot joins again.
  irc.send({ drop: true });
  await waitEvent((e) => e.bot?.kind === 'error' && e.bot.text.startsWith('bot: '), 'error after the drop');
  await irc.waitFor((e) => e.event === 'joined' && e.conn === 1, 'second JOIN', { limitMs: 20000 });
  mark = irc.events.length;
  irc.send({ send: 'PING :tmi.twitch.tv' });
  await irc.waitFor((e) => e.event === 'line' && e.conn === 1 && e.line === 'PONG :tmi.twitch.tv', 'PONG',
    { from: mark });

  // bot_stop: an orderly close and the stopped event within two seconds.
  const stopAt = Date.now();
  equal(await invoke('bot_stop'), { ok: null }, 'bot_stop');
  await waitEvent((e) => e.bot?.kind === 'stopped', 'stopped event', 2500);
  check(Date.now() - stopAt < 2500, 'stopped within two seconds');
  equal(await invoke('bot_running'), { ok: false }, 'bot_running after stop');
  await irc.waitFor((e) => e.event === 'close' && e.conn === 1, 'close of the chat connection', { limitMs: 5000 });
  const texts = (await events()).filter((e) => e.bot?.kind === 'status').map((e) => e.bot.text);
  check(!texts.includes('bot chat closed, reconnecting\u2026'), 'a stop is no reconnect');
} catch (e) {
  console.error(`chat lines: ${JSON.stringify(irc.events.filter((x) => x.event !== 'listening'))}`);
  throw e;
} finally {
  await context.close();
  run.child.kill('SIGINT');
  outcome = await run.exited;
  twitch.stop();
  irc.stop();
}
try {
  equal(outcome, { code: 0, signal: null }, 'exit after Ctrl-C');
  checkNoPanics(root);
  console.log('program_bot: ok');
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
