// The voice read-out and Power-up cards in Chromium on a scripted bridge, with the voice engine answered by a stub
// on its loopback address: the engine's states as the card shows them (unreachable, loading, ready, a missing module
// that offers the set-up, another failure), the set-up's progress, auditions (the level-matching gain, the volume,
// one clip at a time, the cache), cloning with consent, the read-out and Power-up saves (the character cap clamps),
// and a "not loaded" Power-up card. Screenshots of both cards with data and in their error states are kept.
import { mkdirSync, mkdtempSync, readFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { check, equal } from './lib/check.mjs';
import { sectionBrowser } from './lib/chromium.mjs';
import { cardShots, keyboardCheck, openCards, runSections } from './lib/cards.mjs';
import { serveUi } from './lib/dashboard.mjs';

const sourceDir = process.env.GC_SOURCE_DIR;
const binaryDir = process.env.GC_BINARY_DIR;
if (!sourceDir || !binaryDir) throw new Error('GC_SOURCE_DIR and GC_BINARY_DIR must be set');
const artefacts = join(binaryDir, 'e2e-artifacts');
mkdirSync(artefacts, { recursive: true });
const scratch = mkdtempSync(join(tmpdir(), 'gc-voice-cards-'));

// A quiet tone (peak 0.0125, RMS 0.0088): its level-matching gain is the cap, 4. Long enough to be still playing
// when the next audition starts.
const quietWav = join(scratch, 'quiet.wav');
const made = spawnSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=30',
  '-af', 'volume=0.1', '-c:a', 'pcm_s16le', quietWav]);
if (made.status !== 0) throw new Error(`ffmpeg: ${made.stderr}`);
const speech = readFileSync(quietWav);

// The engine stub: what /health answers, the voices, and a log of every request.
const engine = { health: null, voices: [], requests: [], cloneAnswer: { status: 201, body: { id: 'me-1' } },
  held: new Map() };
const hold = (voice) => {
  let release;
  const promise = new Promise((r) => { release = r; });
  engine.held.set(voice, { promise, release });
  return () => { engine.held.delete(voice); release(); };
};
const kVoices = [
  { id: 'preset-aria', name: 'Aria', source: 'preset', seconds: 0 },
  { id: 'preset-blake', name: 'Blake', source: 'preset', seconds: 0 },
  { id: 'my-voice-1', name: 'My voice', source: 'clone', seconds: 12.34 },
];
const cors = { 'access-control-allow-origin': '*', 'access-control-allow-headers': 'content-type',
  'access-control-allow-methods': 'GET, POST, DELETE' };

const { server, url } = await serveUi(sourceDir);
// Every section's context: the engine stub, and a hook on the page's audio.
const context = await sectionBrowser(async (c) => {
  await c.route('http://127.0.0.1:4748/**', async (route) => {
    const req = route.request();
    const u = new URL(req.url());
    if (req.method() === 'OPTIONS') return route.fulfill({ status: 204, headers: cors });
    engine.requests.push({ method: req.method(), path: u.pathname, query: Object.fromEntries(u.searchParams),
      body: req.postData() });
    if (u.pathname === '/health') {
      if (!engine.health) return route.abort('connectionrefused');
      return route.fulfill({ status: 200, headers: cors, contentType: 'application/json', body: JSON.stringify(engine.health) });
    }
    if (u.pathname === '/voices' && req.method() === 'GET') {
      return route.fulfill({ status: 200, headers: cors, contentType: 'application/json', body: JSON.stringify({ voices: engine.voices }) });
    }
    if (u.pathname === '/voices' && req.method() === 'POST') {
      return route.fulfill({ status: engine.cloneAnswer.status, headers: cors, contentType: 'application/json',
        body: JSON.stringify(engine.cloneAnswer.body) });
    }
    if (u.pathname.startsWith('/voices/') && req.method() === 'DELETE') {
      return route.fulfill({ status: 200, headers: cors, contentType: 'application/json', body: '{"ok":true}' });
    }
    if (u.pathname === '/speak') {
      // A held voice answers once the test lets it go.
      const held = engine.held.get(u.searchParams.get('voice_id') || '');
      if (held) await held.promise;
      return route.fulfill({ status: 200, headers: cors, contentType: 'audio/wav', body: speech });
    }
    return route.fulfill({ status: 404, headers: cors, body: '{}' });
  });
  // Every gain node and every stopped clip of the page's audio, and two system voices.
  await c.addInitScript(() => {
    window.__gains = [];
    window.__stops = 0;
    const createGain = AudioContext.prototype.createGain;
    AudioContext.prototype.createGain = function () { const g = createGain.call(this); window.__gains.push(g); return g; };
    const stop = AudioBufferSourceNode.prototype.stop;
    AudioBufferSourceNode.prototype.stop = function (...a) { window.__stops += 1; return stop.apply(this, a); };
    if (window.speechSynthesis) {
      const voices = [{ name: 'Zed', lang: 'de-DE' }, { name: 'Alice', lang: 'en-GB' }, { name: 'Alice', lang: 'en-GB' }];
      window.speechSynthesis.getVoices = () => voices;
    }
  });
});

