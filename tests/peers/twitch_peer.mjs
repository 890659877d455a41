// A stateful Twitch fake on one loopback port: the OAuth device flow and token service, the Helix calls glowcast
// makes, and the EventSub WebSocket (/ws). Point every Twitch endpoint at its origin (http:// and ws://).
//
// --script is an object (every member optional):
//   user:            {id, login, display_name}                      the signed-in account (default 141981764 / streamer)
//   client_id:       the application the scripted tokens were issued to ("cid")
//   access_tokens:   ["tok", ...]      tokens that validate from the start
//   refresh_tokens:  ["ref", ...]      refresh tokens that are accepted, each once
// Every token belongs to one application, as on Twitch: validate answers it, Helix refuses the token with another
// Client-Id (401), a refresh token is spent only with its own client_id (400), and a refresh or device sign-in issues
// the new pair to the client_id of that request.
//   device:          {interval, polls: ["pending" | "slow_down" | "denied" | "expired" | "approve" | "garbage" |
//                    "invalid"]}  ("invalid": the code's time is up, answered as Twitch does: "invalid device code")
//                    answers to the device-code polls in order; once they are used up every poll is pending until
//                    the test writes "approve" or "deny" to stdin
//   users:           [{id, login, display_name, profile_image_url, game_name}]   known to /helix/users and /channels
//   channel:         {title, game_id, game_name, delay}              the broadcaster's channel
//   live:            {started_at, viewer_count} or null               the broadcaster's stream (null: offline)
//   refuse_subscriptions: ["channel.cheer", ...]                     answered 400 with a message
//   subscription_failures: {"channel.cheer": [503, 429], ...}       each request for that type takes the next status
//                    first (429 comes with Ratelimit-Limit/-Remaining and Ratelimit-Reset, as Helix sends it); once
//                    they are used up the subscription is created
//   ratelimit_reset: the epoch second every 429's Ratelimit-Reset names (default: the current second, a bucket that
//                    is already refilling)
//   moderation_429:  the next n moderation requests (bans, chat deletes) are answered 429 as above
//   scopes:          the scopes every token was granted (default: all glowcast asks for); validate answers them and
//                    a subscription whose type needs a scope the token lacks is answered 403, as Twitch does
//   keepalive_seconds: welcome's keepalive_timeout_seconds (10); keepalive_every_ms: send keepalives (0: never)
//   clip_id:         id of created clips ("Clip1"; null: an answer without data)
//   clip_ready_after: Get Clips (/helix/clips?id=) shows a created clip from this poll on (1; null: never, a clip
//                    Twitch failed to make); before that it answers an empty data list, as Twitch does
//   marker_position: position_seconds of created markers (42)
//   marker_status:   HTTP status of marker requests (200); any other is answered with an error body
//   clock_file:      a test clock ("<unix ms> <monotonic ms>", as GLOWCAST_TEST_CLOCK); with token_seconds, every
//                    access token (the scripted ones too) lasts that many seconds of its unix time, as Twitch's
//                    expire after about four hours: validate answers the rest as expires_in, then 401
//   token_seconds:   lifetime of access tokens on that clock (without clock_file tokens never expire by themselves)
// Every HTTP request is an event: request (method, path, query, headers, body).
// EventSub: a connection gets a welcome at once (session id "session-N"); events: connection, ws_message, ws_close.
// A session_reconnect hands the session over as Twitch does: its reconnect address is accepted only while the old
// connection is open, the new connection's welcome carries the same session id (the subscriptions stay with it, so
// subscribing a type again is refused with 409), and the old connection is closed right after that welcome.
// Commands on stdin, one JSON object per line (other lines are the words "approve" / "deny" / "expire-tokens"):
//   {"notify": {"type": "channel.follow", "event": {...}, "id": "message id"}}   to the newest connection, or with
//            "conn": n to connection n
//   {"keepalive": true} {"reconnect": true} {"revoke": {"type": t, "status": s}} {"close": code} {"drop": true}
//   {"reconnect": {"hold_welcome": true}}  the new connection's welcome waits for {"welcome": true}
//   {"raw": text}  {"live": {...} or null}  {"expire": true} (no access token validates any more)
//   {"outage": n}  the next n requests to the token host (/oauth2/...) are answered 503, as in an outage
//   {"moderation_429": n}  the next n moderation requests are answered 429 with Ratelimit-Reset
//   {"stall": true} the newest connection goes silent without a close frame (half-open): nothing more is sent on it
//            and what it sends is not read; it is cut once a newer connection exists
//   {"burst": {"count": n, "per_tick": k, "tick_ms": t}}  n follow notifications, k every t ms on the clock (0: all at once),
//            each follower named after the wall-clock time it was sent, in microseconds since 1970
// Each command is acknowledged with the event `done` (command).
import { readFileSync } from 'node:fs';
import http from 'node:http';
import readline from 'node:readline';
import { randomUUID } from 'node:crypto';
import { WebSocketServer } from 'ws';
import { boundLifetime, emit, fatal, parseCommandLine } from './peer_common.mjs';

