// The tournament service the dashboard's tournament cards call from the page: JSON over HTTP, open to any origin.
//
// --script is the service's state:
//   windows:   [{eventId, windowId, name, roundType, region, beginTime, endTime, live, threshold, ended}]
//              (an ended window is left out of /cutoffs)
//              threshold {type: "rank", rank, cutoffPoints (number or null), cutoffNote} or {type: "value", points}
//   scores:    {"<eventId>/<windowId>/<ign in lower case>": {points, rank, games}}
//   standings: {"<eventId>/<windowId>": [{rank, name, points}]}
// Routes (GET): /cutoffs?region=  -> {windows: [{eventId, windowId, name, roundType, beginTime, live, threshold}]}
//               /myscore?ign=&eventId=&windowId= -> {found: true, points, rank, games} | {found: false, note}
//               /tournaments?region=&history=1   -> {windows: [{eventId, windowId, name, roundType, region, beginTime,
//                                                   endTime, live}]}
//               /standings?eventId=&windowId=&region=&limit= -> {entries: [...]} (the first `limit`)
// A region of "ALL" (or none) lists every window.
// stdin commands (JSON, each answered by a "done" event):
//   {"set": {windows?, scores?, standings?}}      replaces those parts of the state
//   {"score": {key, points, rank, games}}           one player's score
//   {"threshold": {eventId, windowId, threshold}}   one window's threshold
//   {"hold": "/cutoffs"}                            that route never answers until released
//   {"fail": "/myscore", "status": 503, "error": "leaderboard down"}   that route fails (error omitted: no body)
//   {"release": "/cutoffs"}                         the route answers normally again
// Events: request (path, query) for every request.
import { URL } from 'node:url';

import { startCommands } from './feed_peer_common.mjs';
import { createServer, emit, listen, parseCommandLine } from './peer_common.mjs';

const opts = parseCommandLine();
const state = { windows: [], scores: {}, standings: {}, ...opts.script };
const broken = new Map();  // path -> {hold} | {status, error}

const inRegion = (w, region) => !region || region === 'ALL' || w.region === region;
const key = (...parts) => parts.map((p) => String(p ?? '')).join('/');

function answer(path, q) {
  switch (path) {
    case '/cutoffs':
      return { windows: state.windows.filter((w) => !w.ended)
        .filter((w) => inRegion(w, q.get('region')))
        .map(({ eventId, windowId, name, roundType, beginTime, live, threshold }) =>
          ({ eventId, windowId, name, roundType, beginTime, live, threshold })) };
    case '/myscore': {
      const s = state.scores[key(q.get('eventId'), q.get('windowId'), String(q.get('ign') || '').toLowerCase())];
      return s ? { found: true, ...s } : { found: false, note: 'not ranked on this window yet' };
    }
    case '/tournaments':
      return { windows: state.windows.filter((w) => inRegion(w, q.get('region')))
        .map(({ eventId, windowId, name, roundType, region, beginTime, endTime, live }) =>
          ({ eventId, windowId, name, roundType, region, beginTime, endTime, live })) };
    case '/standings': {
      const limit = Number(q.get('limit')) || 10;
      return { entries: (state.standings[key(q.get('eventId'), q.get('windowId'))] || []).slice(0, limit) };
    }
    default:
      return null;
  }
}

const server = createServer(opts, (req, res) => {
  const url = new URL(req.url, 'http://peer');
  emit('request', { method: req.method, path: url.pathname, query: url.search.replace(/^\?/, '') });
  const headers = { 'Access-Control-Allow-Origin': '*', 'Cache-Control': 'no-store' };
  if (req.method === 'OPTIONS') {
    res.writeHead(204, { ...headers, 'Access-Control-Allow-Methods': 'GET', 'Access-Control-Allow-Headers': '*' }).end();
    return;
  }
  const fault = broken.get(url.pathname);
  if (fault && fault.hold) return;
  if (fault) {
    res.writeHead(fault.status, { ...headers, 'Content-Type': 'application/json' });
    res.end(fault.error === undefined ? '' : JSON.stringify({ error: fault.error }));
    return;
  }
  const body = req.method === 'GET' ? answer(url.pathname, url.searchParams) : null;
  if (!body) {
    res.writeHead(404, { ...headers, 'Content-Type': 'application/json' }).end(JSON.stringify({ error: 'no such route' }));
    return;
  }
  res.writeHead(200, { ...headers, 'Content-Type': 'application/json' }).end(JSON.stringify(body));
});
server.on('clientError', (err, socket) => socket.destroy());

startCommands(opts, (c) => {
  if (c.set) Object.assign(state, c.set);
  else if (c.score) {
    const { key: k, ...score } = c.score;
    state.scores[k] = score;
  } else if (c.threshold) {
    const w = state.windows.find((x) => x.eventId === c.threshold.eventId && x.windowId === c.threshold.windowId);
    if (!w) throw new Error(`no window ${c.threshold.eventId}/${c.threshold.windowId}`);
    w.threshold = c.threshold.threshold;
  } else if (c.hold) broken.set(c.hold, { hold: true });
  else if (c.fail) broken.set(c.fail, { status: c.status || 500, error: c.error });
  else if (c.release) broken.delete(c.release);
  else throw new Error(`unknown command ${JSON.stringify(c)}`);
});
listen(server);
