// What the stand-ins of the alert services share: scripted answers and the media files their documents point at.
//
// An answer: {"status": n, "json": value, "body": text, "headers": {...}, "redirect": location, "hold": true,
//             "close": true, "await_stdin": word}. "${port}" in a body, a JSON answer or a redirect stands for the peer's
//             port, and "${origin}" for "http://127.0.0.1:<port>".
// Media (script "media", keyed by path): {"file": path of the bytes, "base64": bytes, "text": text, "type": content type, "status": n,
//   "redirect": location, "length": declared Content-Length (what there is is sent,
//   then the response waits forever), "fill": {"byte": n, "count": n}
//   (that many bytes, sent chunked without a length), "hold": true, "await_stdin": word}.
import fs from 'node:fs';

import { nextStdinLine, sleep } from './peer_common.mjs';

export function filler(server) {
  return (text) => String(text).split('${origin}').join(`http://127.0.0.1:${server.address().port}`)
    .split('${port}').join(String(server.address().port));
}

export async function sendAnswer(req, res, answer, fill) {
  if (answer.await_stdin) await nextStdinLine(answer.await_stdin);
  if (answer.delay_ms) await sleep(answer.delay_ms);
  if (answer.hold) return;
  if (answer.close) {
    req.socket.destroy();
    return;
  }
  const headers = { ...(answer.headers || {}) };
  let payload = answer.body !== undefined ? fill(answer.body) : '';
  if (answer.json !== undefined) {
    payload = fill(JSON.stringify(answer.json));
    headers['Content-Type'] = headers['Content-Type'] || 'application/json; charset=utf-8';
  }
  if (answer.redirect !== undefined) headers.Location = fill(answer.redirect);
  res.writeHead(answer.status || (answer.redirect !== undefined ? 302 : 200), headers);
  res.end(payload);
}

// Answers a media request; false when the path is not one of the script's media.
export async function serveMedia(req, res, media, fill) {
  const path = new URL(req.url, 'http://peer').pathname;
  const file = media && media[path];
  if (!file) return false;
  if (file.await_stdin) await nextStdinLine(file.await_stdin);
  if (file.hold) return true;
  if (file.redirect !== undefined) {
    res.writeHead(file.status || 302, { Location: fill(file.redirect) });
    res.end();
    return true;
  }
  const headers = {};
  if (file.type) headers['Content-Type'] = file.type;
  if (file.fill) {
    res.writeHead(file.status || 200, headers);
    const chunk = Buffer.alloc(64 * 1024, file.fill.byte);
    let left = file.fill.count;
    const more = () => {
      while (left > 0) {
        const piece = left >= chunk.length ? chunk : chunk.subarray(0, left);
        left -= piece.length;
        if (!res.write(piece)) { res.once('drain', more); return; }
      }
      res.end();
    };
    res.on('error', () => {});
    more();
    return true;
  }
  const bytes = file.file !== undefined ? fs.readFileSync(file.file)
    : file.base64 !== undefined ? Buffer.from(file.base64, 'base64') : Buffer.from(file.text || '');
  if (file.length !== undefined) {
    headers['Content-Length'] = String(file.length);
    res.writeHead(file.status || 200, headers);
    // What there is, then nothing more: the declared length is never reached.
    res.write(bytes);
    res.on('error', () => {});
    return true;
  }
  headers['Content-Length'] = String(bytes.length);
  res.writeHead(file.status || 200, headers);
  res.end(bytes);
  return true;
}