const opts = parseCommandLine();
boundLifetime(opts.maxSeconds);
process.on('uncaughtException', (err) => fatal(err.stack || String(err)));
const script = opts.script;

const user = script.user || { id: '141981764', login: 'streamer', display_name: 'Streamer' };
const scriptClient = script.client_id ?? 'cid';
const validAccess = new Set(script.access_tokens || []);
const validRefresh = new Set(script.refresh_tokens || []);
const issuedTo = new Map([...validAccess, ...validRefresh].map((t) => [t, scriptClient]));  // token -> client id
const device = { interval: 5, polls: [], ...(script.device || {}) };
const knownUsers = script.users || [];
const channel = { title: 'Just chatting', game_id: '509658', game_name: 'Just Chatting', delay: 0, ...(script.channel || {}) };
let live = script.live === undefined ? null : script.live;
const refused = new Set(script.refuse_subscriptions || []);
const subscriptionFailures = new Map(Object.entries(script.subscription_failures || {}).map(([t, l]) => [t, [...l]]));
const grantedScopes = script.scopes || ['moderator:read:followers', 'channel:read:subscriptions', 'bits:read', 'chat:read',
  'chat:edit', 'channel:read:redemptions', 'channel:manage:broadcast', 'clips:edit', 'moderator:manage:banned_users',
  'moderator:manage:chat_messages', 'moderator:manage:chat_settings'];
// The scope each subscription type needs, from Twitch's EventSub subscription types reference.
const neededScope = {
  'channel.follow': 'moderator:read:followers', 'channel.subscribe': 'channel:read:subscriptions',
  'channel.subscription.gift': 'channel:read:subscriptions', 'channel.subscription.message': 'channel:read:subscriptions',
  'channel.cheer': 'bits:read', 'channel.channel_points_custom_reward_redemption.add': 'channel:read:redemptions',
};
let issued = 0;
let deviceDecision = null;  // 'approve' | 'deny' once the test has said so
let pendingDeviceCode = null;
let connections = 0;
let newest = null;
const byConn = new Map();  // connection number -> ws
const subscribed = new Set();  // "<session id> <type>"
let handover = null;  // {from: {ws, id}, hold, pending: {ws, id} once connected}
let outage = 0;  // token-host requests still to answer 503
const stalled = new Set();  // ws of half-open connections
const expiresAt = new Map();  // access token -> unix ms it stops validating
function clockNow() {
  if (!script.clock_file) return Date.now();
  try { return Number(readFileSync(script.clock_file, 'utf8').trim().split(/\s+/)[0]); } catch { return Date.now(); }
}
function lifetime(token) {
  if (script.clock_file && script.token_seconds) expiresAt.set(token, clockNow() + script.token_seconds * 1000);
}
for (const t of validAccess) lifetime(t);
function tokenValid(token) {
  if (!validAccess.has(token)) return false;
  const until = expiresAt.get(token);
  return until === undefined || clockNow() < until;
}

