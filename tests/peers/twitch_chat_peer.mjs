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
    // Each line its own id: the feed shows a resent id once.
    const tags = (j) => 'badge-info=subscriber/8;badges=moderator/1,subscriber/6;color=#1E90FF;display-name=Viewer;' +
      `emotes=;first-msg=0;flags=;id=00000000-0000-0000-0000-${String(j).padStart(12, '0')};mod=1;room-id=1;` +
      'subscriber=1;tmi-sent-ts=1700000000000;turbo=0;user-id=2;user-type=mod';
    for (let i = 0; i < count; i += batch) {
      const lines = [];
      for (let j = i; j < Math.min(count, i + batch); j++)
        lines.push(privmsg({ tags: tags(j), login: 'viewer', text: `message number ${j} with a few words in it` }));
      await sendAll(sockets, lines.join('\r\n'));
    }
  } else if (!(await commonCommand(sockets, command))) throw new Error(`unknown command ${JSON.stringify(command)}`);
});
listen(server);
