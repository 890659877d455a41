// Discord's webhook execution endpoint as its API documents it: POST /api/webhooks/<id>/<token>[?wait=true] with a
// JSON body.
//
// --script: {"webhooks": ["<id>/<token>", ...]} the webhooks that exist (any other: 404 Unknown Webhook, code 10015).
// Refusals, each 400 with Discord's JSON error: a body that is not JSON (50109), no content (50006), content over
// 2,000 characters, any `allowed_mentions.parse` value other than "roles", "users" and "everyone", and "roles" or
// "users" both in `parse` and as a list of ids (50035 Invalid Form Body, with the field's `_errors`). Accepted: 204 without a body, or with `wait=true` 200 and the
// message Discord created.
// Events: request (method, path, query, body) for every request; message (webhook, content, allowed_mentions) for
// each post Discord would show.
import { URL } from 'node:url';

import { createServer, emit, listen, parseCommandLine, start } from './peer_common.mjs';

const opts = parseCommandLine();
start(opts);
const webhooks = new Set((opts.script && opts.script.webhooks) || []);
const kMentionTypes = ['roles', 'users', 'everyone'];
let nextId = 1100000000000000000n;

function formErrors(errors) {
  return { code: 50035, errors, message: 'Invalid Form Body' };
}

// What Discord says about the body, or null when it takes it.
function refusal(body) {
  if (body === null || typeof body !== 'object' || Array.isArray(body)) return { code: 50109, message: 'The request body contains invalid JSON.' };
  const content = body.content;
  if (content !== undefined && typeof content !== 'string')
    return formErrors({ content: { _errors: [{ code: 'STRING_TYPE_CONVERT', message: 'Could not interpret "{}" as string.' }] } });
  if (!content) return { code: 50006, message: 'Cannot send an empty message' };
  if ([...content].length > 2000)
    return formErrors({ content: { _errors: [{ code: 'BASE_TYPE_MAX_LENGTH', message: 'Must be 2000 or fewer in length.' }] } });
  const parse = body.allowed_mentions && body.allowed_mentions.parse;
  if (parse !== undefined) {
    const bad = {};
    (Array.isArray(parse) ? parse : [parse]).forEach((value, i) => {
      if (!kMentionTypes.includes(value))
        bad[String(i)] = { _errors: [{ code: 'BASE_TYPE_CHOICES', message: "Value must be one of {'roles', 'users', 'everyone'}." }] };
    });
    if (Object.keys(bad).length > 0) return formErrors({ allowed_mentions: { parse: bad } });
    for (const type of ['roles', 'users']) {
      if (Array.isArray(parse) && parse.includes(type) && Array.isArray(body.allowed_mentions[type]))
        return formErrors({ allowed_mentions: { _errors: [{ code: 'MESSAGE_ALLOWED_MENTIONS_PARSE_EXCLUSIVE',
          message: `parse:["${type}"] and ${type}: [ids...] are mutually exclusive.` }] } });
    }
  }
  return null;
}

function send(res, status, value) {
  if (value === undefined) {
    res.writeHead(status);
    res.end();
    return;
  }
  const text = JSON.stringify(value);
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
  res.end(text);
}

const server = createServer(opts, (req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const url = new URL(req.url, 'http://peer');
    const text = Buffer.concat(chunks).toString();
    emit('request', { method: req.method, path: url.pathname, query: url.search.replace(/^\?/, ''), body: text });
    const match = /^\/api\/webhooks\/([^/]+\/[^/]+)$/.exec(url.pathname);
    if (!match || !webhooks.has(match[1])) return send(res, 404, { message: 'Unknown Webhook', code: 10015 });
    if (req.method !== 'POST') return send(res, 405, { message: '405: Method Not Allowed', code: 0 });
    let body;
    try {
      body = JSON.parse(text);
    } catch {
      body = null;
    }
    const refused = refusal(body);
    if (refused) return send(res, 400, refused);
    emit('message', { webhook: match[1], content: body.content, allowed_mentions: body.allowed_mentions ?? null });
    if (url.searchParams.get('wait') !== 'true') return send(res, 204);
    const id = String(nextId++);
    return send(res, 200, { id, type: 0, content: body.content, channel_id: '1000', webhook_id: match[1].split('/')[0],
      mentions: [], mention_roles: [], mention_everyone: false, timestamp: new Date(0).toISOString() });
  });
});
listen(server);