const allCalls = [];
const sections = [];
const section = (name, fn) => sections.push({ name, fn });
const open = (opts) => openCards(context, url, allCalls, opts);
// Range and number inputs take no typed text: set the value as the control would, `release` firing the change as letting go does.
const slide = (page, sel, value, release = true) => page.evaluate(([s, v, r]) => {
  const el = document.querySelector(s);
  el.value = v;
  el.dispatchEvent(new Event('input', { bubbles: true }));
  if (r) el.dispatchEvent(new Event('change', { bubbles: true }));
}, [sel, value, release]);
// The voice cards' module, as the page loaded it.
const kVoiceModule = '/pages/tools/tts.js';
const TTS_CACHED = (page, key) => page.evaluate(async ([src, k]) => [...(await import(src)).TTS.synthCache.keys()]
  .some((c) => c.startsWith(`${k}|`)), [kVoiceModule, key]);
const reset = (health = null, voices = kVoices) => { engine.held.clear(); engine.health = health; engine.voices = voices; engine.requests = []; };

const kPower = { enabled: true, match_name: 'Message Effects', voice_id: 'gone-voice', min_bits: 100,
  cooldown_secs: 30, char_cap: 150, say_name: false, use_moderation: true };
const kAnswers = {
  tts_port: { ok: 4748 },
  tts_running: { ok: false },
  tts_env_status: { ok: { ready: false } },
  tts_start: { ok: null },
  tts_stop: { ok: null },
  tts_setup_env: { ok: null },
  media_tools_status: { ok: { available: true } },
  setup_media_tools: { ok: null },
  get_readout_voice: { ok: { voice_id: 'preset-aria', enabled: true, volume: 50 } },
  set_readout_voice: { ok: null },
  pick_voice_sample: { ok: '/home/streamer/clips/me.mp4' },
  get_power_tts: { ok: kPower },
  set_power_tts: { ok: null },
  test_power_tts: { ok: null },
};
const running = { ...kAnswers, tts_running: { ok: true } };

