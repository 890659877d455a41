// The packaged alert overlay page, served by the real program's hub and shown in Chromium, plays the alerts that
// the dashboard fires through the bridge and that the Twitch listener posts to /fire: one at a time, the second
// waiting for the first, the message filled with the alert's variables as plain text. Muting drops alerts; live
// alerts wait out the stream delay; a profile switch reloads the designs of the open overlays.
// A screenshot of the playing alert is kept in <build>/e2e-artefacts/overlay-alert.png.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { alertDesign } from './lib/alert_design.mjs';
import { check, equal, fail, kStuckMs } from './lib/check.mjs';
import { launchChromium } from './lib/chromium.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { heldAlert } from './lib/overlay_pages.mjs';
import { checkNoPanics, copyPackagedOverlay, dashboardAddress, launch } from './lib/program.mjs';

inOwnNetwork();

const bin = process.env.GLOWCAST_BIN;
const sourceDir = process.env.GC_SOURCE_DIR;
const binaryDir = process.env.GC_BINARY_DIR;
if (!bin || !sourceDir || !binaryDir) throw new Error('GLOWCAST_BIN, GC_SOURCE_DIR and GC_BINARY_DIR must be set');

const root = mkdtempSync(join(tmpdir(), 'gc-overlay-root-'));
const home = mkdtempSync(join(tmpdir(), 'gc-overlay-home-'));
const profile = mkdtempSync(join(tmpdir(), 'gc-overlay-profile-'));
copyPackagedOverlay(join(root, 'overlay'));
const artefacts = join(binaryDir, 'e2e-artefacts');
mkdirSync(artefacts, { recursive: true });

const env = { ...process.env, HOME: home, GC_ROOT: root, GLOWCAST_SHELL: 'browser' };
delete env.DISPLAY;
delete env.WAYLAND_DISPLAY;
const program = launch(bin, [], { env, name: 'glowcast' });
const address = await dashboardAddress(program, 60000);
const hub = 'http://127.0.0.1:4747';

const design = alertDesign;

