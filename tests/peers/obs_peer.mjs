// OBS WebSocket 5 server for loopback tests: Hello (with the protocol's authentication when a password is set),
// Identify, Identified, and requests answered from a small in-memory OBS (scenes, inputs, scene items, browser
// sources, stream and replay buffer), so the requests OBS here cannot serve (browser sources) are testable.
//
// --script is an object:
//   password:  when set, Hello carries {challenge, salt} and Identify must carry the matching authentication;
//              a wrong one is answered with close code 4009, as OBS does
//   scenes:    [{"name": "Scene", "items": [{"source": "Mic", "enabled": true}]}]; current: the program scene
//   inputs:    [{"name": "Mic", "kind": "pulse_input_capture", "settings": {...}, "muted": false,
//                "volumeDb": 0, "volumeMul": 1}]
//   replay:    {"active": false, "dir": "/tmp/x"}: SaveReplayBuffer writes <dir>/replay-<n>.mkv (not with
//              "write": false) and names it, after `save_delay_ms` (default at once); without `dir` the named
//              path is /nonexistent/replay-<n>.mkv
//   stream:    {"active": false}
//   fail:      {"RequestType": {"code": 600, "comment": "..."}}: every such request fails
//   respond:   {"RequestType": {...}}: answered with this responseData; the model is not asked
//   hang:      ["RequestType"]: such requests are never answered
//   drop:      {"RequestType": n}: the n-th request of that type (1-based, counted over all connections) drops TCP
//              without answering; `drop_after` the same, but after OBS carried the request out
//   screenshots: image data URLs GetSourceScreenshot answers in turn (the last one again once they run out)
//   kinds:     input kinds CreateInput accepts and GetInputKindList names (default: all, browser_source among
//              the listed ones)
// Events on stdout: connection (conn), identify (conn, authentication), request (conn, type, id, data), close.
import fs from 'node:fs';
import path from 'node:path';
import crypto from 'node:crypto';
import { WebSocketServer } from 'ws';
import { createServer, emit, listen, parseCommandLine, sleep, start } from './peer_common.mjs';

const opts = parseCommandLine();
start(opts);
const script = opts.script;

const obs = {
  scenes: (script.scenes || [{ name: 'Scene', items: [] }]).map((s) => ({
    name: s.name,
    items: (s.items || []).map((i) => ({ source: i.source, enabled: i.enabled !== false })),
  })),
  current: script.current !== undefined ? script.current : (script.scenes ? script.scenes[0]?.name ?? '' : 'Scene'),
  inputs: new Map((script.inputs || []).map((i) => [i.name, {
    kind: i.kind || 'unknown', settings: i.settings || {}, muted: !!i.muted,
    volumeDb: i.volumeDb ?? 0, volumeMul: i.volumeMul ?? 1,
  }])),
  replay: { active: false, ...(script.replay || {}) },
  stream: { active: false, ...(script.stream || {}) },
  lastReplay: null,
  saves: 0,
  shots: 0,
};
let nextItemId = 1;
for (const scene of obs.scenes) for (const item of scene.items) item.id = nextItemId++;
const counts = {};

class ObsError extends Error {
  constructor(code, comment) { super(comment); this.code = code; }
}
const notFound = (what, name) => new ObsError(600, `No ${what} was found by the name of \`${name}\`.`);
const scene = (name) => {
  const s = obs.scenes.find((x) => x.name === name);
  if (!s) throw notFound('scene', name);
  return s;
};
const input = (name) => {
  const i = obs.inputs.get(name);
  if (!i) throw notFound('input', name);
  return i;
};
const item = (s, id) => {
  const it = s.items.find((x) => x.id === id);
  if (!it) throw new ObsError(600, 'No scene items were found in the specified scene by that ID.');
  return it;
};

