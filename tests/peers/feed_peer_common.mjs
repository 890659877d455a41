// What the chat-feed fakes share: a WebSocket server on the peers' usual command line, JSON commands on stdin (one
// object per line) instead of fixed words, and one send/close/drop vocabulary towards the joined clients.
import readline from 'node:readline';
import { WebSocketServer } from 'ws';
import { boundLifetime, emit, fatal } from './peer_common.mjs';

// Calls `handle(command)` for every JSON line on stdin; the peer exits when stdin closes.
export function startCommands(opts, handle) {
  boundLifetime(opts.maxSeconds);
  process.on('uncaughtException', (err) => fatal(err.stack || String(err)));
  const rl = readline.createInterface({ input: process.stdin });
  rl.on('line', async (line) => {
    if (!line.trim()) return;
    let command;
    try {
      command = JSON.parse(line);
    } catch (err) {
      emit('error', { message: `bad command ${line}` });
      return;
    }
    try {
      await handle(command);
      emit('done', { command: Object.keys(command)[0] });
    } catch (err) {
      emit('error', { message: String(err && err.stack || err) });
    }
  });
  rl.on('close', () => process.exit(0));
}

// A WebSocket server on `server` for every upgrade; `onConnection(ws, conn, req)`.
export function acceptSockets(server, onConnection) {
  const wss = new WebSocketServer({ noServer: true });
  let connections = 0;
  server.on('upgrade', (req, socket, head) => {
    socket.on('error', () => {});
    wss.handleUpgrade(req, socket, head, (ws) => {
      const conn = connections++;
      emit('connection', { conn, path: req.url, headers: req.headers });
      ws.on('close', (code) => emit('close', { conn, code }));
      ws.on('error', () => {});
      onConnection(ws, conn, req);
    });
  });
}

// Sends `text` on every open socket of the set, awaiting the socket's buffer so a flood cannot outrun memory.
export async function sendAll(sockets, text) {
  for (const ws of sockets) {
    if (ws.readyState !== ws.OPEN) continue;
    await new Promise((resolve) => ws.send(text, () => resolve()));
  }
}

// The commands every feed fake understands: {"send": text}, {"ws_ping": text}, {"close": code}, {"drop": true}.
// Answers true when the command was one of them.
export async function commonCommand(sockets, command) {
  if ('send' in command) await sendAll(sockets, command.send);
  else if ('ws_ping' in command) for (const ws of sockets) ws.ping(command.ws_ping);
  else if ('close' in command) for (const ws of sockets) ws.close(command.close);
  else if ('drop' in command) for (const ws of sockets) ws.terminate();
  else return false;
  return true;
}
