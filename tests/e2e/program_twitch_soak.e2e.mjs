// Eight hours of a stream in a minute or two: the real program on a test clock (GLOWCAST_TEST_CLOCK) that this
// script moves on in 5-second steps, with its EventSub listener and its chat bot on the loopback Twitch. Access
// tokens last four hours of that clock; the token host has three outages (503), the EventSub socket drops twice
// without a close frame (once cut, once half-open), Twitch hands the session over once (session_reconnect), and
// the machine sleeps for 30 minutes once (the wall clock jumps, the monotonic one does not; both sockets are dead
// on waking). glowcast is ended with Ctrl-C and started again, later killed (SIGKILL) and started again, and once
// frozen (SIGSTOP) while 90 s pass on its clocks, the dashboard tab, the alert overlay and the chat overlay left open
// throughout. Every simulated minute a viewer follows, ten chat lines arrive and chat pings. Every follow must reach
// /events exactly once and in order and the alert overlay exactly once, the bot must answer every chat line and
// every ping once and in order, and the listener must never ask for a new sign-in. Twitch refuses the cheer
// subscription once with 503 (it is asked again until it is on, and a later cheer arrives once), and a burst of spam
// comes while Helix answers 429 (the bot's deletes wait for the bucket and are made, and chat is answered
// meanwhile). A moderator deletes a line (CLEARMSG) and times a viewer out (CLEARCHAT), and Twitch says so of every
// line the bot deleted: none of those lines stays on the chat overlay.
import { mkdirSync, mkdtempSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { check, equal, fail, kStuckMs } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { startPeer } from './lib/peer.mjs';
import { openOverlayPage, openProgram } from './lib/program_session.mjs';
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
const kSpam = 40;                    // a burst of spam lines while Helix is rate-limited
const kModerate = 45;                // a moderator deletes a line and times a viewer out
const kCtrlC = 120;                  // glowcast ended with Ctrl-C and started again
const kKill = 180;                   // glowcast killed and started again
const kFreeze = 400;                 // glowcast frozen while 90 s pass on its clocks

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
// Peers live as long as the test may (a loaded machine takes minutes over the eight hours).
const kPeerLife = ['--max-seconds', '1200'];
const twitch = await startPeer('twitch_peer.mjs', { client_id: 'soak-client', access_tokens: ['tok-0'],
  refresh_tokens: ['ref-0'], clock_file: clockFile, token_seconds: 4 * 3600, keepalive_seconds: 10,
  subscription_failures: { 'channel.cheer': [503] } }, { args: kPeerLife });
const irc = await startPeer('twitch_irc_peer.mjs', {}, { args: ['--tls-cert', pki.cert, '--tls-key', pki.key,
  ...kPeerLife] });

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
// The chat feed reads chat anonymously (justinfan); the bot's connections are the others. The chat peer's events
// are read once each, as they come: there are a hundred thousand of them by the end.
const chatSeen = { scanned: 0, feeds: new Set(), botJoins: [], feedJoins: [], closed: new Set(), dials: 0 };
function scanChat() {
  for (; chatSeen.scanned < irc.events.length; chatSeen.scanned++) {
    const e = irc.events[chatSeen.scanned];
    if (e.event === 'line' && e.line.startsWith('NICK justinfan')) chatSeen.feeds.add(e.conn);
    else if (e.event === 'joined') (chatSeen.feeds.has(e.conn) ? chatSeen.feedJoins : chatSeen.botJoins).push(e.conn);
    else if (e.event === 'close') chatSeen.closed.add(e.conn);
    else if (e.event === 'tcp') chatSeen.dials++;
  }
  return chatSeen;
}
const ircJoined = () => scanChat().botJoins;
const feedJoined = () => scanChat().feedJoins;
const ircClosed = () => scanChat().closed;
const chatDials = () => scanChat().dials;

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
    irc.send(JSON.stringify({ send: 'PING :tmi.twitch.tv\r\n', conn: chat }));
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
// What the program and the Twitch peer did lately, for a failure.
const twitchContext = () => `twitch peer: ${JSON.stringify(twitch.events.slice(-12))}\nprogram: ` +
  (session.program.lines.join('\n') + session.program.stderr).slice(-3000);
// Asks `fn` (which may answer a promise) every 100 ms until it answers something truthy; fails once stuck.
async function until(fn, what, context = chatContext) {
  const deadline = Date.now() + kStuckMs;
  while (Date.now() < deadline) {
    if (await fn()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  fail(`${what} never happened\n${await context()}`);
}

// The overlays of the scene, left open throughout: the alert overlay counts every follow it got (played, or dropped
// for want of a design: either way it arrived) and every open of its stream; the chat overlay shows chat.
let alertOverlay;
let chatOverlay;
async function openOverlays() {
  alertOverlay = await session.context.newPage();
  equal((await alertOverlay.goto('http://gc-a1e7a1e7.localhost:4747/overlay/overlay.html')).status(), 200,
    'alert overlay');
  await alertOverlay.waitForFunction(() => window.__glowcastOverlay?.log.some((e) => e.kind === 'connected'), null,
    { timeout: kStuckMs });
  await alertOverlay.evaluate(() => {
    window.__follows = 0;
    window.__opens = 1;
    const { log } = window.__glowcastOverlay;
    const push = log.push.bind(log);
    log.push = (...entries) => {
      for (const e of entries) {
        if (e.event === 'follow' && (e.kind === 'start' || e.kind === 'dropped')) window.__follows++;
        if (e.kind === 'connected') window.__opens++;
      }
      return push(...entries);
    };
  });
  chatOverlay = await openOverlayPage(session.context, 'chat', 'c4a7c4a7');
}
const chatOnOverlay = () => chatOverlay.evaluate(() => [...document.querySelectorAll('#chat .msg .text')]
  .map((t) => t.textContent));
// Lines as Twitch chat carries them, to every chat connection (the feed's and the bot's).
const chatLine = ([login, id, text]) => `@badges=;display-name=${login};id=${id};user-id=u-${login} ` +
  `:${login}!${login}@${login}.tmi.twitch.tv PRIVMSG #streamer :${text}`;
const toAllChat = (lines) => irc.send(JSON.stringify({ send: `${lines.join('\r\n')}\r\n`, conn: 'all' }));
// A removal as Twitch sends it to every chat connection: CLEARMSG for one message, CLEARCHAT for a viewer's lines.
const clearMessage = ([login, id, text]) => `@login=${login};room-id=1;target-msg-id=${id};tmi-sent-ts=1642720582342 ` +
  `:tmi.twitch.tv CLEARMSG #streamer :${text}`;
// Waits until every line of `shown` is on the chat overlay and none of `gone`.
async function chatOverlayShows(shown, gone, what) {
  await until(async () => {
    const texts = await chatOnOverlay();
    return shown.every((t) => texts.includes(t)) && !gone.some((t) => texts.includes(t));
  }, what);
}

// The program ended with `signal` and started again, the tab and the overlays left open: the listener, the bot and
// the chat feed come back by themselves. The overlays may still be away when the minute's follow is fired: the
// hub's replay of fresh alerts brings it to them. Answers a wait for the overlays' streams to be open again, which
// comes before simulated time moves on (a replay holds only fresh alerts).
async function restartProgram(signal) {
  const connections = eventsubConnections();
  const bot = liveChat();
  const feed = Math.max(...feedJoined());
  const frameOpens = await session.frames.evaluate(() => window.__opens);
  const overlayOpens = await alertOverlay.evaluate(() => window.__opens);
  await session.restart(signal);
  // Coming back may wait on the clock (the token host still answering 503, say): it moves on while nothing else
  // is there.
  const back = async () => eventsubConnections() > connections &&
    (await invoke('twitch_link')).ok?.state === 'connected' && (liveChat() ?? -1) > bot &&
    feedJoined().some((c) => c > feed);
  for (let n = 0; !(await back()); n++) {
    if (n === 30 * kStepsPerMinute) {
      fail(`the listener, the bot and the chat feed never all came back by themselves after ${signal}: ` +
        `${JSON.stringify({ connections, now: eventsubConnections(), bot, live: liveChat(), feed, feeds: feedJoined() })}\n` +
        `link: ${JSON.stringify(await invoke('twitch_link'))}\n${twitchContext()}\n${chatContext()}`);
    }
    await new Promise((r) => setTimeout(r, 100));
    if (!(await back())) await step();
  }
  statesSeen = (await connectionStates()).length;
  for (const [name, args] of [['twitch_running', {}], ['bot_running', {}], ['chat_running', { platform: 'twitch' }]])
    equal(await invoke(name, args), { ok: true }, `${name} after ${signal}`);
  return async () => {
    await until(async () => (await session.frames.evaluate(() => window.__opens)) > frameOpens,
      `the hub page's stream open again after ${signal}`);
    await until(async () => (await alertOverlay.evaluate(() => window.__opens)) > overlayOpens,
      `the alert overlay's stream open again after ${signal}`);
  };
}

const sent = [];
let chatSeq = 0;
// A viewer's chat line, answered by the bot's `!seen` command. A bot answers within moments, so the clock stands
// still until the answer is there: simulated seconds passing while a reply is under way would age it past the
// sender's 30-second limit and drop it, which no stream does.
async function sendChat(chat, minute, k) {
  const id = `m${++chatSeq}`;
  const login = `viewer${chatSeq}`;
  irc.send(JSON.stringify({ send: `@badges=moderator/1;mod=1;display-name=${login};id=${id};user-id=u${chatSeq} ` +
    `:${login}!${login}@${login}.tmi.twitch.tv PRIVMSG #streamer :!seen ${minute}.${k}\r\n`, conn: 'all' }));
  sent.push(`${minute}.${k}`);
  await irc.waitFor((e) => e.event === 'line' && e.conn === chat && e.line === `PRIVMSG #streamer :seen ${minute}.${k}`,
    `the bot's answer to chat line ${minute}.${k}`).catch((err) => fail(`${err.message}\n${chatContext()}`));
}

const follows = [];
let passed = false;
try {
  await openOverlays();
  // glowcast connects Twitch by itself with the saved sign-in; starting it by hand as well changes nothing.
  const started = await invoke('start_twitch', { clientId: 'soak-client' });
  check(started.ok === null || started.err === 'Twitch listener is already running', `start_twitch: ${JSON.stringify(started)}`);
  equal(await invoke('bot_start', { clientId: 'soak-client' }), { ok: null }, 'bot_start');
  equal(await invoke('chat_start', { platform: 'twitch', channel: 'streamer' }), { ok: null }, 'chat_start');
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
  await until(() => liveChat() !== null && feedJoined().length > 0, 'the bot and the chat feed joining');

  const recoveries = {};
  for (let minute = 0; minute < kMinutes; minute++) {
    const connectionsBefore = eventsubConnections();
    let overlaysBack = null;
    if (minute === kCtrlC) overlaysBack = await restartProgram('SIGINT');
    if (minute === kKill) overlaysBack = await restartProgram('SIGKILL');
    if (minute === kFreeze) {
      // Frozen: the tab says glowcast is not answering; 90 s pass on both clocks meanwhile (no suspend: the
      // monotonic clock runs on), and nothing reaches the EventSub socket, which is then silent past its keepalive.
      session.program.child.kill('SIGSTOP');
      await session.dashboard.waitForFunction(() => document.body.dataset.glowcast === 'lost', null,
        { timeout: kStuckMs }).catch(() => fail('the tab never said that glowcast stopped answering'));
      wall += 90000;
      mono += 90000;
      writeClock();
      session.program.child.kill('SIGCONT');
      await session.dashboard.waitForFunction(() => document.body.dataset.glowcast !== 'lost', null,
        { timeout: kStuckMs }).catch(() => fail('the tab never saw glowcast answering again'));
      // Nothing is sent until glowcast has given the silent socket up; coming back then waits on the clock.
      await until(() => twitch.events.some((e) => e.event === 'ws_close' && e.conn === connectionsBefore - 1),
        'the EventSub socket left silent by the freeze given up', twitchContext);
      recoveries.freeze = await recover('the freeze', { connections: connectionsBefore });
    }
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
      irc.send(JSON.stringify({ drop: true, conn: 'all' }));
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
      // A burst of spam while Helix answers 429 once: every line deleted (one of them asked again once the bucket
      // is full), and Twitch tells every chat connection of each deletion.
      await twitch.send({ moderation_429: 1 });
      const spam = [1, 2, 3].map((n) => [`spammer${n}`, `spam-${n}`, 'VISIT EVIL.EXAMPLE']);
      toAllChat(spam.map(chatLine));
      const deletes = () => twitch.events.filter((r) => r.event === 'request' && r.method === 'DELETE' &&
        r.path === '/helix/moderation/chat');
      await until(() => deletes().length === spam.length + 1 &&
        spam.every(([, id]) => deletes().some((r) => new URLSearchParams(r.query).get('message_id') === id)),
      'every spam line deleted, one of them again after the 429');
      toAllChat(spam.map(clearMessage));
      await until(async () => !(await chatOnOverlay()).includes('VISIT EVIL.EXAMPLE'),
        'the deleted spam off the chat overlay');
    }
    if (minute === kModerate) {
      // A moderator deletes one line and times a viewer out: only the other viewer's line stays.
      const lines = [['rude', 'mod-1', 'a rude line'], ['troll', 'mod-2', 'first troll line'],
        ['troll', 'mod-3', 'second troll line'], ['kind', 'mod-4', 'a kind line']];
      toAllChat(lines.map(chatLine));
      await chatOverlayShows(lines.map(([, , text]) => text), [], 'the moderated lines on the chat overlay');
      toAllChat([clearMessage(lines[0]),
        '@ban-duration=600;room-id=1;target-user-id=u-troll;tmi-sent-ts=1642719320727 :tmi.twitch.tv CLEARCHAT #streamer :troll']);
      await chatOverlayShows(['a kind line'], ['a rude line', 'first troll line', 'second troll line'],
        'the deleted line and the timed-out viewer\'s lines off the chat overlay');
    }
    // A viewer follows; Twitch's message ids are unique, so a second delivery would show.
    const name = `follower${String(minute).padStart(3, '0')}`;
    await twitch.send({ notify: { type: 'channel.follow', id: `follow-${minute}`, version: '2',
      event: { user_id: `f${minute}`, user_login: name, user_name: name, followed_at: new Date(wall).toISOString() } } });
    follows.push(name);
    if (overlaysBack) await overlaysBack();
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
    await until(async () => (await alertOverlay.evaluate(() => window.__follows)) >= follows.length,
      `the follow of minute ${minute} on the alert overlay`);
  }

  // Every follow once and in order, on the overlays' stream.
  const delivered = (await session.hubFrames()).filter((f) => f.event === 'follow').map((f) => f.vars.name);
  equal(delivered, follows, 'follows on /events');
  equal(await alertOverlay.evaluate(() => window.__follows), follows.length, 'follows on the alert overlay');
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
  equal(await invoke('chat_running', { platform: 'twitch' }), { ok: true }, 'chat_running at the end');
  const states = await connectionStates();
  check(!states.includes('sign in again'), `"sign in again" was said: ${JSON.stringify(states)}`);
  equal(states.at(-1), 'connected', 'the last connection state');

  const requests = twitch.events.filter((e) => e.event === 'request');
  const refreshes = requests.filter((e) => e.path === '/oauth2/token').length;
  const validates = requests.filter((e) => e.path === '/oauth2/validate').length;
  const subscriptions = requests.filter((e) => e.path === '/helix/eventsub/subscriptions').length;
  check(refreshes >= 2, `the four-hour tokens were renewed (${refreshes} token requests)`);
  const counts = {
    simulated_hours: (mono - kMonoStart) / 3600000, slept_hours: 0.5, restarts: 2, frozen_seconds: 90, steps, follows_sent: follows.length,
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