function newPair(client) {
  issued++;
  const pair = { access_token: `access-${issued}`, refresh_token: `refresh-${issued}` };
  validAccess.add(pair.access_token);
  validRefresh.add(pair.refresh_token);
  lifetime(pair.access_token);
  issuedTo.set(pair.access_token, client);
  issuedTo.set(pair.refresh_token, client);
  return pair;
}

const ratelimitReset = () => script.ratelimit_reset ?? Math.floor(Date.now() / 1000);
let moderation429 = script.moderation_429 || 0;
const madeClips = new Set();
const clipPolls = new Map();  // clip id -> Get Clips polls so far
function tooMany(res) {
  return send(res, 429, { error: 'Too Many Requests', status: 429, message: 'Too Many Requests' },
              { 'Ratelimit-Limit': '800', 'Ratelimit-Remaining': '0', 'Ratelimit-Reset': String(ratelimitReset()) });
}

function send(res, status, body, headers = {}) {
  res.writeHead(status, { 'Content-Type': 'application/json', ...headers });
  res.end(body === undefined ? '' : typeof body === 'string' ? body : JSON.stringify(body));
}

const oauthError = (res, status, message) => send(res, status, { status, message });

function bearer(req) {
  const auth = req.headers.authorization || '';
  return auth.startsWith('Bearer ') ? auth.slice(7) : null;
}

function handleOAuth(req, res, url, form) {
  if (outage > 0) {
    outage--;
    return oauthError(res, 503, 'Service Unavailable');
  }
  if (url.pathname === '/oauth2/validate') {
    const auth = req.headers.authorization || '';
    const token = auth.startsWith('OAuth ') ? auth.slice(6) : '';
    if (!tokenValid(token)) return oauthError(res, 401, 'invalid access token');
    const until = expiresAt.get(token);
    return send(res, 200, { client_id: issuedTo.get(token), login: user.login, scopes: grantedScopes, user_id: user.id,
                            expires_in: until === undefined ? 5000 : Math.max(0, Math.floor((until - clockNow()) / 1000)) });
  }
  if (url.pathname === '/oauth2/device' && req.method === 'POST') {
    pendingDeviceCode = `device-${randomUUID()}`;
    return send(res, 200, { device_code: pendingDeviceCode, expires_in: 1800, interval: device.interval,
                            user_code: 'ABCD-EFGH', verification_uri: `http://127.0.0.1:${port()}/activate?x=1` });
  }
  if (url.pathname === '/oauth2/token' && req.method === 'POST') {
    const grant = form.get('grant_type');
    if (grant === 'refresh_token') {
      const r = form.get('refresh_token');
      if (!validRefresh.has(r)) return oauthError(res, 400, 'Invalid refresh token');
      if (issuedTo.get(r) !== form.get('client_id')) return oauthError(res, 400, 'Invalid client');
      validRefresh.delete(r);
      return send(res, 200, { ...newPair(form.get('client_id')), expires_in: script.token_seconds ?? 14000, scope: [],
                              token_type: 'bearer' });
    }
    if (grant === 'urn:ietf:params:oauth:grant-type:device_code') {
      if (form.get('device_code') !== pendingDeviceCode) return oauthError(res, 400, 'invalid device code');
      const next = device.polls.length > 0 ? device.polls.shift() : deviceDecision || 'pending';
      if (next === 'pending') return oauthError(res, 400, 'authorization_pending');
      if (next === 'slow_down') return oauthError(res, 400, 'slow_down');
      if (next === 'denied' || next === 'deny') return oauthError(res, 400, 'access_denied');
      if (next === 'expired') return oauthError(res, 400, 'expired_token');
      if (next === 'invalid') return oauthError(res, 400, 'invalid device code');
      if (next === 'garbage') return send(res, 200, '{"access_token": 7}');
      pendingDeviceCode = null;
      return send(res, 200, { ...newPair(form.get('client_id')), expires_in: 14000, scope: [], token_type: 'bearer' });
    }
    return oauthError(res, 400, 'unsupported grant type');
  }
  return oauthError(res, 404, 'not found');
}

