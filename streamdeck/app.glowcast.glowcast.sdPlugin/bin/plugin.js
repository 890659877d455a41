'use strict';
// glowcast's Stream Deck plugin. The Stream Deck software starts it with
//   -port <port> -pluginUUID <uuid> -registerEvent <event> -info <json>
// and it registers on ws://127.0.0.1:<port> with {"event": <event>, "uuid": <uuid>}. Every keyDown of one of its
// actions posts one action request to glowcast's hub (POST http://127.0.0.1:4747/action), built from the key's
// settings; the key then shows the hub's verdict (showOk, or showAlert with the reason in the plugin's log). When a
// key's settings panel opens, the plugin hands it the hub's lists (GET /lists) to pick names from.
// Node's own modules only: the Stream Deck's Node.js has no WebSocket client of its own, so the few lines of
// RFC 6455 a client needs are here.

const crypto = require('node:crypto');
const http = require('node:http');
const net = require('node:net');

const kHub = { host: '127.0.0.1', port: 4747, path: '/action' };
const kActionPrefix = 'app.glowcast.glowcast.';
const kHubWaitMs = 15000;
const kMaxMessageBytes = 16 * 1024 * 1024;

// --- The action requests -------------------------------------------------------------------------------------------

function text(value) {
  return typeof value === 'string' && value.trim() !== '' ? value : undefined;
}

// The keys the request reads, each only when the key's settings give it: an absent key takes the hub's default
// (the marker's label, the source's visibility), and a missing id is the hub's to refuse.
function request(type, keys) {
  const body = { type };
  for (const [key, value] of Object.entries(keys)) if (value !== undefined) body[key] = value;
  return body;
}

const kRequests = {
  sound: (s) => request('sound', { id: text(s.id) }),
  alert: (s) => request('alert', { event: text(s.event) }),
  'obs-scene': (s) => request('obs_scene', { scene: text(s.scene) }),
  'obs-source': (s) => request('obs_source', {
    scene: text(s.scene),
    source: text(s.source),
    visible: typeof s.visible === 'boolean' ? s.visible : undefined,
    seconds: Number.isInteger(s.seconds) && s.seconds > 0 ? s.seconds : undefined,
  }),
  counter: (s) => request('counter', { op: ['+1', '-1', 'reset'].includes(s.op) ? s.op : '+1' }),
  rule: (s) => request('rule', { id: text(s.id) }),
  tts: (s) => request('tts', { text: text(s.text) }),
  discord: (s) => request('discord', { text: text(s.text) }),
  mute: (s) => request('mute', { on: s.on !== false }),
  replay: () => request('replay', {}),
  marker: (s) => request('marker', { label: text(s.label) }),
};

// The request of a key press, or null for an action that is not this plugin's.
function actionRequest(action, settings) {
  if (typeof action !== 'string' || !action.startsWith(kActionPrefix)) return null;
  const make = kRequests[action.slice(kActionPrefix.length)];
  if (!make) return null;
  return make(settings && typeof settings === 'object' ? settings : {});
}

// One request to the hub; answers { status, json } (json null when the body is not JSON) or { error }, and never
// throws.
function askHub(method, path, body) {
  return new Promise((resolve) => {
    const data = body === undefined ? null : Buffer.from(JSON.stringify(body));
    const headers = data ? { 'Content-Type': 'application/json', 'Content-Length': data.length } : {};
    let settled = false;
    const settle = (value) => { if (!settled) { settled = true; resolve(value); } };
    const unreachable = (err) => settle({ error: `glowcast is not reachable on 127.0.0.1:4747 (${err.message})` });
    const req = http.request({ host: kHub.host, port: kHub.port, path, method, headers, timeout: kHubWaitMs }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('error', unreachable);
      res.on('end', () => {
        let json = null;
        try { json = JSON.parse(Buffer.concat(chunks).toString('utf8')); } catch { /* not JSON */ }
        settle({ status: res.statusCode, json });
      });
    });
    req.on('timeout', () => req.destroy(new Error(`no answer within ${kHubWaitMs / 1000} s`)));
    req.on('error', unreachable);
    req.end(data || undefined);
  });
}

// Posts one action request; answers { ok: true } or { ok: false, error }.
async function postAction(body) {
  const answer = await askHub('POST', kHub.path, body);
  if (answer.error) return { ok: false, error: answer.error };
  if (answer.json && answer.json.ok === true) return { ok: true };
  if (answer.json && typeof answer.json.error === 'string') return { ok: false, error: answer.json.error };
  return { ok: false, error: `glowcast answered HTTP ${answer.status}` };
}

// What the settings panel offers to pick from: the hub's lists of alert events, rules, OBS scenes and sounds.
async function hubLists() {
  const answer = await askHub('GET', '/lists');
  if (answer.error) return { error: answer.error };
  if (answer.status !== 200 || !answer.json || typeof answer.json !== 'object') {
    return { error: `glowcast answered HTTP ${answer.status}` };
  }
  return { lists: answer.json };
}

// --- A WebSocket client (RFC 6455) ---------------------------------------------------------------------------------

const kAcceptGuid = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';

function clientFrame(opcode, payload) {
  const length = payload.length;
  let head;
  if (length < 126) {
    head = Buffer.from([0x80 | opcode, 0x80 | length]);
  } else if (length < 65536) {
    head = Buffer.alloc(4);
    head[0] = 0x80 | opcode; head[1] = 0x80 | 126; head.writeUInt16BE(length, 2);
  } else {
    head = Buffer.alloc(10);
    head[0] = 0x80 | opcode; head[1] = 0x80 | 127; head.writeBigUInt64BE(BigInt(length), 2);
  }
  // A client masks every frame it sends.
  const mask = crypto.randomBytes(4);
  const body = Buffer.alloc(length);
  for (let i = 0; i < length; i++) body[i] = payload[i] ^ mask[i & 3];
  return Buffer.concat([head, mask, body]);
}

