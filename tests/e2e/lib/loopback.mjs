// A stand-in for the overlay hub on loopback: answers every request "pong", allowing the caller's origin, so a
// page's cross-origin fetch can be checked.
import { createServer } from 'node:http';

export async function startPongServer() {
  const server = createServer((req, res) => {
    res.writeHead(200, { 'Access-Control-Allow-Origin': req.headers.origin || '', 'Content-Type': 'text/plain' });
    res.end('pong');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { server, url: `http://127.0.0.1:${server.address().port}/ping` };
}