function handleHelix(req, res, url, body) {
  const token = bearer(req);
  if (!req.headers['client-id'] || !tokenValid(token)) return oauthError(res, 401, 'Invalid OAuth token');
  if (req.headers['client-id'] !== issuedTo.get(token)) return oauthError(res, 401, 'Client ID and OAuth token do not match');
  const path = url.pathname.slice('/helix/'.length);
  const q = url.searchParams;
  if (path === 'eventsub/subscriptions' && req.method === 'POST') {
    let sub;
    try { sub = JSON.parse(body); } catch { return oauthError(res, 400, 'bad body'); }
    if (refused.has(sub.type)) return oauthError(res, 400, `refused ${sub.type}`);
    const failures = subscriptionFailures.get(sub.type);
    if (failures && failures.length > 0) {
      const status = failures.shift();
      if (status === 429) return tooMany(res);
      return send(res, status, { error: 'Service Unavailable', status, message: '' });
    }
    if (neededScope[sub.type] && !grantedScopes.includes(neededScope[sub.type])) {
      return send(res, 403, { error: 'Forbidden', status: 403, message: 'subscription missing proper authorization' });
    }
    const session = sub.transport && sub.transport.session_id;
    if (!open.has(session)) return oauthError(res, 400, 'websocket transport session does not exist');
    if (subscribed.has(`${session} ${sub.type}`)) return oauthError(res, 409, 'subscription already exists');
    subscribed.add(`${session} ${sub.type}`);
    return send(res, 202, { data: [{ id: randomUUID(), status: 'enabled', type: sub.type, version: sub.version,
                                     condition: sub.condition, transport: sub.transport }], total: 1 });
  }
  if (path === 'streams' && req.method === 'GET') {
    return send(res, 200, { data: live && q.get('user_id') === user.id ? [{ user_id: user.id, type: 'live', ...live }] : [] });
  }
  if (path === 'channels' && req.method === 'GET') {
    const id = q.get('broadcaster_id');
    if (id === user.id) return send(res, 200, { data: [{ broadcaster_id: id, ...channel }] });
    const other = knownUsers.find((u) => u.id === id);
    return send(res, 200, { data: other ? [{ broadcaster_id: id, game_name: other.game_name || '' }] : [] });
  }
  if (path === 'users' && req.method === 'GET') {
    const login = (q.get('login') || '').toLowerCase();
    const found = [user, ...knownUsers].find((u) => u.login === login);
    return send(res, 200, { data: found ? [found] : [] });
  }
  if (path === 'search/categories' && req.method === 'GET') {
    return send(res, 200, { data: [{ id: '509658', name: `${q.get('query')} result`, box_art_url: 'https://x/y.jpg' }] });
  }
  if (path === 'clips' && req.method === 'GET') {
    const id = q.get('id');
    const readyAfter = script.clip_ready_after === undefined ? 1 : script.clip_ready_after;
    clipPolls.set(id, (clipPolls.get(id) || 0) + 1);
    const shown = readyAfter !== null && madeClips.has(id) && clipPolls.get(id) >= readyAfter;
    return send(res, 200, { data: shown ? [{ id, url: `https://clips.twitch.tv/${id}`, broadcaster_id: user.id }] : [],
                            pagination: {} });
  }
  if (path === 'clips' && req.method === 'POST') {
    const id = script.clip_id === undefined ? 'Clip1' : script.clip_id;
    if (id !== null) madeClips.add(id);
    return send(res, 202, id === null ? { data: [] } : { data: [{ id, edit_url: 'https://x' }] });
  }
  if (path === 'streams/markers' && req.method === 'POST') {
    if ((script.marker_status ?? 200) !== 200) return oauthError(res, script.marker_status, 'marker refused');
    return send(res, 200, { data: [{ id: 'm1', position_seconds: script.marker_position ?? 42 }] });
  }
  if (['channels', 'chat/settings'].includes(path) && req.method === 'PATCH') return send(res, 204);
  if (path.startsWith('moderation/') && moderation429 > 0) {
    moderation429--;
    return tooMany(res);
  }
  if (path === 'moderation/chat' && req.method === 'DELETE') return send(res, 204);
  if (path === 'moderation/bans' && req.method === 'POST') return send(res, 200, { data: [{}] });
  return oauthError(res, 404, 'not found');
}

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const url = new URL(req.url, 'http://peer');
    const body = Buffer.concat(chunks).toString();
    emit('request', { method: req.method, path: url.pathname, query: url.search.replace(/^\?/, ''), headers: req.headers,
                      body });
    const form = new URLSearchParams(req.headers['content-type'] === 'application/x-www-form-urlencoded' ? body : '');
    if (url.pathname.startsWith('/oauth2/')) return handleOAuth(req, res, url, form);
    if (url.pathname.startsWith('/helix/')) return handleHelix(req, res, url, body);
    if (url.pathname === '/activate') return send(res, 200, '"activate"');
    return oauthError(res, 404, 'not found');
  });
});