section('engine states from /health: unreachable, loading, ready, a missing module, another failure', async () => {
  reset();
  // On Playwright's clock (running on as the wall's does), so that a poll's pause can be run through.
  const d = await open({ answers: running, tab: 'tools', clock: true });
  const p = d.page;
  await d.until(async () => /^starting sidecar\.+$/.test(await d.text('#tts-status')), 'unreachable engine');
  const first = await d.text('#tts-status');
  await d.until(async () => (await d.text('#tts-status')) !== first, 'the dots move on while it stays unreachable');
  check(await p.locator('#tts-stop').isVisible(), 'a running engine shows as on');
  check(await p.locator('#tts-device').isDisabled(), 'the device is locked while on');
  equal(await d.text('#tts-voices .empty'), "Loading your voices… they'll appear here in a moment.", 'list while loading');

  engine.health = { ready: false, error: null, device: 'cuda', voices: 0, engine: 'chatterbox' };
  await d.until(async () => (await d.text('#tts-tag')) === 'loading', 'loading tag');
  check(/^loading the neural voice model on cuda\.{1,3} \(first run downloads ~2 GB\)$/.test(await d.text('#tts-status')),
    `loading text: ${await d.text('#tts-status')}`);

  engine.health = { ready: true, error: '', device: 'cuda', voices: 3, engine: 'chatterbox' };
  await d.until(async () => (await d.text('#tts-tag')) === 'ready · cuda', 'ready tag');
  equal(await d.text('#tts-status'), 'Ready on CUDA with the neural voice model · 3 voices.', 'ready text');
  equal(await p.locator('#tts-device option').allTextContents(), ['GPU (CUDA)', 'CPU', 'Automatic'],
    'the neural engine keeps the GPU on offer');
  await d.until(async () => (await p.locator('#tts-voices .voice-row').count()) === 6, 'the voice list');
  equal(await d.texts('#tts-voices .voice-name b'), ['Aria', 'Blake', 'Default (built-in clone)', 'My voice', 'Alice', 'Zed'],
    'presets, the default clone and clones, then the system voices (English first, each once)');
  equal(await d.texts('#tts-voices .subhead'), ['Preset voices built-in', 'Your cloned voices'], 'groups');
  equal(await d.text('#tts-voices [data-key="my-voice-1"] small'), '12.3s', 'clip length with one decimal');
  equal(await d.text('#tts-voices [data-key="preset-aria"] .voice-used'), '✓ In use', 'the stored read-out voice');
  equal(await p.locator('#tts-voices [data-key="my-voice-1"] button', { hasText: 'Remove' }).count(), 1, 'clones can go');
  equal(await p.locator('#tts-voices [data-key="preset-blake"] button', { hasText: 'Remove' }).count(), 0, 'presets stay');
  const polls = engine.requests.filter((r) => r.path === '/health').length;
  await p.clock.runFor(10 * 1500);
  await d.settle();
  equal(engine.requests.filter((r) => r.path === '/health').length, polls, 'ready ends the polling');
  equal(await p.locator('#ptts-voice option').allTextContents(),
    ['Same as read-out voice', 'System: Alice', 'Aria', 'Blake', 'My voice', 'gone-voice'],
    'the Power-up picker: system English voices, engine voices by name, the saved voice kept');
  equal(await p.inputValue('#ptts-voice'), 'gone-voice', 'a saved voice not in the list stays selected');
  await d.done();

  for (const [error, tts_stops, status, setupShown] of [
    ["ModuleNotFoundError: No module named 'chatterbox'", 1, 'Voice engine deps are missing — set up the runtime once below.', true],
    ['ImportError: libtorch_cuda.so', 1, 'Voice engine deps are missing — set up the runtime once below.', true],
    ['CUDA out of memory', 0, 'model failed: CUDA out of memory', false],
  ]) {
    reset({ ready: false, error, device: 'cpu', voices: 0 });
    const e = await open({ answers: running, tab: 'tools' });
    await e.until(async () => (await e.text('#tts-tag')) === 'error', `error tag for ${error}`);
    await e.until(async () => (await e.text('#tts-status')) === status, `status for ${error}`);
    equal((await e.calls('tts_stop')).length, tts_stops, `engine stopped for ${error}`);
    equal(await e.page.locator('#tts-setup').isVisible(), setupShown, `set-up offered for ${error}`);
    if (setupShown) check(await e.page.locator('#tts-start').isVisible(), 'the engine shows as off');
    await e.done();
  }
});

