<<<<<<< HEAD
// Twitch chat over WebSocket for loopback tests (plain, or TLS with --tls-cert/--tls-key): speaks IRC lines in text
// frames the way the real service does.
//
// --script object:
//   reject_logins: n   the first n connections get Twitch's login failure NOTICE after their NICK line
//   welcome: bool      after JOIN, send the service's JOIN echo and ROOMSTATE (default true)
// Commands on stdin, one JSON object per line, for the newest open connection:
//   {"send": text}      one text frame, exactly as given (several IRC lines joined with \r\n allowed)
//   {"ping": text}      a WebSocket ping frame
//   {"close": code}     close handshake ({"close": null}: a close frame without a code)
//   {"drop": true}      end the TCP connection without a close frame
// Events on stdout: connection (conn), line (conn, line: one IRC line the client sent), joined (conn, channel),
// pong (conn, data), close (conn, code), error (message).
import readline from 'node:readline';
import { WebSocketServer } from 'ws';
import { boundLifetime, createServer, emit, listen, parseCommandLine } from './peer_common.mjs';

const opts = parseCommandLine();
boundLifetime(opts.maxSeconds);
process.on('uncaughtException', (err) => {
  process.stderr.write(`peer: ${err.stack || err}\n`);
  process.exit(2);
});
const script = opts.script || {};
let connections = 0;
const open = [];

const server = createServer(opts, (req, res) => {
  res.writeHead(426, { 'Content-Type': 'text/plain' });
  res.end('WebSocket only');
});
const wss = new WebSocketServer({ server });
wss.on('connection', (ws) => {
  const conn = connections++;
  open.push({ conn, ws });
  emit('connection', { conn });
  let nick = '';
  ws.on('message', (data) => {
    for (const line of data.toString().split('\r\n')) {
      if (line === '') continue;
      emit('line', { conn, line });
      if (line.startsWith('NICK ')) {
        nick = line.slice(5);
        if (conn < (script.reject_logins || 0)) ws.send(':tmi.twitch.tv NOTICE * :Login authentication failed');
        else ws.send(`:tmi.twitch.tv 001 ${nick} :Welcome, GLHF!`);
      } else if (line.startsWith('JOIN #')) {
        const channel = line.slice(6);
        emit('joined', { conn, channel });
        if (script.welcome !== false) {
          ws.send(`:${nick}!${nick}@${nick}.tmi.twitch.tv JOIN #${channel}\r\n` +
                  `@emote-only=0;room-id=1 :tmi.twitch.tv ROOMSTATE #${channel}`);
        }
      }
    }
  });
  ws.on('pong', (data) => emit('pong', { conn, data: data.toString() }));
  ws.on('close', (code) => {
    emit('close', { conn, code });
    const i = open.findIndex((o) => o.conn === conn);
    if (i >= 0) open.splice(i, 1);
  });
  ws.on('error', (err) => emit('error', { conn, message: err.message }));
});
listen(server);

const rl = readline.createInterface({ input: process.stdin });
rl.on('close', () => process.exit(0));
rl.on('line', (text) => {
  if (text.trim() === '') return;
  const cmd = JSON.parse(text);
  const target = open[open.length - 1];
  if (!target) {
    emit('error', { message: `no open connection for ${text}` });
    return;
  }
  const { ws } = target;
  if ('send' in cmd) ws.send(cmd.send, () => emit('sent', { conn: target.conn }));
  else if ('ping' in cmd) ws.ping(cmd.ping);
  else if ('close' in cmd) {
    if (cmd.close === null) ws.close();
    else ws.close(cmd.close);
  } else if ('drop' in cmd) ws.terminate();
  else emit('error', { message: `unknown command ${text}` });
});
=======
// Twitch chat over WebSocket (IRC with tags) for the chat-feed tests and the benchmark.
//
// Every line the client sends is an event `line` {conn, line}. The server acknowledges CAP REQ, welcomes after NICK
// and answers JOIN #channel with the JOIN echo and ROOMSTATE, then reports `joined` {conn, channel, nick, pass}.
// A client PONG is also reported as `pong` {conn, line}.
// --script: {"welcome": false} to send nothing back at all (a silent server).
// stdin commands (JSON, one per line), applied to every joined connection:
//   {"privmsg": {"tags": "badges=...;id=...", "login": "ann", "text": "hi"}}  one PRIVMSG line in one frame
//   {"lines": ["raw line", ...]}           the lines joined by "\r\n" in one frame
//   {"flood": {"count": N, "batch": k}}   N numbered PRIVMSG lines, k per frame, as fast as the socket takes them
//   {"irc_ping": "tmi.twitch.tv"}         "PING :<text>"
//   and the common {"send": text} {"ws_ping": text} {"close": code} {"drop": true}
// Each command is answered by the event `done` once it has been written.
import { createServer, emit, listen, parseCommandLine } from './peer_common.mjs';
import { acceptSockets, commonCommand, sendAll, startCommands } from './feed_peer_common.mjs';