const port = () => server.address().port;
const open = new Map();  // session id -> ws
const wss = new WebSocketServer({ noServer: true });

function metadata(type, extra = {}) {
  return { message_id: randomUUID(), message_type: type, message_timestamp: new Date().toISOString(), ...extra };
}

server.on('upgrade', (req, socket, head) => {
  socket.on('error', () => {});
  const url = new URL(req.url, 'http://peer');
  if (url.pathname !== '/ws') {
    socket.end('HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
    return;
  }
  const reconnecting = url.searchParams.has('reconnect');
  if (reconnecting && (!handover || handover.pending || handover.from.ws.readyState !== 1)) {
    emit('reconnect_refused', { path: req.url });
    socket.end('HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
    return;
  }
  wss.handleUpgrade(req, socket, head, (ws) => {
    const conn = connections++;
    const id = reconnecting ? handover.from.id : `session-${conn}`;
    if (!reconnecting) {
      open.set(id, ws);
      newest = { ws, id };
    }
    byConn.set(conn, ws);
    emit('connection', { conn, path: req.url, session: id });
    ws.on('message', (data) => emit('ws_message', { conn, data: data.toString() }));
    ws.on('close', (code) => {
      byConn.delete(conn);
      if (open.get(id) === ws) {
        open.delete(id);
        for (const key of [...subscribed]) if (key.startsWith(`${id} `)) subscribed.delete(key);
      }
      emit('ws_close', { conn, code });
    });
    ws.on('error', () => {});
    // A half-open connection is cut for good once its client has given up on it and come back.
    for (const old of [...stalled]) if (old !== ws) { stalled.delete(old); old.terminate(); }
    if (reconnecting) {
      handover.pending = { ws, id, conn };
      if (!handover.hold) welcomeHandover();
    } else {
      welcome(ws, id);
    }
    if (script.keepalive_every_ms) {
      const timer = setInterval(() => sendTo(ws, { metadata: metadata('session_keepalive'), payload: {} }),
                                script.keepalive_every_ms);
      ws.on('close', () => clearInterval(timer));
    }
  });
});

function welcome(ws, id) {
  ws.send(JSON.stringify({ metadata: metadata('session_welcome'), payload: { session: {
    id, status: 'connected', connected_at: new Date().toISOString(),
    keepalive_timeout_seconds: script.keepalive_seconds ?? 10, reconnect_url: null } } }));
}

// The new connection takes the session (and its subscriptions) over; the old one is closed after the welcome.
function welcomeHandover() {
  const { from, pending } = handover;
  handover = null;
  open.set(pending.id, pending.ws);
  newest = { ws: pending.ws, id: pending.id };
  welcome(pending.ws, pending.id);
  if (from.ws.readyState === 1) from.ws.close(1000, '');
}

function sendTo(ws, message) {
  return new Promise((done) => {
    if (!ws || ws.readyState !== 1 || stalled.has(ws)) return done(false);
    ws.send(typeof message === 'string' ? message : JSON.stringify(message), () => done(true));
  });
}

const sendNewest = (message) => sendTo(newest && newest.ws, message);

async function command(c) {
  if (c.notify) {
    const { type, event, id, version } = c.notify;
    const target = c.conn === undefined ? newest && newest.ws : byConn.get(c.conn);
    // Twitch sends a session only the types subscribed on it.
    if (c.conn === undefined && newest && !subscribed.has(`${newest.id} ${type}`)) {
      emit('not_subscribed', { type });
      emit('done', { command: 'notify' });
      return;
    }
    await sendTo(target, { metadata: metadata('notification', { message_id: id || randomUUID(), subscription_type: type,
                                                            subscription_version: version || '1' }),
                       payload: { subscription: { id: randomUUID(), type, status: 'enabled' }, event } });
  } else if (c.keepalive) {
    await sendNewest({ metadata: metadata('session_keepalive'), payload: {} });
  } else if (c.reconnect) {
    handover = { from: newest, hold: Boolean(c.reconnect.hold_welcome), pending: null };
    await sendNewest({ metadata: metadata('session_reconnect'), payload: { session: {
      id: newest.id, status: 'reconnecting', reconnect_url: `ws://127.0.0.1:${port()}/ws?reconnect=1` } } });
  } else if (c.revoke) {
    if (newest) subscribed.delete(`${newest.id} ${c.revoke.type}`);  // a revoked subscription is gone
    await sendNewest({ metadata: metadata('revocation', { subscription_type: c.revoke.type }),
                       payload: { subscription: { id: randomUUID(), type: c.revoke.type, status: c.revoke.status } } });
  } else if (c.raw !== undefined) {
    await sendNewest(c.raw);
  } else if (c.close !== undefined) {
    if (newest) newest.ws.close(c.close, '');
  } else if (c.drop) {
    if (newest) newest.ws.terminate();
  } else if ('live' in c) {
    live = c.live;
  } else if (c.burst) {
    const { count, per_tick: perTick = count, tick_ms: tickMs = 0 } = c.burst;
    // Ticks are kept on the clock (timers fire late, so each waits only until its own due time).
    const started = performance.now();
    for (let sent = 0, tick = 0; sent < count; tick++) {
      for (let i = 0; i < perTick && sent < count; i++, sent++) {
        const us = Math.round((performance.timeOrigin + performance.now()) * 1000);
        newest.ws.send(JSON.stringify({ metadata: metadata('notification', { subscription_type: 'channel.follow',
                                                                               subscription_version: '2' }),
                                        payload: { event: { user_name: String(us), id: `b${sent}` } } }));
      }
      await new Promise((r) => setTimeout(r, Math.max(0, started + (tick + 1) * tickMs - performance.now())));
    }
  } else if (c.expire) {
    validAccess.clear();
  } else if (c.outage !== undefined) {
    outage = c.outage;
  } else if (c.moderation_429 !== undefined) {
    moderation429 = c.moderation_429;
  } else if (c.stall) {
    if (newest) {
      stalled.add(newest.ws);
      newest.ws._socket.pause();  // nothing read: not even a ping is answered
    }
  } else if (c.welcome) {
    if (handover && handover.pending) welcomeHandover();
  }
  emit('done', { command: Object.keys(c)[0] });
}

const rl = readline.createInterface({ input: process.stdin });
let chain = Promise.resolve();
rl.on('line', (line) => {
  if (line === 'approve' || line === 'deny') { deviceDecision = line; emit('done', { command: line }); return; }
  let c;
  try { c = JSON.parse(line); } catch { emit('error', { message: `bad command ${line}` }); return; }
  chain = chain.then(() => command(c));
});
rl.on('close', () => process.exit(0));

server.listen(0, '127.0.0.1', () => emit('listening', { port: port() }));
