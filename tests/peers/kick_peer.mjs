// Kick for the chat-feed tests: the public channel API and the Pusher socket (protocol 7) on one port.
//
// HTTP: GET /api/v2/channels/<slug> answers script.channels[slug]: {"status": 404}, {"status": 403} (the challenge
// page Kick's bot protection gives programs) or {"json": {...}} (logged as `request` {path, headers}); any other slug
// is 404.
// WebSocket (any path, logged in `connection`): sends pusher:connection_established, answers pusher:subscribe with
// pusher_internal:subscription_succeeded (event `subscribed` {conn, channel}) and pusher:ping with pusher:pong
// (event `ping` {conn}); every client message is also the event `message` {conn, data}.
// A socket whose path is not /app/<key> (key: script.key, default the key Kick's public clients use) is refused as
// Pusher refuses an unknown key: pusher:error {code 4001} and a close with 4001.
// --script: {"channels": {...}, "quiet": true, "key": "..."} (quiet: a half-open socket that sends nothing on its
// own: no greeting, no subscription answer, no pong)
// stdin commands (JSON), to every connection:
//   {"chat": {"chatroom": 7, "content": "hi", "username": "ann", "color": "#fff", "badges": ["vip"], "id": "m1"}}
//   {"event": "App\\Events\\SubscriptionEvent", "channel": "channel.5", "data": value}  (a string stays a string)
//   {"pusher_ping": true}   the server's own pusher:ping
//   {"pusher_error": {"code": 4201, "message": "..."}}   a pusher:error (code may be null)
//   and the common {"send": text} {"ws_ping": text} {"close": code} {"drop": true}
import { createServer, emit, listen, parseCommandLine } from './peer_common.mjs';
import { acceptSockets, commonCommand, sendAll, startCommands } from './feed_peer_common.mjs';

const opts = parseCommandLine();
const script = opts.script;
const sockets = new Set();

const server = createServer(opts, (req, res) => {
  const url = new URL(req.url, 'http://peer');
  emit('request', { path: url.pathname, headers: req.headers });
  const m = /^\/api\/v2\/channels\/([^/]+)$/.exec(url.pathname);
  const answer = m ? (script.channels || {})[decodeURIComponent(m[1])] : undefined;
  if (answer && answer.status === 403) {
    // What Kick's bot protection (Cloudflare) answers a program: a challenge page meant for a browser.
    res.writeHead(403, { 'Content-Type': 'text/html; charset=UTF-8', 'cf-mitigated': 'challenge', Server: 'cloudflare' });
    res.end('<!DOCTYPE html><html lang="en-US"><head><title>Just a moment...</title></head><body>'
            + '<noscript>Enable JavaScript and cookies to continue</noscript></body></html>');
    return;
  }
  if (!answer || answer.status) {
    res.writeHead(answer ? answer.status : 404, { 'Content-Type': 'text/html' });
    res.end('<html>nope</html>');
    return;
  }
  res.writeHead(200, { 'Content-Type': 'application/json' });
  res.end(answer.raw !== undefined ? answer.raw : JSON.stringify(answer.json));
});

const appKey = script.key ?? '32cbd69e4b950bf97679';

acceptSockets(server, (ws, conn, req) => {
  const key = /^\/app\/([^?]*)/.exec(req.url);
  if (!key || key[1] !== appKey) {
    const given = key ? key[1] : '';
    ws.send(JSON.stringify({ event: 'pusher:error',
                             data: { code: 4001, message: `App key ${given} not in this cluster. Did you forget to specify the cluster?` } }),
            () => ws.close(4001, ''));
    return;
  }
  sockets.add(ws);
  ws.on('close', () => sockets.delete(ws));
  if (!script.quiet)
    ws.send(JSON.stringify({ event: 'pusher:connection_established',
                             data: JSON.stringify({ socket_id: `${conn}.1`, activity_timeout: 120 }) }));
  ws.on('message', (data) => {
    const text = data.toString();
    emit('message', { conn, data: text });
    let msg;
    try { msg = JSON.parse(text); } catch { return; }
    if (msg.event === 'pusher:subscribe') {
      emit('subscribed', { conn, channel: msg.data.channel, auth: msg.data.auth });
      if (!script.quiet)
        ws.send(JSON.stringify({ event: 'pusher_internal:subscription_succeeded', data: '{}', channel: msg.data.channel }));
    } else if (msg.event === 'pusher:ping') {
      emit('ping', { conn });
      if (!script.quiet) ws.send(JSON.stringify({ event: 'pusher:pong', data: {} }));
    }
  });
});

startCommands(opts, async (command) => {
  const all = [...sockets];
  if ('chat' in command) {
    const c = command.chat;
    const data = { id: c.id || '', chatroom_id: c.chatroom || 0, content: c.content, type: 'message',
                   sender: { id: 1, username: c.username, slug: (c.username || '').toLowerCase(),
                             identity: { color: c.color || '', badges: (c.badges || []).map((type) => ({ type, text: type })) } } };
    await sendAll(all, JSON.stringify({ event: 'App\\Events\\ChatMessageEvent', data: JSON.stringify(data),
                                        channel: `chatrooms.${c.chatroom || 0}.v2` }));
  } else if ('event' in command) {
    await sendAll(all, JSON.stringify({ event: command.event, data: command.data, channel: command.channel || '' }));
  } else if ('pusher_error' in command) {
    await sendAll(all, JSON.stringify({ event: 'pusher:error', data: command.pusher_error }));
  } else if ('pusher_ping' in command) {
    await sendAll(all, JSON.stringify({ event: 'pusher:ping', data: {} }));
  } else if (!(await commonCommand(all, command))) throw new Error(`unknown command ${JSON.stringify(command)}`);
});
listen(server);