// Opens ws://127.0.0.1:<port>/; `onOpen` once the upgrade was accepted, `onMessage(text)` per text message,
// `onClose` once when the connection ends for any reason. Answers `send(object)` and `close()`.
function connectSocket(port, { onOpen, onMessage, onClose }) {
  const key = crypto.randomBytes(16).toString('base64');
  const expectedAccept = crypto.createHash('sha1').update(key + kAcceptGuid).digest('base64');
  const socket = net.connect({ host: '127.0.0.1', port });
  let buffer = Buffer.alloc(0);
  let open = false;
  let fragments = [];
  let fragmentBytes = 0;
  let closed = false;
  const finish = () => {
    if (closed) return;
    closed = true;
    socket.destroy();
    onClose();
  };
  const write = (opcode, payload) => { if (!socket.destroyed) socket.write(clientFrame(opcode, payload)); };

  socket.on('connect', () => {
    socket.write(`GET / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
      `Sec-WebSocket-Key: ${key}\r\nSec-WebSocket-Version: 13\r\n\r\n`);
  });
  socket.on('data', (chunk) => {
    buffer = Buffer.concat([buffer, chunk]);
    if (!open) {
      const end = buffer.indexOf('\r\n\r\n');
      if (end < 0) return;
      const lines = buffer.subarray(0, end).toString('latin1').split('\r\n');
      buffer = buffer.subarray(end + 4);
      const accept = lines.slice(1).map((l) => /^sec-websocket-accept:\s*(\S+)\s*$/i.exec(l)).find(Boolean);
      if (!/^HTTP\/1\.1 101\b/.test(lines[0]) || !accept || accept[1] !== expectedAccept) return finish();
      open = true;
      onOpen();
    }
    while (buffer.length >= 2) {
      const fin = (buffer[0] & 0x80) !== 0;
      const opcode = buffer[0] & 0x0f;
      const masked = (buffer[1] & 0x80) !== 0;
      let length = buffer[1] & 0x7f;
      let offset = 2;
      if (length === 126) {
        if (buffer.length < 4) return;
        length = buffer.readUInt16BE(2);
        offset = 4;
      } else if (length === 127) {
        if (buffer.length < 10) return;
        const long = buffer.readBigUInt64BE(2);
        if (long > BigInt(kMaxMessageBytes)) return finish();
        length = Number(long);
        offset = 10;
      }
      const maskAt = offset;
      if (masked) offset += 4;
      if (buffer.length < offset + length) return;
      const payload = Buffer.from(buffer.subarray(offset, offset + length));
      if (masked) for (let i = 0; i < length; i++) payload[i] ^= buffer[maskAt + (i & 3)];
      buffer = buffer.subarray(offset + length);

      if (opcode === 0x8) {  // close: answered, then the connection ends
        write(0x8, payload.subarray(0, 2));
        return finish();
      } else if (opcode === 0x9) {
        write(0xa, payload);
      } else if (opcode === 0x0 || opcode === 0x1 || opcode === 0x2) {
        fragmentBytes += payload.length;
        if (fragmentBytes > kMaxMessageBytes) return finish();
        fragments.push(payload);
        if (fin) {
          const message = Buffer.concat(fragments).toString('utf8');
          fragments = [];
          fragmentBytes = 0;
          onMessage(message);
        }
      }
    }
  });
  socket.on('error', finish);
  socket.on('close', finish);
  return {
    send: (object) => write(0x1, Buffer.from(JSON.stringify(object))),
    close: () => { write(0x8, Buffer.from([0x03, 0xe8])); socket.end(); },
  };
}

// --- The plugin ----------------------------------------------------------------------------------------------------

function commandLine(argv) {
  const options = {};
  for (let i = 0; i + 1 < argv.length; i++) {
    if (argv[i].startsWith('-')) options[argv[i].slice(1)] = argv[++i];
  }
  return options;
}

function main() {
  const options = commandLine(process.argv.slice(2));
  const port = Number(options.port);
  if (!Number.isInteger(port) || port <= 0 || port > 65535 || !options.pluginUUID || !options.registerEvent) {
    process.stderr.write('glowcast plugin: start it from the Stream Deck software ' +
      '(-port <port> -pluginUUID <uuid> -registerEvent <event> -info <json>)\n');
    process.exit(2);
  }
  const deck = connectSocket(port, {
    onOpen: () => deck.send({ event: options.registerEvent, uuid: options.pluginUUID }),
    onMessage: async (message) => {
      let event;
      try { event = JSON.parse(message); } catch { return; }
      if (!event) return;
      // The settings panel of one of this plugin's keys opened: it gets the names to pick from.
      if (event.event === 'propertyInspectorDidAppear' && typeof event.action === 'string' &&
          event.action.startsWith(kActionPrefix)) {
        deck.send({ event: 'sendToPropertyInspector', action: event.action, context: event.context,
          payload: await hubLists() });
        return;
      }
      if (event.event !== 'keyDown') return;
      const body = actionRequest(event.action, event.payload && event.payload.settings);
      if (!body) return;
      const answer = await postAction(body);
      if (answer.ok) {
        deck.send({ event: 'showOk', context: event.context });
      } else {
        deck.send({ event: 'showAlert', context: event.context });
        deck.send({ event: 'logMessage', payload: { message: `glowcast ${body.type}: ${answer.error}` } });
      }
    },
    // The Stream Deck software closed the connection: the plugin's work is over.
    onClose: () => process.exit(0),
  });
}

main();
