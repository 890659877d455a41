// Scriptable HTTP server for REST fakes in loopback tests (plain, or TLS with --tls-cert/--tls-key).
//
// --script is an object:
//   routes: [{"method": "GET", "path": "/x", "responses": [answer, ...]}]  method may be omitted (any); the answers
//           are used in order and the last one repeats; a route with "answer" instead of "responses" always gives it
//   default: the answer when no route matches (404 with an empty body unless given)
// An answer: {"status": 200, "headers": {...}, "body": text, "json": value, "delay_ms": n, "redirect": location,
//             "hold": true (never answer), "close": true (drop the connection unanswered),
//             "raw": text (written as it is, then the connection ends), "await_stdin": word (wait first),
//             "file": path (the file's bytes as the body)}
// "${port}" in a body, redirect or raw text stands for the peer's port.
// Events on stdout: request (method, path, query, headers, body, route index), after the body has arrived.
import { readFileSync } from 'node:fs';

import { createServer, emit, listen, nextStdinLine, parseCommandLine, sleep, start } from './peer_common.mjs';

const opts = parseCommandLine();
start(opts);
const script = opts.script;
const routes = script.routes || [];
const served = routes.map(() => 0);

function pick(method, path) {
  for (let i = 0; i < routes.length; i++) {
    const r = routes[i];
    if (r.path !== path || (r.method && r.method !== method)) continue;
    if (r.answer) return { index: i, answer: r.answer };
    const list = r.responses || [{ status: 200 }];
    const answer = list[Math.min(served[i], list.length - 1)];
    served[i]++;
    return { index: i, answer };
  }
  return { index: -1, answer: script.default || { status: 404 } };
}

const server = createServer(opts, (req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', async () => {
    const url = new URL(req.url, 'http://peer');
    const body = Buffer.concat(chunks).toString();
    const { index, answer } = pick(req.method, url.pathname);
    emit('request', { method: req.method, path: url.pathname, query: url.search.replace(/^\?/, ''), headers: req.headers,
                      body, route: index });
    const fill = (text) => String(text).split('${port}').join(String(server.address().port));
    if (answer.await_stdin) await nextStdinLine(answer.await_stdin);
    if (answer.delay_ms) await sleep(answer.delay_ms);
    if (answer.hold) return;
    if (answer.close) {
      req.socket.destroy();
      return;
    }
    if (answer.raw !== undefined) {
      req.socket.end(fill(answer.raw));
      return;
    }
    const headers = { ...(answer.headers || {}) };
    let payload = answer.body !== undefined ? fill(answer.body) : '';
    if (answer.file !== undefined) payload = readFileSync(answer.file);
    if (answer.json !== undefined) {
      payload = JSON.stringify(answer.json);
      headers['Content-Type'] = headers['Content-Type'] || 'application/json';
    }
    if (answer.redirect !== undefined) headers.Location = fill(answer.redirect);
    res.writeHead(answer.status || (answer.redirect !== undefined ? 302 : 200), headers);
    res.end(payload);
  });
});
server.on('clientError', (err, socket) => socket.destroy());
listen(server);