const opts = parseCommandLine();
const script = opts.script;
const joined = new Set();

function privmsg({ tags = '', login = 'viewer', text = '', channel = 'chan' }) {
  const prefix = tags ? `@${tags} ` : '';
  return `${prefix}:${login}!${login}@${login}.tmi.twitch.tv PRIVMSG #${channel} :${text}`;
}

const server = createServer(opts, (req, res) => {
  res.writeHead(426);
  res.end();
});
acceptSockets(server, (ws, conn) => {
  const state = { nick: '', pass: '' };
  ws.on('close', () => joined.delete(ws));
  ws.on('message', (data) => {
    const text = data.toString();
    for (const line of text.split('\r\n').filter((l) => l.length > 0)) {
      emit('line', { conn, line });
      if (line.startsWith('PONG')) emit('pong', { conn, line });
      if (script.welcome === false) continue;
      if (line.startsWith('CAP REQ ')) ws.send(`:tmi.twitch.tv CAP * ACK ${line.slice(8)}`);
      else if (line.startsWith('PASS ')) state.pass = line.slice(5);
      else if (line.startsWith('NICK ')) {
        state.nick = line.slice(5);
        ws.send([`:tmi.twitch.tv 001 ${state.nick} :Welcome, GLHF!`, `:tmi.twitch.tv 376 ${state.nick} :>`].join('\r\n'));
      } else if (line.startsWith('JOIN #')) {
        const channel = line.slice(6);
        ws.send([`:${state.nick}!${state.nick}@${state.nick}.tmi.twitch.tv JOIN #${channel}`,
                 `@emote-only=0;room-id=1 :tmi.twitch.tv ROOMSTATE #${channel}`].join('\r\n'));
        joined.add(ws);
        emit('joined', { conn, channel, nick: state.nick, pass: state.pass });
      }
    }
  });
});

startCommands(opts, async (command) => {
  const sockets = [...joined];
  if ('privmsg' in command) await sendAll(sockets, privmsg(command.privmsg));
  else if ('lines' in command) await sendAll(sockets, command.lines.join('\r\n'));
  else if ('irc_ping' in command) await sendAll(sockets, `PING :${command.irc_ping}`);
  else if ('flood' in command) {
    const { count, batch = 1 } = command.flood;
    const tags = 'badge-info=subscriber/8;badges=moderator/1,subscriber/6;color=#1E90FF;display-name=Viewer;' +
      'emotes=;first-msg=0;flags=;id=00000000-0000-0000-0000-000000000000;mod=1;room-id=1;subscriber=1;' +
      'tmi-sent-ts=1700000000000;turbo=0;user-id=2;user-type=mod';
    for (let i = 0; i < count; i += batch) {
      const lines = [];
      for (let j = i; j < Math.min(count, i + batch); j++)
        lines.push(privmsg({ tags, login: 'viewer', text: `message number ${j} with a few words in it` }));
      await sendAll(sockets, lines.join('\r\n'));
    }
  } else if (!(await commonCommand(sockets, command))) throw new Error(`unknown command ${JSON.stringify(command)}`);
});
listen(server);
>>>>>>> chat