section('start, a Python rejection offers the set-up, its progress, then the engine starts', async () => {
  reset();
  const d = await open({ answers: { ...kAnswers, tts_start: { err: 'could not start Python (No such file or directory). Is Python installed and on PATH?',
      kind: 'not_found' } }, tab: 'tools' });
  const p = d.page;
  equal(await d.text('#tts-voices .engine-off'), 'Turn on the voice engine to use the 9 preset voices & clone your own.Turn on voice engine', 'engine off');
  await p.selectOption('#tts-device', 'cpu');
  await p.click('#tts-start');
  await d.until(() => p.locator('#tts-setup').isVisible(), 'the set-up panel');
  equal(await d.text('#tts-status'), "Voice cloning isn't set up yet. Alerts still read aloud in your browser voice until then.", 'set-up note');
  equal((await d.calls('tts_start'))[0].args, { device: 'cpu' }, 'start with the chosen device');
  await p.click('#tts-setup-btn');
  await d.until(() => d.calls('tts_setup_env').then((c) => c.length === 1), 'set-up call');
  equal((await d.calls('tts_setup_env'))[0].args, { device: 'cpu' }, 'set-up device');
  check(await p.locator('#tts-setup-btn').isDisabled(), 'set-up button off while it runs');
  await d.emit('listener', { kind: 'tts_setup_start' });
  await d.emit('listener', { kind: 'tts_setup_progress', stage: 'Installing PyTorch (CPU build, ~250 MB)…', detail: 'Resolved 12 packages', pct: 30 });
  equal([await d.text('#tts-stage'), await d.text('#tts-detail'), await p.evaluate(() => document.getElementById('tts-bar').style.width)],
    ['Installing PyTorch (CPU build, ~250 MB)…', 'Resolved 12 packages', '30%'], 'progress');
  await d.emit('listener', { kind: 'tts_setup_error', text: 'verify failed: No module named torch' });
  equal(await d.text('#tts-stage'), 'setup failed: verify failed: No module named torch', 'set-up error');
  check(!(await p.locator('#tts-setup-btn').isDisabled()), 'the button comes back after an error');
  equal((await d.feedLines()).filter((l) => l.includes('verify failed') || l.includes('Resolved') || l === ''),
    ['voice engine setup failed: verify failed: No module named torch'], 'the set-up in the feed once, without its output lines');

  // A set-up that finishes starts the engine 800 ms later.
  await p.evaluate(() => { window.__mock.answers.tts_start = { ok: null }; });
  await d.emit('listener', { kind: 'tts_setup_done' });
  equal(await d.text('#tts-stage'), 'Done — starting the voice engine…', 'done stage');
  await d.until(() => d.calls('tts_start').then((c) => c.length === 2), 'the start after the set-up');
  await d.until(() => p.locator('#tts-stop').isVisible(), 'engine on');
  check(!(await p.locator('#tts-setup').isVisible()), 'the set-up panel goes');
  check((await d.feedLines()).includes('voice engine starting'), 'start in the feed');
  await p.click('#tts-stop');
  await d.until(async () => (await d.text('#tts-status')) === 'Engine off.', 'stopped');
  equal((await d.calls('tts_stop')).length, 1, 'tts_stop');
  await d.done();

  const other = await open({ answers: { ...kAnswers, tts_start: { err: 'sidecar not found at /opt/tts/server.py' } }, tab: 'tools' });
  await other.page.click('#tts-start');
  await other.until(async () => (await other.text('#tts-status')) === "couldn't start: sidecar not found at /opt/tts/server.py", 'other rejection');
  check(!(await other.page.locator('#tts-setup').isVisible()), 'no set-up for another rejection');
  await other.done();

  // Media tools missing: they are fetched first, and a failed fetch starts nothing.
  const tools = await open({ answers: { ...kAnswers, media_tools_status: { ok: { available: false } } }, tab: 'tools' });
  await tools.page.click('#tts-start');
  await tools.until(() => tools.calls('setup_media_tools').then((c) => c.length === 1), 'media tools set-up');
  await tools.emit('listener', { kind: 'media_setup_error', text: 'ffmpeg and ffprobe were not found' });
  await tools.until(async () => (await tools.text('#tts-status')) === 'media tools failed: ffmpeg and ffprobe were not found', 'media failure');
  equal((await tools.calls('tts_start')).length, 0, 'no start without media tools');
  await tools.done();
});

section('a voice tapped while another still loads: only the last tap plays, its row marked', async () => {
  reset({ ready: true, device: 'cpu', voices: 3 });
  const d = await open({ answers: running, tab: 'tools' });
  const p = d.page;
  const state = (key) => d.text(`#tts-voices [data-key="${key}"] .voice-state`);
  const states = async () => [await state('preset-aria'), await state('preset-blake'), await state('')];
  const speaks = () => engine.requests.filter((r) => r.path === '/speak').length;
  await d.until(() => p.locator('#tts-voices [data-key="preset-blake"]').isVisible(), 'voices');

  // Aria is still being synthesised when Blake, answered at once, is tapped.
  const releaseAria = hold('preset-aria');
  await p.click('button[aria-label="Hear Aria"]');
  await d.until(async () => speaks() === 1 && (await state('preset-aria')) === 'loading…', 'Aria loading');
  await p.click('button[aria-label="Hear Blake"]');
  await d.until(() => p.evaluate(() => window.__gains.length === 1), 'Blake plays');
  await d.until(async () => JSON.stringify(await states()) === JSON.stringify(['', '♪ playing', '']), 'only Blake marked');
  releaseAria();
  await d.until(() => TTS_CACHED(p, 'preset-aria'), 'Aria\'s late clip cached');
  await d.settle();
  equal(await p.evaluate(() => [window.__gains.length, window.__stops]), [1, 0], 'Aria\'s late clip neither played nor stopped Blake');
  equal(await states(), ['', '♪ playing', ''], 'marks after the late clip');

  // Both still loading: the mark is on the last tapped row, and the first answer to arrive is not played either.
  const releaseBlake = hold('preset-blake');
  const releaseDefault = hold('');
  await p.evaluate(async (src) => (await import(src)).TTS.synthCache.clear(), kVoiceModule);
  await p.click('button[aria-label="Hear Blake"]');
  await d.until(async () => (await state('preset-blake')) === 'loading…', 'Blake loading');
  await p.click('button[aria-label="Hear Default (built-in clone)"]');
  await d.until(async () => JSON.stringify(await states()) === JSON.stringify(['', '', 'loading…']), 'the mark on the default row');
  releaseBlake();
  await d.until(() => TTS_CACHED(p, 'preset-blake'), 'Blake\'s clip cached');
  await d.settle();
  equal(await p.evaluate(() => window.__gains.length), 1, 'the superseded clip did not play');
  releaseDefault();
  await d.until(() => p.evaluate(() => window.__gains.length === 2), 'the default clone plays');
  await d.until(async () => JSON.stringify(await states()) === JSON.stringify(['', '', '♪ playing']), 'the default row playing');
  await d.done();
});

