// Socket.IO server for the donation-socket tests, plain or TLS: Socket.IO 4 (Engine.IO 4: the server pings) or,
// with "version": 2, Socket.IO 2 (Engine.IO 3: the client pings, the server joins it to "/" by itself). Path
// /socket.io/.
//
// --script is an object:
//   version:    4 (default) or 2
//   options:    {"pingInterval": ms, "pingTimeout": ms} passed to the server
//   on_connect: actions run when a client joins the default namespace
//   on:         {"event name": actions} run each time the client emits that event
//   heartbeats: true to report every heartbeat (a pong from the client under 4, a ping from it under 2)
// Actions: {"emit": name, "data": value} (or "args": [...]), {"sleep": ms}, {"log": name}, {"disconnect": true},
//          {"await_stdin": word}
// Events on stdout: connection (id, query, headers), sio_event (name, args), disconnect (reason), step (log name),
// heartbeat (id).
import { Server } from 'socket.io';
import serverV2 from 'socket.io-v2';
import { createServer, emit, listen, nextStdinLine, parseCommandLine, sleep, start } from './peer_common.mjs';

const opts = parseCommandLine();
start(opts);
const script = opts.script;
const version = script.version ?? 4;

const server = createServer(opts, (req, res) => {
  // socket.io answers its own path; anything else is not found.
  if (!req.url.startsWith('/socket.io/')) {
    res.writeHead(404);
    res.end();
  }
});
const options = { path: '/socket.io/', transports: ['websocket', 'polling'], serveClient: false, ...(script.options || {}) };
const io = version === 2 ? serverV2(server, options) : new Server(server, options);

async function perform(socket, actions) {
  for (const a of actions || []) {
    if ('emit' in a) socket.emit(a.emit, ...(a.args !== undefined ? a.args : a.data !== undefined ? [a.data] : []));
    else if ('sleep' in a) await sleep(a.sleep);
    else if ('log' in a) emit('step', { name: a.log });
    else if ('disconnect' in a) socket.disconnect(true);
    else if ('await_stdin' in a) await nextStdinLine(a.await_stdin);
  }
}

function onEvent(socket, name, args) {
  emit('sio_event', { name, args });
  const actions = (script.on || {})[name];
  if (actions) perform(socket, actions);
}

io.on('connection', (socket) => {
  emit('connection', { id: socket.id, query: socket.handshake.query, headers: socket.handshake.headers });
  if (version === 2) {
    socket.use((packet, next) => { onEvent(socket, packet[0], packet.slice(1)); next(); });
  } else {
    socket.onAny((name, ...args) => onEvent(socket, name, args));
  }
  if (script.heartbeats) socket.conn.on('heartbeat', () => emit('heartbeat', { id: socket.id }));
  socket.on('disconnect', (reason) => emit('disconnect', { reason }));
  perform(socket, script.on_connect);
});

listen(server);
