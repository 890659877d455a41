// A minimal single-threaded SSE hub doing the same job as glowcast's hub, as the yardstick of the load driver:
// GET /events holds a server-sent-event stream, POST /fire sends its body to every stream, GET /hub-status counts.
import http from 'node:http';

const clients = new Set();
const server = http.createServer((req, res) => {
  if (req.method === 'GET' && req.url.startsWith('/events')) {
    res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache', Connection: 'keep-alive' });
    res.write(': connected\n\n');
    clients.add(res);
    req.on('close', () => clients.delete(res));
    return;
  }
  if (req.method === 'GET' && req.url === '/hub-status') {
    res.writeHead(200, { 'Content-Type': 'application/json', Connection: 'close' });
    res.end(JSON.stringify({ ok: true, clients: clients.size }));
    return;
  }
  if (req.method === 'POST' && req.url === '/fire') {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => { body += chunk; });
    req.on('end', () => {
      const line = 'data: ' + body.trim().replace(/[\r\n]/g, ' ') + '\n\n';
      for (const c of clients) c.write(line);
      res.writeHead(204, { Connection: 'close' });
      res.end();
    });
    return;
  }
  res.writeHead(404, { Connection: 'close' });
  res.end();
});
server.listen(0, '127.0.0.1', () => console.log('port ' + server.address().port));