section('auditions: level-matching gain times the volume, volume 0, one clip at a time, the cache', async () => {
  reset({ ready: true, device: 'cpu', voices: 3 });
  const d = await open({ answers: running, tab: 'tools' });
  const p = d.page;
  // The gain rule on made-up clips: silence, a quiet clip (cap 4), a loud one with peaks, and a long one sampled.
  const gains = await p.evaluate(async (src) => {
    const { computeGain } = await import(src);
    const tone = (n, amp, every = 0, peak = 0) => Float32Array.from({ length: n },
      (_, i) => (every && i % every === 0 ? peak : amp * Math.sin(i / 7)));
    return [computeGain(new Float32Array(1000)), computeGain(tone(48000, 0.01)), computeGain(tone(48000, 0.3)),
      computeGain(tone(48000, 0.01, 1000, 0.9)), computeGain(tone(800000, 0.3))];
  }, kVoiceModule);
  const near = (a, b) => Math.abs(a - b) < 0.02;
  check(gains[0] === 1, `silence keeps gain 1: ${gains[0]}`);
  check(gains[1] === 4, `quiet clip capped at 4: ${gains[1]}`);
  check(near(gains[2], 0.09 / (0.3 / Math.SQRT2)), `loud clip to RMS 0.09: ${gains[2]}`);
  check(near(gains[3] * 0.9, 0.97), `peaks held at 0.97: ${gains[3]}`);
  check(near(gains[4], gains[2]), `a long clip is sampled to the same gain: ${gains[4]}`);

  await d.until(() => p.locator('#tts-voices [data-key="preset-blake"]').isVisible(), 'voices');
  await p.click('#tts-voices [data-key="preset-blake"] button[aria-label="Hear Blake"]');
  await d.until(() => p.evaluate(() => window.__gains.length === 1), 'a clip plays');
  const speak = engine.requests.filter((r) => r.path === '/speak');
  equal(speak.map((r) => r.query), [{ text: 'Thanks for the five dollars, you absolute legend!', voice_id: 'preset-blake' }], 'the speech request');
  check(near(await p.evaluate(() => window.__gains[0].gain.value), 4 * 0.5), 'gain 4 at a slider of 50%');
  await d.until(async () => (await d.text('#tts-voices [data-key="preset-blake"] .voice-state')) === '♪ playing', 'playing mark');

  // A second voice stops the first clip; the default clone asks without a voice id.
  await p.click('#tts-voices [data-key=""] button[aria-label="Hear Default (built-in clone)"]');
  await d.until(() => p.evaluate(() => window.__gains.length === 2), 'second clip');
  check(await p.evaluate(() => window.__stops) >= 1, 'the first clip was stopped');
  equal(engine.requests.filter((r) => r.path === '/speak').at(-1).query, { text: 'Thanks for the five dollars, you absolute legend!' }, 'default clone');
  // The same voice and text again comes from the cache.
  await p.click('#tts-voices [data-key="preset-blake"] button[aria-label="Hear Blake"]');
  await d.until(() => p.evaluate(() => window.__gains.length === 3), 'cached clip');
  equal(engine.requests.filter((r) => r.path === '/speak').length, 2, 'no second request for a cached clip');

  // Volume 0 refuses before anything is asked.
  await slide(p, '#tts-volume', '0', false);
  await p.click('#tts-voices [data-key="preset-aria"] button[aria-label="Hear Aria"]');
  await p.click('#tts-test');
  await d.until(async () => (await d.toasts()).filter((t) => t === 'Volume is at 0% — raise the slider').length === 2, 'refusals');
  equal(engine.requests.filter((r) => r.path === '/speak').length, 2, 'nothing requested at volume 0');

  // The custom test speaks the read-out voice with the typed words.
  await slide(p, '#tts-volume', '100', false);
  await p.fill('#tts-test-text', '  hello chat  ');
  await p.click('#tts-test');
  await d.until(async () => (await d.text('#tts-test-st')) === '▶ Aria', 'test label');
  equal(engine.requests.filter((r) => r.path === '/speak').at(-1).query, { text: 'hello chat', voice_id: 'preset-aria' }, 'custom text');
  await d.done();

  reset();
  const off = await open({ answers: kAnswers, tab: 'tools' });
  await off.page.evaluate(async (src) => (await import(src)).auditionVoice('preset-aria', 'hi'), kVoiceModule);
  check((await off.toasts()).includes('Start the voice engine to hear this voice'), 'engine voice while off');
  equal(engine.requests.filter((r) => r.path === '/speak').length, 0, 'nothing asked of an engine that is off');
  await off.done();
});

