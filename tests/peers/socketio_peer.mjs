// Socket.IO 4 server (Engine.IO 4, path /socket.io/) for the donation-socket tests, plain or TLS.
//
// --script is an object:
//   options:    {"pingInterval": ms, "pingTimeout": ms} passed to the server
//   on_connect: actions run when a client joins the default namespace
//   on:         {"event name": actions} run each time the client emits that event
// Actions: {"emit": name, "data": value} (or "args": [...]), {"sleep": ms}, {"log": name}, {"disconnect": true},
//          {"await_stdin": word}
// Events on stdout: connection (id, query, headers), sio_event (name, args), disconnect (reason), step (log name).
import { Server } from 'socket.io';
import { createServer, emit, listen, nextStdinLine, parseCommandLine, sleep, start } from './peer_common.mjs';

const opts = parseCommandLine();
start(opts);
const script = opts.script;

const server = createServer(opts, (req, res) => {
  // socket.io answers its own path; anything else is not found.
  if (!req.url.startsWith('/socket.io/')) {
    res.writeHead(404);
    res.end();
  }
});
const io = new Server(server, {
  path: '/socket.io/',
  transports: ['websocket', 'polling'],
  serveClient: false,
  ...(script.options || {}),
});

async function perform(socket, actions) {
  for (const a of actions || []) {
    if ('emit' in a) socket.emit(a.emit, ...(a.args !== undefined ? a.args : a.data !== undefined ? [a.data] : []));
    else if ('sleep' in a) await sleep(a.sleep);
    else if ('log' in a) emit('step', { name: a.log });
    else if ('disconnect' in a) socket.disconnect(true);
    else if ('await_stdin' in a) await nextStdinLine(a.await_stdin);
  }
}

io.on('connection', (socket) => {
  emit('connection', { id: socket.id, query: socket.handshake.query, headers: socket.handshake.headers });
  socket.onAny((name, ...args) => {
    emit('sio_event', { name, args });
    const actions = (script.on || {})[name];
    if (actions) perform(socket, actions);
  });
  socket.on('disconnect', (reason) => emit('disconnect', { reason }));
  perform(socket, script.on_connect);
});

listen(server);