const handlers = {
  GetVersion: () => ({ obsVersion: '29.0.2', obsWebSocketVersion: '5.1.0', rpcVersion: 1 }),
  GetSceneList: () => ({
    currentProgramSceneName: obs.current,
    currentPreviewSceneName: null,
    scenes: obs.scenes.map((s, i) => ({ sceneIndex: i, sceneName: s.name })),
  }),
  SetCurrentProgramScene: (d) => { obs.current = scene(d.sceneName).name; },
  GetSceneItemList: (d) => ({
    sceneItems: scene(d.sceneName).items.map((it, index) => ({
      sceneItemId: it.id, sceneItemIndex: index, sceneItemEnabled: it.enabled, sourceName: it.source,
    })),
  }),
  GetSceneItemId: (d) => {
    const it = scene(d.sceneName).items.find((x) => x.source === d.sourceName);
    if (!it) throw new ObsError(600, 'No scene items were found in the specified scene by that criteria.');
    return { sceneItemId: it.id };
  },
  SetSceneItemEnabled: (d) => { item(scene(d.sceneName), d.sceneItemId).enabled = !!d.sceneItemEnabled; },
  SetSceneItemIndex: (d) => {
    const s = scene(d.sceneName);
    const it = item(s, d.sceneItemId);
    s.items.splice(s.items.indexOf(it), 1);
    s.items.splice(Math.min(d.sceneItemIndex, s.items.length), 0, it);
  },
  CreateInput: (d) => {
    const s = scene(d.sceneName);
    if (obs.inputs.has(d.inputName)) throw new ObsError(601, 'A source already exists by that input name.');
    if (script.kinds && !script.kinds.includes(d.inputKind)) {
      throw new ObsError(605, 'Your specified input kind is not supported by OBS.');
    }
    obs.inputs.set(d.inputName, { kind: d.inputKind, settings: { ...(d.inputSettings || {}) }, muted: false,
                                   volumeDb: 0, volumeMul: 1 });
    const it = { id: nextItemId++, source: d.inputName, enabled: d.sceneItemEnabled !== false };
    s.items.push(it);
    return { sceneItemId: it.id };
  },
  CreateSceneItem: (d) => {
    const s = scene(d.sceneName);
    input(d.sourceName);
    const it = { id: nextItemId++, source: d.sourceName, enabled: d.sceneItemEnabled !== false };
    s.items.push(it);
    return { sceneItemId: it.id };
  },
  GetInputKindList: () => ({
    inputKinds: script.kinds || ['browser_source', 'color_source_v3', 'image_source', 'ffmpeg_source',
                                 'pulse_input_capture', 'pulse_output_capture', 'text_ft2_source_v2'],
  }),
  GetInputList: (d) => ({
    inputs: [...obs.inputs.entries()]
      .filter(([, i]) => !d.inputKind || i.kind === d.inputKind)
      .map(([name, i]) => ({ inputName: name, inputKind: i.kind, unversionedInputKind: i.kind })),
  }),
  GetInputSettings: (d) => ({ inputKind: input(d.inputName).kind, inputSettings: input(d.inputName).settings }),
  SetInputSettings: (d) => {
    const i = input(d.inputName);
    i.settings = d.overlay === false ? { ...d.inputSettings } : { ...i.settings, ...d.inputSettings };
  },
  PressInputPropertiesButton: (d) => { input(d.inputName); },
  GetInputMute: (d) => ({ inputMuted: input(d.inputName).muted }),
  SetInputMute: (d) => { input(d.inputName).muted = !!d.inputMuted; },
  GetInputVolume: (d) => ({ inputVolumeDb: input(d.inputName).volumeDb, inputVolumeMul: input(d.inputName).volumeMul }),
  GetSourceScreenshot: (d) => {
    if (!obs.inputs.has(d.sourceName) && !obs.scenes.some((s) => s.name === d.sourceName)) {
      throw notFound('source', d.sourceName);
    }
    if (script.screenshots) return { imageData: script.screenshots[Math.min(obs.shots++, script.screenshots.length - 1)] };
    return { imageData: `data:image/${d.imageFormat};base64,iVBORw0KGgo=` };
  },
  StartStream: () => {
    if (obs.stream.active) throw new ObsError(500, 'The stream output is already active.');
    obs.stream.active = true;
  },
  StopStream: () => {
    if (!obs.stream.active) throw new ObsError(501, 'The stream output is not active.');
    obs.stream.active = false;
  },
  GetStreamStatus: () => ({
    outputActive: obs.stream.active, outputReconnecting: false, outputTimecode: '00:00:00.000',
    outputDuration: 0, outputCongestion: 0, outputBytes: 0, outputSkippedFrames: 0, outputTotalFrames: 0,
  }),
  StartReplayBuffer: () => {
    if (obs.replay.active) throw new ObsError(500, 'The replay buffer output is already active.');
    obs.replay.active = true;
  },
  StopReplayBuffer: () => {
    if (!obs.replay.active) throw new ObsError(501, 'The replay buffer output is not active.');
    obs.replay.active = false;
  },
  GetReplayBufferStatus: () => ({ outputActive: obs.replay.active }),
  SaveReplayBuffer: () => {
    if (!obs.replay.active) throw new ObsError(501, 'The replay buffer output is not active.');
    const n = ++obs.saves;
    const file = obs.replay.dir ? path.join(obs.replay.dir, `replay-${n}.mkv`) : `/nonexistent/replay-${n}.mkv`;
    const done = () => {
      if (obs.replay.dir && obs.replay.write !== false) fs.writeFileSync(file, 'clip');
      obs.lastReplay = file;
    };
    if (obs.replay.save_delay_ms) setTimeout(done, obs.replay.save_delay_ms);
    else done();
  },
  GetLastReplayBufferReplay: () => {
    if (!obs.lastReplay) throw new ObsError(604, 'The replay buffer has not saved a replay yet.');
    return { savedReplayPath: obs.lastReplay };
  },
};

