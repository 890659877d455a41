// The YouTube Data API v3 as the key-mode chat feed reads it: videos.list (the live video's activeLiveChatId),
// liveChatMessages.list (GET /youtube/v3/liveChat/messages) and its server-streaming form liveChatMessages.streamList
// (GET /youtube/v3/liveChat/messages/stream): one HTTP answer that stays open and carries one
// LiveChatMessageListResponse after another, each with its nextPageToken, as new messages come.
//
// --script: {"chat": "chat-1"            the video's live chat id (default "chat-1"),
//            "poll_ms": 2000              each page's pollingIntervalMillis,
//            "backlog": [item, ...]       messages already in the chat (what a first call without pageToken gets),
//            "stream": answer             refuses every streamList with this answer ({"status", "json"}); absent:
//                                         streams,
//            "stream_form": "array"       Google's HTTP form of a server stream: one JSON array written element by
//                                         element ("[{..}\n,{..}\n]"); "lines": bare objects, one a line,
//            "stream_ends_after": n       each stream ends after n responses (0: at once, empty; absent: it stays
//                                         open),
//            "list": [answer, ...]        answers the list call gives first, in order, before the chat's own pages}
// Page tokens are "t<n>": the page holds the messages after the first n.
// stdin, one JSON command a line: {"say": [item, ...]} adds messages (open streams carry them at once, the list at its
// next call); {"error": errorBody} ends open streams with that error element; {"end_streams": true} ends them.
// Events: request (method, path, query), streaming (a stream is open and has sent its first response), done (a
// command carried out).
import { createServer, emit, listen, parseCommandLine } from './peer_common.mjs';
import { startCommands } from './feed_peer_common.mjs';

const opts = parseCommandLine();
const script = opts.script;
const chatId = script.chat || 'chat-1';
const pollMs = script.poll_ms ?? 2000;
const messages = [...(script.backlog || [])];
const listAnswers = [...(script.list || [])];
const form = script.stream_form || 'array';
const streams = new Set();

function page(from) {
  return {
    kind: 'youtube#liveChatMessageListResponse',
    pollingIntervalMillis: pollMs,
    pageInfo: { totalResults: messages.length - from, resultsPerPage: messages.length - from },
    nextPageToken: `t${messages.length}`,
    items: messages.slice(from),
  };
}

function from(query) {
  const token = query.get('pageToken');
  return token && /^t\d+$/.test(token) ? Math.min(Number(token.slice(1)), messages.length) : 0;
}

function answer(res, { status = 200, json = {}, headers = {} }) {
  res.writeHead(status, { 'Content-Type': 'application/json; charset=UTF-8', ...headers });
  res.end(JSON.stringify(json));
}

function apiError(status, reason, message) {
  return { status, json: { error: { code: status, message, errors: [{ message, domain: 'youtube.liveChat', reason }] } } };
}

class Stream {
  constructor(res, start) {
    this.res = res;
    this.next = start;
    this.sent = 0;
  }
  write(value) {
    const text = JSON.stringify(value);
    if (form === 'lines') this.res.write(text + '\n');
    else this.res.write((this.sent === 0 ? '[' : '\n,') + text);
  }
  end() {
    if (!streams.delete(this)) return;
    this.res.end(form === 'lines' ? '' : this.sent === 0 ? '[]' : '\n]');
  }
  send() {
    this.write(page(this.next));
    this.next = messages.length;
    this.sent += 1;
    if (this.sent === 1) emit('streaming', { open: streams.size });
    if (script.stream_ends_after !== undefined && this.sent >= script.stream_ends_after) this.end();
  }
}

const server = createServer(opts, (req, res) => {
  const url = new URL(req.url, 'http://peer');
  emit('request', { method: req.method, path: url.pathname, query: url.search.replace(/^\?/, '') });
  if (!url.searchParams.get('key')) return answer(res, apiError(403, 'forbidden', 'The request is missing a valid API key.'));
  if (url.pathname === '/youtube/v3/videos') {
    return answer(res, { json: { kind: 'youtube#videoListResponse',
                                 items: [{ id: url.searchParams.get('id'), liveStreamingDetails: { activeLiveChatId: chatId } }] } });
  }
  const chatPath = url.pathname === '/youtube/v3/liveChat/messages' || url.pathname === '/youtube/v3/liveChat/messages/stream';
  if (!chatPath) return answer(res, apiError(404, 'notFound', 'Not Found'));
  if (url.searchParams.get('liveChatId') !== chatId) {
    return answer(res, apiError(404, 'liveChatNotFound', 'The live chat that you are trying to retrieve cannot be found.'));
  }
  if (url.pathname === '/youtube/v3/liveChat/messages') {
    if (listAnswers.length) return answer(res, listAnswers.shift());
    return answer(res, { json: page(from(url.searchParams)) });
  }
  if (script.stream) return answer(res, script.stream);
  res.writeHead(200, { 'Content-Type': 'application/json; charset=UTF-8' });
  const stream = new Stream(res, from(url.searchParams));
  streams.add(stream);
  req.on('close', () => streams.delete(stream));
  if (script.stream_ends_after === 0) stream.end();
  else stream.send();
});
server.on('clientError', (err, socket) => socket.destroy());

startCommands(opts, (command) => {
  if (command.say) {
    messages.push(...command.say);
    for (const s of [...streams]) s.send();
  } else if (command.error) {
    for (const s of [...streams]) {
      s.write(command.error);
      s.sent += 1;
      s.end();
    }
  } else if (command.end_streams) {
    for (const s of [...streams]) s.end();
  }
});
listen(server);