// The hub counts an event stream once its client is registered; frames published after that reach it.
async function waitClients(n) {
  for (let i = 0; ; ++i) {
    const status = await (await fetch(`${hub}/hub-status`)).json();
    if (status.clients >= n) return;
    if (i > 600) fail(`the hub shows ${status.clients} event streams, expected ${n}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

const context = await launchChromium(profile);
let outcome;
try {
  const dashboard = await context.newPage();
  equal((await dashboard.goto(address)).status(), 200, 'dashboard status');
  const invoke = (name, args) => dashboard.evaluate(([n, a]) => window.__GLOWCAST__.core.invoke(n, a)
    .then((ok) => ({ ok }), (err) => ({ err })), [name, args]);

  // The dashboard (the browser shell's own address) reads the hub across origins; a page of any other web server on
  // this machine cannot read it.
  const status = await dashboard.evaluate(async (h) => (await fetch(`${h}/hub-status`)).json(), 'http://localhost:4747');
  equal(status.ok, true, 'the dashboard reads /hub-status');
  const other = createServer((req, res) => { res.setHeader('Content-Type', 'text/html'); res.end('<p>other</p>'); });
  await new Promise((r) => other.listen(0, '127.0.0.1', r));
  const otherPage = await context.newPage();
  await otherPage.goto(`http://127.0.0.1:${other.address().port}/`);
  const readFromOther = await otherPage.evaluate(async (h) => {
    try { await (await fetch(`${h}/hub-status`)).json(); return 'read'; } catch (e) { return 'refused'; }
  }, hub);
  equal(readFromOther, 'refused', 'another local page cannot read the hub');
  await otherPage.close();
  other.close();

  // A starter look through the dashboard's own command.
  equal(await invoke('apply_starter_pack', { pack: 'e2e', alerts: [
    design('f1', 'follow', '{name} just followed!'),
    design('r1', 'raid', '{name} raided with {viewers} viewers'),
    design('c1', 'bits', '{name} cheered', { custom: { enabled: false, html: '<p id="injected">x</p>', css: '', js: '' } }),
  ] }), { ok: null }, 'apply_starter_pack');

  const overlay = await context.newPage();
  await overlay.setViewportSize({ width: 1280, height: 720 });
  await overlay.clock.install();
  equal((await overlay.goto(`${hub}/overlay/overlay.html`)).status(), 200, 'overlay page status');
  await overlay.waitForFunction(() => window.__glowcastOverlay &&
    window.__glowcastOverlay.log.some((e) => e.kind === 'connected') && window.__glowcastOverlay.state.designs.length === 3,
  null, { timeout: kStuckMs });
  await waitClients(1);

  // Fired from the dashboard, then posted the way the Twitch listener posts, while the first still plays (held on
  // the page's clock while the test reads it).
  await heldAlert(overlay, async () => {
    equal(await invoke('fire_alert', { event: 'follow', vars: { name: 'Ann <b>bold</b>', __test: 1 } }), { ok: null },
      'fire_alert');
    const posted = await fetch(`${hub}/fire`, { method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ capability: 'alert', event: 'raid', eventId: 'e2e-raid-1', source: 'twitch',
        vars: { name: 'Bo', viewers: 12 } }) });
    equal(posted.status, 204, 'POST /fire');
  }, () => document.querySelector('#stage .gc-alert:not(.before)') !== null, 'the first alert entering');
  await overlay.waitForFunction(() => document.querySelectorAll('#stage .gc-alert').length === 1 &&
    getComputedStyle(document.querySelector('#stage .gc-alert')).opacity === '1', null, { timeout: kStuckMs });
  const first = await overlay.evaluate(() => ({
    text: document.querySelector('#stage .gc-alert-text').textContent,
    injected: document.querySelectorAll('#stage b').length,
    highlight: getComputedStyle(document.querySelector('#stage .gc-var')).color,
    shown: document.querySelectorAll('#stage .gc-alert').length,
  }));
  equal(first, { text: 'Ann <b>bold</b> just followed!', injected: 0, highlight: 'rgb(255, 204, 0)', shown: 1 },
    'the first alert on screen');
  await overlay.screenshot({ path: join(artefacts, 'overlay-alert.png') });

  // The raid waited its turn: it starts only after the follow has ended, and never beside it.
  const started = (event) => window.__glowcastOverlay.log.some((e) => e.kind === 'start' && e.event === event) &&
    document.querySelector('#stage .gc-alert:not(.before)') !== null;
  await heldAlert(overlay, async () => {}, started, 'the raid on screen', 'raid');
  const order = await overlay.evaluate(() => window.__glowcastOverlay.log
    .filter((e) => e.kind === 'start' || e.kind === 'end').map((e) => `${e.kind} ${e.event}`));
  equal(order.slice(0, 3), ['start follow', 'end follow', 'start raid'], 'play order');
  equal(await overlay.evaluate(() => document.querySelector('#stage .gc-alert-text').textContent),
    'Bo raided with 12 viewers', 'the posted alert on screen');

  // Custom code that is switched off never reaches the page.
  await heldAlert(overlay, async () => equal(await invoke('fire_alert', { event: 'bits', vars: { name: 'Cy' } }),
    { ok: null }, 'fire bits'), started, 'the bits alert on screen', 'bits');
  equal(await overlay.evaluate(() => [document.querySelectorAll('#stage iframe, #injected').length,
    document.querySelector('#stage .gc-alert-text').textContent]), [0, 'Cy cheered'], 'custom code off');
  await overlay.clock.resume();

  // Muted overlays drop alerts; replay answers the event of the newest posted alert.
  equal(await invoke('set_alerts_muted', { muted: true }), { ok: null }, 'mute');
  await overlay.waitForFunction(() => window.__glowcastOverlay.state.muted === true, null, { timeout: kStuckMs });
  equal(await invoke('fire_alert', { event: 'follow', vars: { name: 'Dee' } }), { ok: null }, 'fire while muted');
  await overlay.waitForFunction(() => window.__glowcastOverlay.log.some((e) => e.kind === 'dropped' && e.why === 'muted'),
    null, { timeout: kStuckMs });
  equal(await invoke('set_alerts_muted', { muted: false }), { ok: null }, 'unmute');
  equal(await invoke('replay_last_alert', {}), { ok: 'raid' }, 'replay_last_alert');
  await overlay.waitForFunction(() => window.__glowcastOverlay.log.filter((e) => e.kind === 'start' && e.event === 'raid').length === 2,
    null, { timeout: kStuckMs });
  // The hub's hooks are installed at start-up: /lists names the alert events, /action runs actions.
  const lists = await (await fetch(`${hub}/lists`)).json();
  equal(lists, { alerts: ['follow', 'raid', 'bits'], rules: [], scenes: [], sounds: [] }, 'GET /lists');
  const action = async (body) => (await fetch(`${hub}/action`, { method: 'POST', body })).json();
  equal(await action('{"type":"mute"}'), { ok: true }, 'POST /action mute');
  await overlay.waitForFunction(() => window.__glowcastOverlay.state.muted === true, null, { timeout: kStuckMs });
  equal(await action('{"type":"mute","on":false}'), { ok: true }, 'POST /action unmute');
  const bad = await action('not json');
  check(bad.ok === false && bad.error.startsWith('bad action JSON: '), `POST /action with a body that is not JSON: ${JSON.stringify(bad)}`);
  equal(await action('{"on":true}'), { ok: false, error: 'action missing "type"' }, 'POST /action without type');

  // A video alert without a volume of its own plays at the alert's volume (its sound's), else at full volume.
  const video = (id, sound) => design(id, 'video-test', 'clip', {
    media: { kind: 'video', path: 'media/clip.webm', source_url: '' }, sound });
  for (const [sound, expected] of [[null, { muted: false, volume: 1 }],
    [{ path: '', source_url: '', volume: 40 }, { muted: false, volume: 0.4 }],
    [{ path: '', source_url: '', volume: 0 }, { muted: true, volume: 0 }]]) {
    const before = await overlay.evaluate(() => window.__glowcastOverlay.log.filter((e) => e.kind === 'start').length);
    equal(await invoke('preview_alert', { alert: video('v1', sound), vars: {} }), { ok: null }, 'preview a video alert');
    const played = await overlay.waitForFunction((n) => {
      const log = window.__glowcastOverlay.log.filter((e) => e.kind === 'start');
      const v = document.querySelector('#stage video.gc-media');
      return log.length > n && log[log.length - 1].event === 'video-test' && v && { muted: v.muted, volume: v.volume };
    }, before, { timeout: kStuckMs });
    equal(await played.jsonValue(), expected, `video volume with sound ${JSON.stringify(sound)}`);
  }

  // A live alert waits out the stream delay of sync.json; the page's clock is the test's, so nothing here waits for
  // real time. Its timers are watched to know when the hold has begun.
  const held = await context.newPage();
  await held.clock.install();
  await held.addInitScript(() => {
    window.__holds = [];
    const later = window.setTimeout;
    window.setTimeout = function (fn, ms, ...rest) {
      if (ms >= 1000) window.__holds.push(ms);
      return later.call(this, fn, ms, ...rest);
    };
  });
  await held.goto(`${hub}/overlay/overlay.html`);
  const heldValue = async (fn, what) => {
    for (let i = 0; i < 400; i++) {
      const v = await held.evaluate(fn);
      if (v) return v;
      await new Promise((r) => setTimeout(r, 50));
    }
    return fail(`the held overlay never showed ${what}`);
  };
  await heldValue(() => window.__glowcastOverlay && window.__glowcastOverlay.log.some((e) => e.kind === 'connected') &&
    window.__glowcastOverlay.state.designs.length === 3, 'its designs');
  await waitClients(2);
  const heldAt = await held.evaluate(() => Date.now());
  await held.clock.pauseAt(heldAt + 1000);
  equal(await invoke('set_alert_sync', { enabled: true, seconds: 30 }), { ok: null }, 'set_alert_sync');
  const live = await fetch(`${hub}/fire`, { method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ capability: 'alert', event: 'raid', eventId: 'e2e-raid-held', source: 'twitch',
      vars: { name: 'Held', viewers: 3 } }) });
  equal(live.status, 204, 'POST /fire of a live alert');
  await heldValue(() => window.__holds.includes(30000), 'a 30 s hold');
  const heldRaid = () => window.__glowcastOverlay.log.some((e) => e.kind === 'queued' && e.event === 'raid');
  await held.clock.runFor(29999);
  equal(await held.evaluate(heldRaid), false, 'the live alert still waits 1 ms before the delay is over');
  await held.clock.runFor(1);
  equal(await held.evaluate(heldRaid), true, 'the live alert plays once the delay is over');
  equal(await invoke('set_alert_sync', { enabled: false, seconds: 30 }), { ok: null }, 'sync off');
  await held.close();

  // Overlay settings reach the open overlays as frames.
  const probe = await context.newPage();
  await probe.goto(`${hub}/overlay/overlay.html?preview=1`);
  await probe.evaluate(() => {
    window.frames_ = [];
    new EventSource('/events').onmessage = (e) => window.frames_.push(JSON.parse(e.data));
  });
  await waitClients(3);
  equal(await invoke('set_overlay_config', { name: 'banner', config: { accent: '#fff', size: 3 } }), { ok: null },
    'set_overlay_config');
  await probe.waitForFunction(() => window.frames_.some((f) => f.t === 'overlay'), null, { timeout: kStuckMs });
  equal(await probe.evaluate(() => window.frames_.find((f) => f.t === 'overlay')),
    { config: { accent: '#fff', size: 3 }, name: 'banner', t: 'overlay' }, 'overlay frame');
  equal(await invoke('get_overlay_config', { name: '../../gc-auth' }), { err: 'not an overlay name: ../../gc-auth' },
    'overlay name refused');

  // The soundboard plays on the overlays.
  equal(await invoke('set_sounds', { sounds: [{ id: 's1', name: 'Horn', file: '/imported/sounds/horn.mp3', volume: 55,
    redeem_title: '', hotkey: '' }] }), { ok: null }, 'set_sounds');
  equal(await invoke('play_sound', { id: 's1' }), { ok: null }, 'play_sound');
  await probe.waitForFunction(() => window.frames_.some((f) => f.t === 'sound'), null, { timeout: kStuckMs });
  equal(await probe.evaluate(() => window.frames_.find((f) => f.t === 'sound')),
    { by: '', file: '/imported/sounds/horn.mp3', name: 'Horn', t: 'sound', volume: 55 }, 'sound frame');
  equal(await invoke('play_sound', { id: 'nope' }), { err: 'sound not found' }, 'play_sound unknown');

  // Profiles switch the whole setup: the new one starts empty and signed out, the first comes back as it was.
  writeFileSync(join(root, 'gc-auth.json'), '{"login":"ann"}');
  const created = await invoke('create_profile', { name: ' Bo ' });
  check(typeof created.ok === 'string' && created.ok.startsWith('p'), `create_profile: ${JSON.stringify(created)}`);
  const listed = (await invoke('list_profiles', {})).ok;
  equal(listed.profiles.map((p) => p.name), ['Default', 'Bo'], 'profile names');
  const firstProfile = listed.active;
  const reloads = () => probe.evaluate(() => window.frames_.filter((f) => f.t === 'control' && f.reload === 'alerts').length);
  const reloadsBefore = await reloads();
  equal(await invoke('switch_profile', { id: created.ok }), { ok: null }, 'switch to Bo');
  check(!existsSync(join(root, 'gc-auth.json')) && !existsSync(join(root, 'imported', 'alerts.json')),
    'the new profile still shows the first one\'s files');
  // The open overlay drops the first profile's designs at once, without reconnecting.
  await overlay.waitForFunction(() => window.__glowcastOverlay.state.designs.length === 0, null, { timeout: kStuckMs });
  check(await reloads() > reloadsBefore, 'a switch tells the overlays to reload their alerts');
  equal(await invoke('switch_profile', { id: firstProfile }), { ok: null }, 'switch back');
  await overlay.waitForFunction(() => window.__glowcastOverlay.state.designs.length === 3, null, { timeout: kStuckMs });
  equal(readFileSync(join(root, 'gc-auth.json'), 'utf8'), '{"login":"ann"}', 'sign-in record back');
  equal(JSON.parse(readFileSync(join(root, 'imported', 'alerts.json'), 'utf8')).source, 'catalog:e2e', 'alerts back');
  equal(await invoke('switch_profile', { id: 'p1' }), { err: 'unknown profile' }, 'unknown profile');

  const starts = await overlay.evaluate(() => window.__glowcastOverlay.log.filter((e) => e.kind === 'start').map((e) => e.event));
  check(!starts.includes('follow') || starts.filter((e) => e === 'follow').length === 1, `muted follow played: ${starts}`);
} finally {
  await context.close();
  program.child.kill('SIGINT');
  outcome = await program.exited;
  rmSync(home, { recursive: true, force: true });
  rmSync(profile, { recursive: true, force: true });
}
try {
  equal(outcome, { code: 0, signal: null }, 'exit after Ctrl-C');
  checkNoPanics(root);
  console.log('overlay_alerts: ok');
} finally {
  rmSync(root, { recursive: true, force: true });
}
