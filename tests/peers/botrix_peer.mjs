// Botrix's widget API for the alert import: GET /api/widget/v2/alerts/styles?bid=<bid>&t=<ms> answers the
// alert-styles document of that widget, and the media its alerts name are served from the same port.
//
// --script: {"bids": {"<bid>": answer}, "media": {"/path": media}}; answers and media as in import_peer_common.mjs.
// A bid the script does not know gets 404 {"message":"widget not found"}.
// Events on stdout: request (method, path, query, params, headers) for every request.
import { createServer, emit, listen, parseCommandLine, start } from './peer_common.mjs';
import { filler, sendAnswer, serveMedia } from './import_peer_common.mjs';

const opts = parseCommandLine();
start(opts);
const script = opts.script;

const server = createServer(opts, async (req, res) => {
  const url = new URL(req.url, 'http://peer');
  emit('request', { method: req.method, path: url.pathname, query: url.search.replace(/^\?/, ''),
                    params: Object.fromEntries(url.searchParams), headers: req.headers });
  const fill = filler(server);
  if (await serveMedia(req, res, script.media, fill)) return;
  if (req.method === 'GET' && url.pathname === '/api/widget/v2/alerts/styles') {
    const bid = url.searchParams.get('bid');
    const answer = (script.bids || {})[bid] || { status: 404, json: { message: 'widget not found' } };
    await sendAnswer(req, res, answer, fill);
    return;
  }
  await sendAnswer(req, res, { status: 404, json: { message: 'not found' } }, fill);
});
server.on('clientError', (err, socket) => socket.destroy());
listen(server);
