// Scriptable WebSocket server for loopback tests (plain, or TLS with --tls-cert/--tls-key).
//
// --mode silent: accepts TCP connections and never answers anything (no TLS, no upgrade answer).
// Otherwise --script is an object:
//   protocols:   subprotocols it agrees to (the first one the client offers that is listed)
//   redirects:   {"/path": "/other" or "ws://..."}: the upgrade is answered with redirect_status (302) and Location
//   reject:      {"/path": 404}: the upgrade is answered with that status
//   steps:       steps run on every connection, or
//   connections: [[steps of the 1st], [steps of the 2nd], ...]; the last entry serves every later connection
// Steps, run in order; "${last}" in a text stands for the payload of the last awaited message or pong:
//   {"send": text} {"send_binary": hex} {"ping": text} {"sleep": ms} {"log": name}
//   {"await": "message" | "pong" | "close"}   wait for the next one from the client
//   {"echo": true}                            from now on send every message back as it came
//   {"close": code, "reason": text}           close handshake ({"close": null}: a close frame without a code)
//   {"drop": true}                            end the TCP connection without a close frame
//   {"raw": hex}                              bytes written straight onto the connection (frames built by the test)
//   {"await_stdin": word}                     wait until the test writes that line to stdin
// Events on stdout: connection (conn, path, headers, protocol), message (conn, data, binary; binary data in hex),
// ping, pong, close (code, reason), redirect, rejected, step (name of a log step), error.
import net from 'node:net';
import { WebSocketServer } from 'ws';
import { createServer, emit, listen, nextStdinLine, parseCommandLine, sleep, start } from './peer_common.mjs';

const opts = parseCommandLine();
start(opts);
const script = opts.script;
let connections = 0;

if (opts.mode === 'silent') {
  const server = net.createServer((socket) => {
    emit('connection', { conn: connections++ });
    socket.on('error', () => {});
  });
  listen(server);
} else {
  const server = createServer(opts, (req, res) => {
    res.writeHead(426, { 'Content-Type': 'text/plain' });
    res.end('WebSocket only');
  });
  const wss = new WebSocketServer({
    noServer: true,
    handleProtocols: (offered) => {
      const accepted = script.protocols || [];
      for (const p of offered) if (accepted.includes(p)) return p;
      return false;
    },
  });
  server.on('upgrade', (req, socket, head) => {
    socket.on('error', () => {});
    const path = new URL(req.url, 'http://peer').pathname;
    const origin = `${opts.tlsCert ? 'wss' : 'ws'}://127.0.0.1:${server.address().port}`;
    const redirect = (script.redirects || {})[path];
    if (redirect !== undefined) {
      const location = redirect.startsWith('/') ? origin + redirect : redirect;
      emit('redirect', { path, location });
      socket.end(`HTTP/1.1 ${script.redirect_status || 302} Redirect\r\nLocation: ${location}\r\n` +
                 'Content-Length: 0\r\nConnection: close\r\n\r\n');
      return;
    }
    const status = (script.reject || {})[path];
    if (status !== undefined) {
      emit('rejected', { path, status });
      socket.end(`HTTP/1.1 ${status} Refused\r\nContent-Length: 0\r\nConnection: close\r\n\r\n`);
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => run(ws, req));
  });
  listen(server);
}

function stepsFor(conn) {
  if (Array.isArray(script.connections) && script.connections.length > 0) {
    return script.connections[Math.min(conn, script.connections.length - 1)];
  }
  return script.steps || [];
}

async function run(ws, req) {
  const conn = connections++;
  emit('connection', { conn, path: req.url, headers: req.headers, protocol: ws.protocol });
  const inbox = { message: [], pong: [], close: [] };
  const waiters = { message: [], pong: [], close: [] };
  const deliver = (kind, item) => {
    if (waiters[kind].length > 0) waiters[kind].shift()(item);
    else inbox[kind].push(item);
  };
  const next = (kind) =>
    inbox[kind].length > 0 ? Promise.resolve(inbox[kind].shift()) : new Promise((r) => waiters[kind].push(r));
  let echo = false;

  ws.on('message', (data, isBinary) => {
    emit('message', { conn, data: isBinary ? data.toString('hex') : data.toString(), binary: isBinary });
    if (echo) ws.send(data, { binary: isBinary });
    else deliver('message', { data, isBinary });
  });
  ws.on('ping', (data) => emit('ping', { conn, data: data.toString() }));
  ws.on('pong', (data) => {
    emit('pong', { conn, data: data.toString() });
    deliver('pong', { data, isBinary: false });
  });
  ws.on('close', (code, reason) => {
    emit('close', { conn, code, reason: reason.toString() });
    deliver('close', { data: Buffer.from(String(code)), isBinary: false });
  });
  ws.on('error', (err) => emit('error', { conn, message: err.message }));

  let last = '';
  const fill = (text) => String(text).split('${last}').join(last);
  for (const step of stepsFor(conn)) {
    // Each send waits until its bytes are written, so a following "drop" cannot discard them.
    if ('send' in step) await new Promise((done) => ws.send(fill(step.send), done));
    else if ('send_binary' in step) {
      await new Promise((done) => ws.send(Buffer.from(step.send_binary, 'hex'), { binary: true }, done));
    }
    else if ('ping' in step) ws.ping(fill(step.ping));
    else if ('sleep' in step) await sleep(step.sleep);
    else if ('log' in step) emit('step', { conn, name: step.log });
    else if ('await' in step) {
      const item = await next(step.await);
      last = item.isBinary ? item.data.toString('hex') : item.data.toString();
    } else if ('echo' in step) {
      echo = true;
      for (const item of inbox.message.splice(0)) ws.send(item.data, { binary: item.isBinary });
    } else if ('close' in step) {
      if (step.close === null) ws.close();  // a close frame without a code
      else ws.close(step.close, step.reason || '');
    }
    else if ('drop' in step) ws.terminate();
    else if ('raw' in step) await new Promise((done) => ws._socket.write(Buffer.from(step.raw, 'hex'), done));
    else if ('await_stdin' in step) await nextStdinLine(step.await_stdin);
    else emit('error', { conn, message: `unknown step ${JSON.stringify(step)}` });
  }
}
