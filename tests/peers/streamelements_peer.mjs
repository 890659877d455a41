// StreamElements' REST API for the alert import, under /kappa/v2: the channel of the account token
// (GET /channels/me), its overlay list (GET /overlays/<channel>) and each overlay (GET /overlays/<channel>/<id>).
// Every API request must carry "Authorization: Bearer <token>", else 401 as the API answers. Media the overlays
// name are served from the same port and are expected without any Authorization header.
//
// --script: {"token": "<jwt>", "channel": {"_id": ..., ...}, "overlays": [{"_id", "name", "type", "widgets"}],
//            "answers": {"/kappa/v2/<path>": answer}, "media": {"/path": media}}
// The list answers {"docs": [the overlays without their widgets], "total": n}; an overlay answers the whole
// overlay. `answers` replaces what a path would answer (answers and media as in import_peer_common.mjs).
// Events on stdout: request (method, path, query, headers) for every request; the API's before it is answered.
import { createServer, emit, listen, parseCommandLine, start } from './peer_common.mjs';
import { filler, sendAnswer, serveMedia } from './import_peer_common.mjs';

const opts = parseCommandLine();
start(opts);
const script = opts.script;
const overlays = script.overlays || [];
const channel = script.channel || { _id: '5f1e0c0ffee0000000000001', username: 'streamer', provider: 'twitch' };
const api = '/kappa/v2';

function apiAnswer(path) {
  if (script.answers && script.answers[path]) return script.answers[path];
  const rest = path.slice(api.length).split('/').filter((p) => p !== '').map(decodeURIComponent);
  if (rest.length === 2 && rest[0] === 'channels' && rest[1] === 'me') return { json: channel };
  if (rest[0] === 'overlays' && rest[1] === channel._id) {
    if (rest.length === 2) {
      return { json: { docs: overlays.map(({ widgets, ...summary }) => summary), total: overlays.length } };
    }
    const overlay = rest.length === 3 && overlays.find((o) => o._id === rest[2]);
    if (overlay) return { json: { channel: channel._id, ...overlay } };
  }
  return { status: 404, json: { statusCode: 404, error: 'Not Found', message: 'Not Found' } };
}

const server = createServer(opts, async (req, res) => {
  const url = new URL(req.url, 'http://peer');
  emit('request', { method: req.method, path: url.pathname, query: url.search.replace(/^\?/, ''), headers: req.headers });
  const fill = filler(server);
  if (await serveMedia(req, res, script.media, fill)) return;
  if (!url.pathname.startsWith(api + '/')) {
    await sendAnswer(req, res, { status: 404, json: { statusCode: 404, error: 'Not Found' } }, fill);
    return;
  }
  if (req.headers.authorization !== `Bearer ${script.token}`) {
    await sendAnswer(req, res, { status: 401, json: { statusCode: 401, error: 'Unauthorized',
      message: 'invalid token' } }, fill);
    return;
  }
  await sendAnswer(req, res, apiAnswer(url.pathname), fill);
});
server.on('clientError', (err, socket) => socket.destroy());
listen(server);
