// Eight hours of a stream in a minute or two: the real program on a test clock (GLOWCAST_TEST_CLOCK) that this
// script moves on in 5-second steps, with its EventSub listener and its chat bot on the loopback Twitch. Access
// tokens last four hours of that clock; the token host has three outages (503), the EventSub socket drops twice
// without a close frame (once cut, once half-open), Twitch hands the session over once (session_reconnect), and
// the machine sleeps for 30 minutes once (the wall clock jumps, the monotonic one does not; both sockets are dead
// on waking). Every simulated minute a viewer follows, ten chat lines arrive and chat pings. Every follow must reach
// /events exactly once and in order, the bot must answer every chat line once and in order and every ping, and the
// listener must never stop. Twitch refuses the cheer subscription once with 503 (it is asked again until it is on,
// and a later cheer arrives once), and a spam line comes while Helix answers 429 (the bot's delete waits for the
// bucket and is made, and chat is answered meanwhile).
import { mkdirSync, mkdtempSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { check, equal, fail } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { startPeer } from './lib/peer.mjs';
import { openProgram } from './lib/program_session.mjs';
import { makeTestCa } from './lib/test_ca.mjs';

inOwnNetwork();

const kStepMs = 5000;
const kStepsPerMinute = 60000 / kStepMs;
const kMinutes = 8 * 60;
const kChatPerMinute = 10;
// What happens when, in simulated minutes.
const kOutages = [59, 234, 300];     // the token host answers the next three requests 503
const kCut = 100;                    // the EventSub socket is cut without a close frame
const kHandOver = 150;               // Twitch's session_reconnect
const kSleep = 200;                  // the machine sleeps 30 minutes; both sockets die meanwhile
const kHalfOpen = 350;               // the EventSub socket goes silent, half-open
const kCheer = 30;                   // a cheer, long after its subscription was refused once
const kSpam = 40;                    // a spam line while Helix is rate-limited

const work = mkdtempSync(join(tmpdir(), 'gc-soak-'));
const clockFile = join(work, 'clock');
const kWallStart = Date.UTC(2026, 11, 16, 18, 0, 0);
let wall = kWallStart;
const kMonoStart = 5_000_000;
let mono = kMonoStart;
// Replaced whole, so the program never reads half a clock.
const writeClock = () => {
  writeFileSync(`${clockFile}.tmp`, `${wall} ${mono}\n`);
  renameSync(`${clockFile}.tmp`, clockFile);
};
writeClock();

mkdirSync(join(work, 'pki'));
const pki = makeTestCa(join(work, 'pki'));
const twitch = await startPeer('twitch_peer.mjs', { client_id: 'soak-client', access_tokens: ['tok-0'],
  refresh_tokens: ['ref-0'], clock_file: clockFile, token_seconds: 4 * 3600, keepalive_seconds: 10,
  subscription_failures: { 'channel.cheer': [503] } });
const irc = await startPeer('twitch_irc_peer.mjs', {}, { args: ['--tls-cert', pki.cert, '--tls-key', pki.key] });

const session = await openProgram('twitch-soak', {
  endpoints: { twitch_oauth: twitch.origin(), twitch_helix: twitch.origin(), twitch_eventsub: twitch.origin('ws'),
    twitch_chat: `wss://localhost:${irc.port}` },
  env: { GLOWCAST_CA_FILE: pki.ca, GLOWCAST_TEST_CLOCK: clockFile },
  events: ['listener'],
  eventsFromStart: true,
  prepare: ({ root }) => {
    mkdirSync(join(root, 'imported'), { recursive: true });
    writeFileSync(join(root, 'gc-auth.json'), JSON.stringify({ access_token: 'tok-0', refresh_token: 'ref-0' }));
    writeFileSync(join(root, 'imported', 'commands.json'), JSON.stringify({ enabled: true, prefix: '!',
      commands: [{ trigger: 'seen', response: 'seen {args}', cooldown: 0 }] }));
    writeFileSync(join(root, 'imported', 'chatmod.json'), JSON.stringify({ enabled: true }));
  },
});
const { invoke } = session;

// The listener's connection reports, in order, as the dashboard gets them.
const connectionStates = async () => (await session.dashboardEvents())
  .filter((e) => e.name === 'listener' && e.payload.kind === 'connection').map((e) => e.payload.state);
let statesSeen = 0;  // how many connection reports an earlier wait has looked at
// The program's EventSub connections and the chat connections that joined, as the peers saw them.
const eventsubConnections = () => twitch.events.filter((e) => e.event === 'connection').length;
const ircJoined = () => irc.events.filter((e) => e.event === 'joined').map((e) => e.conn);
const ircClosed = () => new Set(irc.events.filter((e) => e.event === 'close').map((e) => e.conn));
const chatDials = () => irc.events.filter((e) => e.event === 'tcp').length;

// One step of simulated time: both clocks move on, Twitch sends its keepalive (the peer skips a dead socket), and
// once a simulated minute Twitch chat pings, as it does, so the bot's chat is never silent for long whatever the
// test waits for. The bot must answer every ping (Twitch drops a connection that does not); the clock moves on
// once it has.
let steps = 0;
let pingsAnswered = 0;
async function step({ sleptMs = 0 } = {}) {
  wall += kStepMs + sleptMs;
  mono += kStepMs;
  writeClock();
  steps++;
  await twitch.send({ keepalive: true });
  const chat = liveChat();
  if (steps % kStepsPerMinute === 0 && chat !== null) {
    irc.send(JSON.stringify({ send: 'PING :tmi.twitch.tv\r\n' }));
    await irc.waitFor((e) => e.event === 'line' && e.conn === chat && e.line === 'PONG :tmi.twitch.tv',
      `the bot's PONG on chat connection ${chat} at step ${steps}`)
      .catch((err) => fail(`${err.message}\n${chatContext()}`));
    pingsAnswered++;
  }
}

// Steps on until the listener has reported "connected" again (and, when asked, on a connection newer than
// `connections`); the steps this took are returned.
async function recover(what, { connections } = {}) {
  for (let n = 0; n < 200 * kStepsPerMinute; n++) {
    const states = await connectionStates();
    const fresh = states.slice(statesSeen);
    if (fresh.includes('sign in again')) fail(`${what}: the listener asked to sign in again: ${JSON.stringify(fresh)}`);
    const ok = fresh.length > 0 && fresh.at(-1) === 'connected' &&
      (connections === undefined || eventsubConnections() > connections);
    if (ok) {
      statesSeen = states.length;
      return n;
    }
    await step();
  }
  return fail(`${what}: the listener never came back; states ${JSON.stringify(await connectionStates())}`);
}

// The bot's chat connection that is joined and open now, if any.
function liveChat() {
  const closed = ircClosed();
  const joined = ircJoined().filter((c) => !closed.has(c));
  return joined.length ? Math.max(...joined) : null;
}
// What the chat peer and the program's bot said lately, for a failure.
const chatContext = () =>
  `chat connections: ${JSON.stringify(irc.events.filter((e) => ['connection', 'joined', 'close'].includes(e.event)))}` +
  `; last chat events: ${JSON.stringify(irc.events.slice(-30))}` +
  `; program: ${(session.program.lines.join('\n') + session.program.stderr).split('\n')
    .filter((l) => /bot|panic|chat/i.test(l)).slice(-20).join(' | ')}`;
const sent = [];
let chatSeq = 0;
// A viewer's chat line, answered by the bot's `!seen` command. A bot answers within moments, so the clock stands
// still until the answer is there: simulated seconds passing while a reply is under way would age it past the
// sender's 30-second limit and drop it, which no stream does.
async function sendChat(chat, minute, k) {
  const id = `m${++chatSeq}`;
  const login = `viewer${chatSeq}`;
  irc.send(JSON.stringify({ send: `@badges=moderator/1;mod=1;display-name=${login};id=${id};user-id=u${chatSeq} ` +
    `:${login}!${login}@${login}.tmi.twitch.tv PRIVMSG #streamer :!seen ${minute}.${k}\r\n` }));
  sent.push(`${minute}.${k}`);
  await irc.waitFor((e) => e.event === 'line' && e.conn === chat && e.line === `PRIVMSG #streamer :seen ${minute}.${k}`,
    `the bot's answer to chat line ${minute}.${k}`).catch((err) => fail(`${err.message}\n${chatContext()}`));
}

const follows = [];
let passed = false;
try {
  // glowcast connects Twitch by itself with the saved sign-in; starting it by hand as well changes nothing.
  const started = await invoke('start_twitch', { clientId: 'soak-client' });
  check(started.ok === null || started.err === 'Twitch listener is already running', `start_twitch: ${JSON.stringify(started)}`);
  equal(await invoke('bot_start', { clientId: 'soak-client' }), { ok: null }, 'bot_start');
  // The first connection needs no simulated time: it is waited for as it is. glowcast brings the listener back by
  // itself at start, so it may report before the page is there: the back end's own last report is what counts.
  let link = null;
  for (let i = 0; i < 600 && link?.state !== 'connected'; i++) {
    link = (await invoke('twitch_link')).ok;
    if (link?.state !== 'connected') await new Promise((r) => setTimeout(r, 200));
  }
  if (link?.state !== 'connected') {
    fail(`the first connection never happened: ${JSON.stringify(link)}\n` +
      `program: ${(session.program.lines.join('\n') + session.program.stderr).slice(-3000)}\n` +
      `twitch peer: ${JSON.stringify(twitch.events.slice(-10))}`);
  }
  statesSeen = (await connectionStates()).length;
  await irc.waitFor((e) => e.event === 'joined' && e.channel === 'streamer', 'the bot joining');

  const recoveries = {};
  for (let minute = 0; minute < kMinutes; minute++) {
    const connectionsBefore = eventsubConnections();
    if (kOutages.includes(minute)) await twitch.send({ outage: 3 });
    if (minute === kCut) {
      await twitch.send({ drop: true });
      recoveries.cut = await recover('the cut socket', { connections: connectionsBefore });
    }
    if (minute === kHalfOpen) {
      await twitch.send({ stall: true });
      recoveries.half_open = await recover('the half-open socket', { connections: connectionsBefore });
    }
    if (minute === kHandOver) {
      await twitch.send({ reconnect: true });
      await twitch.waitFor((e) => e.event === 'ws_close' && e.conn === connectionsBefore - 1, 'the old socket closed');
    }
    if (minute === kSleep) {
      await twitch.send({ stall: true });
      const chat = liveChat();
      const dials = chatDials();
      irc.send(JSON.stringify({ drop: true }));
      await irc.waitFor((e) => e.event === 'close' && e.conn === chat, 'the chat connection dying in the sleep');
      await step({ sleptMs: 30 * 60000 });
      recoveries.sleep = await recover('waking from sleep', { connections: connectionsBefore });
      // The bot dials chat again once its pause is over on the clock; connecting and joining take no simulated time,
      // so they are waited for as they are.
      for (let n = 0; chatDials() === dials; n++) {
        if (n === 100) fail(`the bot never dialed chat again after the sleep\n${chatContext()}`);
        await step();
      }
      await irc.waitFor((e) => e.event === 'joined' && e.conn > chat, 'the bot back in chat after the sleep')
        .catch((err) => fail(`${err.message}\n${chatContext()}`));
    }

    if (minute === kCheer) {
      await twitch.send({ notify: { type: 'channel.cheer', id: 'cheer-1', event: { user_name: 'Cheerer', bits: 100,
        message: 'cheer100' } } });
    }
    if (minute === kSpam) {
      await twitch.send({ moderation_429: 1 });
      irc.send(JSON.stringify({ send: '@badges=;display-name=spammer;id=spam-1;user-id=u-spam ' +
        ':spammer!spammer@spammer.tmi.twitch.tv PRIVMSG #streamer :VISIT EVIL.EXAMPLE\r\n' }));
      await twitch.waitFor((e) => e.event === 'request' && e.method === 'DELETE' && e.path === '/helix/moderation/chat' &&
        twitch.events.filter((r) => r.event === 'request' && r.path === '/helix/moderation/chat').length === 2,
      'the delete made again after the 429');
    }
    // A viewer follows; Twitch's message ids are unique, so a second delivery would show.
    const name = `follower${String(minute).padStart(3, '0')}`;
    await twitch.send({ notify: { type: 'channel.follow', id: `follow-${minute}`, version: '2',
      event: { user_id: `f${minute}`, user_login: name, user_name: name, followed_at: new Date(wall).toISOString() } } });
    follows.push(name);
    // Ten chat lines follow, one per step.
    for (let s = 0; s < kStepsPerMinute; s++) {
      if (s < kChatPerMinute) {
        let chat = liveChat();
        for (let n = 0; chat === null && n < 100; n++) {
          await step();
          chat = liveChat();
        }
        if (chat === null) fail(`minute ${minute}: the bot never came back to chat`);
        await sendChat(chat, minute, s);
      }
      await step();
    }
    await session.waitFrame((frames, want) => frames.filter((f) => f.event === 'follow').length >= want,
      `the follow of minute ${minute}`, follows.length);
  }

  // Every follow once and in order, on the overlays' stream.
  const delivered = (await session.hubFrames()).filter((f) => f.event === 'follow').map((f) => f.vars.name);
  equal(delivered, follows, 'follows on /events');
  const cheers = (await session.hubFrames()).filter((f) => f.event === 'bits').map((f) => f.vars.name);
  equal(cheers, ['Cheerer'], 'the cheer, once, after its subscription was refused once');
  // Every chat line reached the bot: it answered each one, once and in order.
  const answers = irc.events.filter((e) => e.event === 'line' && /^PRIVMSG #streamer :seen \d+\.\d+$/.test(e.line))
    .map((e) => e.line.slice('PRIVMSG #streamer :seen '.length));
  equal(answers, sent, 'chat lines the bot answered');

  // The listener never stopped and never asked for a new sign-in.
  const listenerEvents = (await session.dashboardEvents()).filter((e) => e.name === 'listener').map((e) => e.payload);
  equal(listenerEvents.filter((e) => ['stopped', 'reauth_required'].includes(e.kind)), [], 'listener ends');
  equal(await invoke('twitch_running'), { ok: true }, 'twitch_running at the end');
  equal(await invoke('bot_running'), { ok: true }, 'bot_running at the end');
  const states = await connectionStates();
  check(!states.includes('sign in again'), `"sign in again" was said: ${JSON.stringify(states)}`);
  equal(states.at(-1), 'connected', 'the last connection state');

  const requests = twitch.events.filter((e) => e.event === 'request');
  const refreshes = requests.filter((e) => e.path === '/oauth2/token').length;
  const validates = requests.filter((e) => e.path === '/oauth2/validate').length;
  const subscriptions = requests.filter((e) => e.path === '/helix/eventsub/subscriptions').length;
  check(refreshes >= 2, `the four-hour tokens were renewed (${refreshes} token requests)`);
  const counts = {
    simulated_hours: (mono - kMonoStart) / 3600000, slept_hours: 0.5, steps, follows_sent: follows.length,
    follows_on_events: delivered.length, chat_lines_sent: sent.length, chat_lines_answered: answers.length,
    pings_answered: pingsAnswered,
    eventsub_connections: eventsubConnections(), subscription_requests: subscriptions, token_requests: refreshes,
    validate_requests: validates, chat_connections: new Set(ircJoined()).size,
    connection_reports: states.length, reconnecting_reports: states.filter((s) => s === 'reconnecting').length,
    recovery_steps: recoveries,
  };
  console.log(`program_twitch_soak counts: ${JSON.stringify(counts)}`);
  passed = true;
} finally {
  await session.close(passed);
  await twitch.close();
  await irc.close();
  rmSync(work, { recursive: true, force: true });
}
console.log('program_twitch_soak: ok');
