// Twitch chat over WebSocket for loopback tests (plain, or TLS with --tls-cert/--tls-key): speaks IRC lines in text
// frames the way the real service does.
//
// --script object:
//   reject_logins: n   the first n connections get Twitch's login failure NOTICE after their NICK line
//   welcome: bool      after JOIN, send the service's JOIN echo and ROOMSTATE (default true)
//   answer_pings: bool a client's PING is answered with the service's PONG (default true)
// Commands on stdin, one JSON object per line, for the newest open connection (or, with "conn": n, that one; with
// "conn": "all", every open one):
//   {"send": text}      one text frame, exactly as given (several IRC lines joined with \r\n allowed)
//   {"ping": text}      a WebSocket ping frame
//   {"close": code}     close handshake ({"close": null}: a close frame without a code)
//   {"drop": true}      end the TCP connection without a close frame
// Events on stdout: tcp (a client's TCP connection accepted, before TLS and the upgrade), connection (conn), line
// (conn, line: one IRC line the client sent), joined (conn, channel), pong (conn, data), close (conn, code), error
// (message).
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
server.on('connection', () => emit('tcp', {}));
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
      // Twitch answers a client's PING.
      if (line.startsWith('PING') && script.answer_pings !== false) {
        ws.send(`:tmi.twitch.tv PONG tmi.twitch.tv ${line.slice(5)}`);
      } else if (line.startsWith('NICK ')) {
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
  const targets = cmd.conn === 'all' ? [...open]
    : cmd.conn !== undefined ? open.filter((o) => o.conn === cmd.conn) : open.slice(-1);
  if (targets.length === 0) {
    emit('error', { message: `no open connection for ${text}` });
    return;
  }
  for (const target of targets) {
    const { ws } = target;
    if ('send' in cmd) ws.send(cmd.send, () => emit('sent', { conn: target.conn }));
    else if ('ping' in cmd) ws.ping(cmd.ping);
    else if ('close' in cmd) {
      if (cmd.close === null) ws.close();
      else ws.close(cmd.close);
    } else if ('drop' in cmd) ws.terminate();
    else emit('error', { message: `unknown command ${text}` });
  }
});