section('read-out settings: Use, the box and the slider save; a refused save says so', async () => {
  reset({ ready: true, device: 'cpu', voices: 3 });
  const d = await open({ answers: running, tab: 'tools', clock: true });
  const p = d.page;
  await d.until(() => p.locator('#tts-voices [data-key="my-voice-1"]').isVisible(), 'voices');
  // The saved mark fades after a second on the page's clock, paused while the test reads it.
  await p.clock.pauseAt(await p.evaluate(() => Date.now() + 1000));
  await p.click('#tts-voices [data-key="my-voice-1"] button[aria-label="Use My voice"]');
  await d.until(() => d.calls('set_readout_voice').then((c) => c.length === 1), 'save on Use');
  equal((await d.calls('set_readout_voice'))[0].args, { voiceId: 'my-voice-1', enabled: true, volume: 50 }, 'Use');
  await d.until(async () => (await d.text('#tts-save-st')) === 'saved ✓', 'saved mark');
  await p.clock.runFor(1201);
  equal(await d.text('#tts-save-st'), '', 'the mark gone after its time');
  await p.clock.resume();
  equal(await d.text('#tts-voices [data-key="my-voice-1"] .voice-used'), '✓ In use', 'now in use');
  await p.click('#tts-voices [data-key=""] button[aria-label="Use Default (built-in clone)"]');
  await p.uncheck('#tts-enabled');
  await slide(p, '#tts-volume', '65');
  await d.until(() => d.calls('set_readout_voice').then((c) => c.length === 4), 'more saves');
  equal((await d.calls('set_readout_voice')).slice(1).map((c) => c.args), [
    { voiceId: null, enabled: true, volume: 50 }, { voiceId: null, enabled: false, volume: 50 },
    { voiceId: null, enabled: false, volume: 65 }], 'default clone as null, the box, the slider');
  equal(await d.text('#tts-volume-val'), '65%', 'slider label');
  await d.done();

  const refused = await open({ answers: { ...running, set_readout_voice: { err: 'could not write tts.json: disk full' } }, tab: 'tools' });
  await refused.page.uncheck('#tts-enabled');
  await refused.until(async () => (await refused.text('#tts-save-st')) === "couldn't save: could not write tts.json: disk full", 'refusal');
  check((await refused.toasts()).includes("Couldn't save read-out setting"), 'refusal toast');
  await refused.done();

  // Go-live start: only with the runtime ready, no engine running, read-outs on and an engine voice.
  for (const [voice, autolive, starts] of [['preset-aria', null, 1], ['browser:Alice', null, 0], ['preset-aria', '0', 0]]) {
    reset();
    const storage = autolive === null ? {} : { 'gc.tts.autolive': autolive };
    const live = await open({ answers: { ...kAnswers, tts_env_status: { ok: { ready: true } },
      get_readout_voice: { ok: { voice_id: voice, enabled: true, volume: 80 } } }, tab: 'home', storage });
    await live.settle();
    await live.emit('listener', { kind: 'stream_online' });
    await live.settle();
    await live.settle();
    equal((await live.calls('tts_start')).length, starts, `go-live start with ${voice}, autolive ${autolive}`);
    await live.done();
  }
  // Showing the tools page with the runtime ready starts the engine once per page load.
  reset();
  const show = await open({ answers: { ...kAnswers, tts_env_status: { ok: { ready: true } } }, tab: 'home' });
  await show.page.click('.rnav[data-tab="tools"]');
  await show.until(() => show.calls('tts_start').then((c) => c.length === 1), 'start on showing the tools page');
  await show.page.click('.rnav[data-tab="home"]');
  await show.page.click('.rnav[data-tab="tools"]');
  await show.settle();
  equal((await show.calls('tts_start')).length, 1, 'one automatic start per page load');
  await show.done();
});

