// The Stream Deck plugin as the build ships it: the archive unpacks to one .sdPlugin folder whose manifest names
// its code, settings panel, images and one action per action request; its code, started as the Stream Deck software
// starts a plugin, registers on a loopback stand-in of the software's WebSocket, and each keyDown reaches the real
// program's hub as that action's request (checked by what the hub then does), the key showing the hub's verdict.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { check, equal, fail, kStuckMs, until } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { launchChromium } from './lib/chromium.mjs';
import { checkNoPanics, copyPackagedOverlay, dashboardAddress, launch } from './lib/program.mjs';

// The plugin posts to the hub's fixed port 4747: in a network of its own.
inOwnNetwork();

const { WebSocketServer } = createRequire(import.meta.url)('ws');
const bin = process.env.GLOWCAST_BIN;
const binaryDir = process.env.GC_BINARY_DIR;
const sourceDir = process.env.GC_SOURCE_DIR;
if (!bin || !binaryDir || !sourceDir) throw new Error('GLOWCAST_BIN, GC_BINARY_DIR and GC_SOURCE_DIR must be set');
const kHub = 'http://127.0.0.1:4747';
const kUuid = 'app.glowcast.glowcast';

const scratch = mkdtempSync(join(tmpdir(), 'gc-streamdeck-e2e-'));
let passed = false;
let program;
let plugin;
let deckServer;
let events;
let browser;
try {
  // The archive: a zip with the one plugin folder, as the Stream Deck software installs it.
  const unpacked = join(scratch, 'plugins');
  mkdirSync(unpacked);
  const archive = join(binaryDir, 'resources', 'streamdeck', 'glowcast.streamDeckPlugin');
  const untar = spawnSync('cmake', ['-E', 'tar', 'xf', archive], { cwd: unpacked, encoding: 'utf8' });
  if (untar.status !== 0) fail(`unpacking the plugin: ${untar.stderr}`);
  check(readFileSync(archive).subarray(0, 4).equals(Buffer.from('PK\x03\x04', 'latin1')), 'the plugin is a zip archive');
  equal(readdirSync(unpacked), [`${kUuid}.sdPlugin`], 'the archive holds the plugin folder alone');
  const folder = join(unpacked, `${kUuid}.sdPlugin`);
  const manifest = JSON.parse(readFileSync(join(folder, 'manifest.json'), 'utf8'));
  const projectVersion = /project\(glowcast VERSION ([0-9.]+)/.exec(readFileSync(join(sourceDir, 'CMakeLists.txt'), 'utf8'))[1];
  equal([manifest.UUID, manifest.SDKVersion, manifest.Version, manifest.Software.MinimumVersion, manifest.Nodejs.Version],
    [kUuid, 2, `${projectVersion}.0`, '6.5', '20'], 'the manifest');
  for (const file of [manifest.CodePath, manifest.PropertyInspectorPath]) {
    check(existsSync(join(folder, file)), `the manifest's ${file} is in the plugin`);
  }
  const image = (path) => ['.svg', '.png'].some((ext) => existsSync(join(folder, path + ext)));
  for (const path of [manifest.Icon, manifest.CategoryIcon]) check(image(path), `the image ${path}`);
  const names = manifest.Actions.map((a) => a.UUID.slice(kUuid.length + 1));
  equal(names.slice().sort(), ['alert', 'counter', 'discord', 'marker', 'mute', 'obs-scene', 'obs-source', 'replay',
    'rule', 'sound', 'tts'], 'one action per action request');
  for (const action of manifest.Actions) {
    check(action.UUID.startsWith(`${kUuid}.`) && /^[a-z0-9.-]+$/.test(action.UUID), `action UUID ${action.UUID}`);
    check(action.Name && image(action.Icon) && action.States.length > 0 && action.States.every((s) => image(s.Image)),
      `action ${action.UUID}: its name and images`);
  }

  // The real program, with a rule and a sound the keys name.
  const root = join(scratch, 'root');
  const home = join(scratch, 'home');
  mkdirSync(join(root, 'imported'), { recursive: true });
  mkdirSync(home);
  copyPackagedOverlay(join(root, 'overlay'));
  writeFileSync(join(root, 'imported', 'rules.json'), JSON.stringify({ rules: [{ id: 'r-deck', name: 'Deck rule',
    enabled: false, trigger: { type: 'follow' }, actions: [{ type: 'tts', text: 'said by the rule' }], cooldownMs: 0 }] }));
  writeFileSync(join(root, 'imported', 'sounds.json'), JSON.stringify([{ id: 'horn', name: 'Air horn', file: 'horn.mp3' }]));
  const env = { ...process.env, HOME: home, GC_ROOT: root, GLOWCAST_SHELL: 'browser' };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'XDG_CONFIG_HOME']) delete env[name];
  program = launch(bin, [], { env, name: 'glowcast' });
  await dashboardAddress(program, kStuckMs);

  // Every frame the hub sends its overlays.
  const frames = [];
  const frameWaiters = [];
  events = await new Promise((resolve, reject) => {
    const deadline = Date.now() + kStuckMs;
    const attempt = () => {
      const req = http.get(`${kHub}/events`, (res) => {
        if (res.statusCode !== 200) { res.resume(); return retry(); }
        let pending = '';
        res.setEncoding('utf8');
        res.on('data', (chunk) => {
          pending += chunk;
          let end;
          while ((end = pending.indexOf('\n\n')) >= 0) {
            const block = pending.slice(0, end);
            pending = pending.slice(end + 2);
            const data = block.split('\n').filter((l) => l.startsWith('data: ')).map((l) => l.slice(6)).join('\n');
            if (!data) continue;
            let frame;
            try { frame = JSON.parse(data); } catch { continue; }
            frames.push(frame);
            for (const w of [...frameWaiters]) if (w.test(frame)) { frameWaiters.splice(frameWaiters.indexOf(w), 1); w.resolve(frame); }
          }
        });
        opened = true;
        resolve(req);
      });
      req.on('error', retry);
    };
    // Once open, the stream ends with the program: nothing to try again then.
    let opened = false;
    const retry = () => {
      if (opened) return;
      if (Date.now() > deadline) reject(new Error('the hub never served /events'));
      else setTimeout(attempt, 200);
    };
    attempt();
  });
  const frameFrom = (since, test, what) => {
    const seen = frames.slice(since).find(test);
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no ${what} frame; frames: ${JSON.stringify(frames.slice(since))}`)), kStuckMs);
      frameWaiters.push({ test, resolve: (f) => { clearTimeout(timer); resolve(f); } });
    });
  };

  // The Stream Deck software's side: a WebSocket server on a loopback port, the plugin started with its arguments.
  deckServer = new WebSocketServer({ host: '127.0.0.1', port: 0 });
  await new Promise((resolve) => deckServer.once('listening', resolve));
  const received = [];
  const messageWaiters = [];
  const connected = new Promise((resolve) => deckServer.once('connection', (ws) => {
    ws.on('message', (data) => {
      const message = JSON.parse(String(data));
      received.push(message);
      for (const w of [...messageWaiters]) if (w.test(message)) { messageWaiters.splice(messageWaiters.indexOf(w), 1); w.resolve(message); }
    });
    resolve(ws);
  }));
  const nextMessage = (test, what) => {
    const seen = received.find(test);
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no ${what} from the plugin; got ${JSON.stringify(received)}`)), kStuckMs);
      messageWaiters.push({ test, resolve: (m) => { clearTimeout(timer); resolve(m); } });
    });
  };
  const pluginUuid = 'D1E2C3B4A5968778695A4B3C2D1E0F00';
  const info = { application: { platform: 'windows', version: '6.5.0' }, plugin: { uuid: kUuid, version: manifest.Version } };
  plugin = spawn(process.execPath, [join(folder, manifest.CodePath), '-port', String(deckServer.address().port),
    '-pluginUUID', pluginUuid, '-registerEvent', 'registerPlugin', '-info', JSON.stringify(info)], { stdio: ['ignore', 'inherit', 'inherit'] });
  const ws = await connected;
  equal(await nextMessage((m) => m.event === 'registerPlugin', 'registration'), { event: 'registerPlugin', uuid: pluginUuid },
    'the plugin registers with its UUID');

  let presses = 0;
  // One key press; answers the verdict the key shows and, on an alert, the reason the plugin logged.
  async function press(name, settings) {
    const context = `key-${++presses}`;
    ws.send(JSON.stringify({ action: `${kUuid}.${name}`, event: 'keyDown', context, device: 'deck-1',
      payload: { settings, coordinates: { column: presses % 5, row: 0 }, state: 0, isInMultiAction: false } }));
    const verdict = await nextMessage((m) => m.context === context, `the verdict of ${name}`);
    if (verdict.event === 'showOk') return { ok: true };
    equal(verdict.event, 'showAlert', `${name}: the key's verdict`);
    const log = await nextMessage((m) => m.event === 'logMessage' && !m.seen, `the log line of ${name}`);
    log.seen = true;
    return { error: log.payload.message };
  }
  const pressFor = async (name, settings, test, what) => {
    const since = frames.length;
    equal(await press(name, settings), { ok: true }, `${name} ${JSON.stringify(settings)}`);
    return frameFrom(since, test, what);
  };

  // A key of another plugin's action is not this plugin's to post.
  ws.send(JSON.stringify({ action: 'com.example.other.action', event: 'keyDown', context: 'foreign',
    payload: { settings: { type: 'mute' } } }));

  // Each action's request, by what the hub does with it.
  await pressFor('mute', {}, (f) => f.t === 'control' && f.mute === true, 'mute');
  await pressFor('mute', { on: false }, (f) => f.t === 'control' && f.mute === false, 'unmute');
  await pressFor('tts', { text: 'hello from the deck' }, (f) => f.t === 'say' && f.text === 'hello from the deck', 'say');
  await pressFor('sound', { id: 'horn' }, (f) => f.t === 'sound' && f.name === 'Air horn' && f.by === 'automation', 'sound');
  await pressFor('alert', { event: 'raid' }, (f) => f.event === 'raid' && JSON.stringify(f.vars) === '{}', 'alert');
  const up = await pressFor('counter', { op: '+1' }, (f) => f.t === 'overlay' && f.name === 'counter', 'counter +1');
  const reset = await pressFor('counter', { op: 'reset' }, (f) => f.t === 'overlay' && f.name === 'counter', 'counter reset');
  check(JSON.stringify(up.config) !== JSON.stringify(reset.config), `the counter changed: ${JSON.stringify([up, reset])}`);
  await pressFor('rule', { id: 'r-deck' }, (f) => f.t === 'say' && f.text === 'said by the rule', 'the rule\'s action');
  equal(await press('rule', {}), { error: 'glowcast rule: rule action needs an id' }, 'a rule key without an id');
  equal(await press('rule', { id: 'r-none' }), { error: 'glowcast rule: no rule with id r-none' }, 'an unknown rule');
  equal(await press('replay', {}), { error: 'glowcast replay: no live alert to replay yet' }, 'replay before any alert');
  const fired = { event: 'follow', vars: { name: 'deckfan' } };
  const post = await fetch(`${kHub}/fire`, { method: 'POST', body: JSON.stringify(fired) });
  check(post.ok, `an alert fired on the hub: ${post.status}`);
  await frameFrom(0, (f) => f.event === 'follow' && f.vars && f.vars.name === 'deckfan', 'fired alert');
  const before = frames.filter((f) => f.event === 'follow').length;
  await pressFor('replay', {}, (f) => f.event === 'follow' && frames.filter((g) => g.event === 'follow').length > before,
    'replayed alert');
  equal(await press('marker', { label: 'clutch round' }), { ok: true }, 'a marker with a label');
  equal(await press('marker', {}), { ok: true }, 'a marker without one');
  equal(JSON.parse(readFileSync(join(root, 'imported', 'markers.json'), 'utf8')).map((m) => m.label),
    ['clutch round', 'Stream Deck marker'], 'the markers stored');
  // Without OBS or a webhook these run and do nothing, as the hub's actions do.
  for (const [name, settings] of [['obs-scene', { scene: 'Just Chatting' }],
    ['obs-source', { scene: 'Game', source: 'Cam', visible: false, seconds: 5 }], ['discord', { text: 'live now' }]]) {
    equal(await press(name, settings), { ok: true }, `${name} ${JSON.stringify(settings)}`);
  }
  check(!received.some((m) => m.context === 'foreign'), 'the foreign key got no verdict');

  // The settings panel, as the Stream Deck software shows it for a selected key: it registers on its own connection
  // and stores what is chosen with setSettings, under the names the plugin reads.
  const panelServer = new WebSocketServer({ host: '127.0.0.1', port: 0 });
  await new Promise((resolve) => panelServer.once('listening', resolve));
  const panelMessages = [];
  let panelSocket;
  panelServer.on('connection', (socket) => {
    panelSocket = socket;
    socket.on('message', (data) => panelMessages.push(JSON.parse(String(data))));
  });
  browser = await launchChromium(join(scratch, 'profile'));
  const panel = await browser.newPage();
  const lastSettings = async (what) => {
    for (let i = 0; i < 300; i++) {
      const saved = panelMessages.filter((m) => m.event === 'setSettings');
      if (saved.length && saved.at(-1).seen !== true) { saved.at(-1).seen = true; return saved.at(-1); }
      await new Promise((r) => setTimeout(r, 100));
    }
    fail(`the panel stored no settings for ${what}: ${JSON.stringify(panelMessages)}`);
  };
  const openPanel = async (name, settings) => {
    await panel.goto(`file://${join(folder, manifest.PropertyInspectorPath)}`);
    await panel.evaluate(([port, action, settings]) => connectElgatoStreamDeckSocket(port, 'panel-uuid',
      'registerPropertyInspector', '{}', JSON.stringify({ action, context: 'key-panel', payload: { settings } })),
    [panelServer.address().port, `${kUuid}.${name}`, settings]);
  };
  await openPanel('obs-source', { scene: 'Game' });
  equal(await panel.inputValue('#field-scene'), 'Game', 'the panel shows the stored scene');
  await panel.fill('#field-source', 'Cam');
  await lastSettings('the source');
  await panel.selectOption('#field-visible', { label: 'Hide the source' });
  await lastSettings('the visibility');
  await panel.fill('#field-seconds', '5');
  const sourceSettings = await lastSettings('the seconds');
  equal(panelMessages[0], { event: 'registerPropertyInspector', uuid: 'panel-uuid' }, 'the panel registers');
  panelMessages[0].seen = true;
  equal([sourceSettings.context, sourceSettings.payload], ['panel-uuid', { scene: 'Game', source: 'Cam', visible: false,
    seconds: 5 }], 'the source key\'s settings');
  // The panel of a rule key opens: the plugin hands it the hub's lists, which the software passes on.
  await openPanel('rule', {});
  await until(() => panelMessages.some((m) => m.event === 'registerPropertyInspector' && !m.seen), 'the rule panel');
  ws.send(JSON.stringify({ event: 'propertyInspectorDidAppear', action: `${kUuid}.rule`, context: 'key-panel',
    device: 'deck-1' }));
  const lists = await nextMessage((m) => m.event === 'sendToPropertyInspector', 'the lists for the panel');
  equal([lists.action, lists.context, lists.payload.lists.rules, lists.payload.lists.sounds],
    [`${kUuid}.rule`, 'key-panel', [{ id: 'r-deck', name: 'Deck rule' }], [{ id: 'horn', name: 'Air horn' }]],
    'the hub\'s lists for the panel');
  panelSocket.send(JSON.stringify(lists));
  await panel.waitForFunction(() => document.querySelectorAll('#field-id-choices option').length === 1, null,
    { timeout: kStuckMs });
  equal(await panel.$$eval('#field-id-choices option', (o) => o.map((x) => [x.value, x.label])), [['r-deck', 'Deck rule']],
    'the panel offers the saved rules');
  await openPanel('mute', {});
  await panel.selectOption('#field-on', { label: 'Unmute alerts' });
  const muteSettings = (await lastSettings('mute')).payload;
  equal(muteSettings, { on: false }, 'the mute key\'s settings');
  await pressFor('mute', {}, (f) => f.t === 'control' && f.mute === true, 'mute again');
  await pressFor('mute', muteSettings, (f) => f.t === 'control' && f.mute === false, 'unmute by the panel\'s settings');
  await browser.close();
  browser = undefined;
  panelServer.close();

  // The hub gone: the key shows an alert with the reason.
  program.child.kill('SIGTERM');
  equal(await program.exited, { code: 0, signal: null }, 'the program ended');
  const down = await press('mute', {});
  check(down.error && down.error.startsWith('glowcast mute: glowcast is not reachable on 127.0.0.1:4747'),
    `with the hub gone: ${JSON.stringify(down)}`);
  ws.send(JSON.stringify({ event: 'propertyInspectorDidAppear', action: `${kUuid}.sound`, context: 'key-gone' }));
  const noLists = await nextMessage((m) => m.event === 'sendToPropertyInspector' && m.context === 'key-gone', 'the lists');
  check(noLists.payload.error && noLists.payload.error.startsWith('glowcast is not reachable'),
    `the panel's lists with the hub gone: ${JSON.stringify(noLists)}`);

  // The Stream Deck software closing the connection ends the plugin.
  const pluginEnded = new Promise((resolve) => plugin.once('exit', (code) => resolve(code)));
  ws.close();
  equal(await pluginEnded, 0, 'the plugin ended with the connection');
  checkNoPanics(root);
  passed = true;
} finally {
  if (events) events.destroy();
  if (browser) await browser.close();
  if (plugin && plugin.exitCode === null) plugin.kill();
  if (deckServer) deckServer.close();
  if (program && program.child.exitCode === null) program.child.kill('SIGTERM');
  if (passed) rmSync(scratch, { recursive: true, force: true });
  else console.error(`kept for a look: ${scratch}`);
}
console.log('the Stream Deck plugin reached the hub with every action');