const salt = 'c2FsdC1mb3ItdGVzdHM=';
const challenge = 'Y2hhbGxlbmdlLWZvci10ZXN0cw==';
const sha = (text) => crypto.createHash('sha256').update(text, 'utf8').digest('base64');
const expectedAuth = script.password !== undefined ? sha(sha(script.password + salt) + challenge) : null;

const server = createServer(opts, (req, res) => {
  res.writeHead(426);
  res.end();
});
const wss = new WebSocketServer({ noServer: true });
let connections = 0;
server.on('upgrade', (req, socket, head) => {
  socket.on('error', () => {});
  wss.handleUpgrade(req, socket, head, (ws) => run(ws));
});
listen(server);

function run(ws) {
  const conn = connections++;
  let identified = false;
  emit('connection', { conn });
  ws.on('close', (code) => emit('close', { conn, code }));
  ws.on('error', () => {});
  const hello = { obsWebSocketVersion: '5.1.0', rpcVersion: 1 };
  if (expectedAuth) hello.authentication = { challenge, salt };
  ws.send(JSON.stringify({ op: 0, d: hello }));

  ws.on('message', async (raw) => {
    let msg;
    try { msg = JSON.parse(raw.toString()); } catch { ws.close(4002, 'bad json'); return; }
    const d = msg.d || {};
    if (!identified) {
      emit('identify', { conn, op: msg.op, authentication: d.authentication ?? null,
                         eventSubscriptions: d.eventSubscriptions ?? null, rpcVersion: d.rpcVersion ?? null });
      if (msg.op !== 1) { ws.close(4007, 'not identified'); return; }
      if (expectedAuth && d.authentication !== expectedAuth) { ws.close(4009, 'Authentication failed.'); return; }
      identified = true;
      ws.send(JSON.stringify({ op: 2, d: { negotiatedRpcVersion: 1 } }));
      return;
    }
    if (msg.op !== 6) return;
    const type = d.requestType;
    emit('request', { conn, type, id: d.requestId, data: d.requestData ?? null });
    counts[type] = (counts[type] || 0) + 1;
    if ((script.hang || []).includes(type)) return;
    if (script.drop && script.drop[type] === counts[type]) { ws.terminate(); return; }
    const answer = (status, data) => ws.send(JSON.stringify({
      op: 7, d: { requestType: type, requestId: d.requestId, requestStatus: status,
                  ...(data !== undefined ? { responseData: data } : {}) },
    }));
    const failing = (script.fail || {})[type];
    if (failing) { answer({ result: false, code: failing.code ?? 600, comment: failing.comment }); return; }
    if (script.respond && type in script.respond) { answer({ result: true, code: 100 }, script.respond[type]); return; }
    const handler = handlers[type];
    if (!handler) { answer({ result: false, code: 204, comment: 'Your request type is not valid.' }); return; }
    let data;
    try {
      data = handler(d.requestData || {});
    } catch (err) {
      if (!(err instanceof ObsError)) throw err;
      answer({ result: false, code: err.code, comment: err.message });
      return;
    }
    if (script.drop_after && script.drop_after[type] === counts[type]) {
      await sleep(50);
      ws.terminate();
      return;
    }
    answer({ result: true, code: 100 }, data);
  });
}