section('cloning: Save waits for name, clip and consent; the engine refusal and success', async () => {
  reset({ ready: true, device: 'cpu', voices: 3 });
  const d = await open({ answers: running, tab: 'tools' });
  const p = d.page;
  await d.until(() => p.locator('#tts-clone-open').isVisible(), 'clone button');
  await p.click('#tts-clone-open');
  const saveOff = () => p.locator('#tts-clone-save').isDisabled();
  check(await saveOff(), 'empty form');
  await p.fill('#tts-clone-name', 'Me');
  check(await saveOff(), 'name only');
  await p.click('#tts-clone-pick');
  await d.until(async () => (await p.inputValue('#tts-clone-path')) === '/home/streamer/clips/me.mp4', 'picked clip');
  check(await saveOff(), 'no consent yet');
  await p.check('#tts-consent');
  check(!(await saveOff()), 'all three given');
  await p.fill('#tts-clone-name', '   ');
  check(await saveOff(), 'a blank name');
  await p.fill('#tts-clone-name', 'Me');

  engine.cloneAnswer = { status: 400, body: { error: 'could not read that clip' } };
  await p.click('#tts-clone-save');
  await d.until(async () => (await d.text('#tts-clone-st')) === 'failed: could not read that clip', 'clone refusal');
  check(!(await saveOff()), 'Save comes back after a failure');
  const post = engine.requests.find((r) => r.method === 'POST');
  equal(JSON.parse(post.body), { name: 'Me', sample_path: '/home/streamer/clips/me.mp4', consent: true, source: '' }, 'clone body');

  engine.cloneAnswer = { status: 201, body: { id: 'me-1' } };
  engine.voices = [...kVoices, { id: 'me-1', name: 'Me', source: 'clone', seconds: 14 }];
  await p.click('#tts-clone-save');
  await d.until(async () => (await d.feedLines()).includes('voice added: Me'), 'voice added');
  check(!(await p.locator('#tts-clone').isVisible()), 'the form closes');
  await d.until(() => p.locator('#tts-voices [data-key="me-1"]').isVisible(), 'the new voice is listed');
  engine.voices = kVoices;
  await p.click('#tts-voices [data-key="me-1"] button[aria-label="Remove Me"]');
  await d.until(async () => (await d.feedLines()).includes('voice removed: Me'), 'voice removed');
  equal(engine.requests.filter((r) => r.method === 'DELETE').map((r) => r.path), ['/voices/me-1'], 'removal');
  await d.done();
});

section('Power-up card: load, the character cap and whole numbers, save on the box, test', async () => {
  reset();
  const d = await open({ answers: kAnswers, tab: 'tools' });
  const p = d.page;
  await d.until(async () => !(await p.locator('#ptts-save').isDisabled()), 'loaded');
  equal([await p.isChecked('#ptts-enabled'), await p.inputValue('#ptts-match'), await p.inputValue('#ptts-min'),
    await p.inputValue('#ptts-cooldown'), await p.inputValue('#ptts-cap'), await p.isChecked('#ptts-sayname')],
  [true, 'Message Effects', '100', '30', '150', false], 'fields from the stored settings');
  for (const [cap, min, cooldown, want] of [['5', '-3', '', [20, 0, 0]], ['900', '12', '45', [500, 12, 45]],
    ['abc', '7.9', '10', [200, 7, 10]], ['250', '0', '0', [250, 0, 0]]]) {
    await slide(p, '#ptts-cap', cap, false);
    await slide(p, '#ptts-min', min, false);
    await slide(p, '#ptts-cooldown', cooldown, false);
    await p.click('#ptts-save');
    await d.settle();
    const c = (await d.calls('set_power_tts')).at(-1).args.config;
    equal([c.char_cap, c.min_bits, c.cooldown_secs], want, `cap ${cap}, bits ${min}, cooldown ${cooldown}`);
    equal(await p.inputValue('#ptts-cap'), String(want[0]), 'the field shows what was saved');
  }
  equal((await d.calls('set_power_tts')).at(-1).args.config, { enabled: true, match_name: 'Message Effects',
    voice_id: 'gone-voice', min_bits: 0, cooldown_secs: 0, char_cap: 250, say_name: false, use_moderation: true }, 'whole record');
  equal(await d.text('#ptts-status'), 'on · Power-up "Message Effects" · 0s cooldown', 'status on');
  await p.uncheck('#ptts-enabled');
  await d.until(async () => (await d.text('#ptts-status')) === 'off (safe for tourney)', 'the box saves at once');
  equal((await d.calls('set_power_tts')).at(-1).args.config.enabled, false, 'saved off');
  await p.click('#ptts-test');
  await d.until(async () => (await d.text('#ptts-status')) === 'playing test read-out… (needs the alert overlay in OBS)', 'test');
  equal((await d.calls('test_power_tts'))[0].args, { text: null }, 'test text null');
  await d.done();

  const failed = await open({ answers: { ...kAnswers, get_power_tts: { err: 'settings unreadable' },
    set_power_tts: { err: 'invalid Power-up TTS config: bad' } }, tab: 'tools' });
  await failed.until(() => failed.page.locator('#card-ptts .load-failed').isVisible(), 'not loaded');
  check(await failed.page.locator('#ptts-save').isDisabled(), 'no save after a failed load');
  await failed.page.evaluate(() => { window.__mock.answers.get_power_tts = { ok: {} }; });
  await failed.page.click('#card-ptts .load-failed button');
  await failed.until(async () => !(await failed.page.locator('#ptts-save').isDisabled()), 'retry loads');
  equal([await failed.page.inputValue('#ptts-cooldown'), await failed.page.inputValue('#ptts-cap'),
    await failed.page.isChecked('#ptts-enabled'), await failed.page.isChecked('#ptts-mod')], ['60', '200', false, true], 'defaults');
  await failed.page.click('#ptts-save');
  await failed.until(async () => (await failed.text('#ptts-status')) === 'invalid Power-up TTS config: bad', 'refused save');
  check((await failed.toasts()).includes('invalid Power-up TTS config: bad'), 'refusal toast');
  await failed.done();
});

section('keyboard: every input labelled, tab order, visible focus', async () => {
  reset({ ready: true, device: 'cpu', voices: 3 });
  const d = await open({ answers: running, tab: 'tools' });
  await d.until(() => d.page.locator('#tts-clone-open').isVisible(), 'engine on');
  await d.page.click('#tts-clone-open');
  for (const card of ['#card-tts', '#card-ptts']) await keyboardCheck(d.page, card);
  await d.done();
});

section('layout: both cards with data and in their error states, 1280x800 and 800x600', async () => {
  const states = {
    data: { answers: running, after: async (d) => {
      engine.health = { ready: true, device: 'cuda', voices: 3 };
      await d.until(() => d.page.locator('#tts-voices .voice-row').count().then((n) => n >= 4), 'voices shown');
      await d.page.click('#tts-clone-open');
      await d.page.fill('#tts-clone-name', 'My stream voice');
    } },
    error: { answers: { ...kAnswers, get_power_tts: { err: 'settings unreadable' },
      tts_start: { err: 'could not start Python (No such file or directory). Is Python installed and on PATH?',
      kind: 'not_found' } },
    after: async (d) => {
      await d.page.click('#tts-start');
      await d.until(() => d.page.locator('#tts-setup').isVisible(), 'set-up offer');
      await d.page.click('#tts-setup-btn');
      await d.emit('listener', { kind: 'tts_setup_progress', stage: 'Installing PyTorch (GPU build, ~2.5 GB)…',
        detail: 'Downloading torch-2.6.0+cu124-cp312-cp312-manylinux1_x86_64.whl (768.5 MiB)', pct: 30 });
    } },
  };
  reset();
  await cardShots(open, artefacts, states, [['tools', '#card-tts'], ['tools', '#card-ptts']]);
});

await runSections(sections, allCalls, binaryDir, async () => {
  await context.close();
  server.close();
}, [context]);
