// The soundboard and loudness cards (alerts page) and the clip trimmer and vertical clip cards (tools page) in
// Chromium on a scripted bridge: the preview address rules and level, whole-list saves, hotkeys already taken,
// the one media-tools provisioning shared by its callers, the trimmer's selection rules and its cut. Screenshots are
// kept.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { check, equal, fail, kStuckMs } from './lib/check.mjs';
import { sectionBrowser } from './lib/chromium.mjs';
import { cardShots, keyboardCheck, openCards, runSections } from './lib/cards.mjs';
import { serveUi } from './lib/dashboard.mjs';

const sourceDir = process.env.GC_SOURCE_DIR;
const binaryDir = process.env.GC_BINARY_DIR;
if (!sourceDir || !binaryDir) throw new Error('GC_SOURCE_DIR and GC_BINARY_DIR must be set');
const artefacts = join(binaryDir, 'e2e-artifacts');
mkdirSync(artefacts, { recursive: true });

const { server, url } = await serveUi(sourceDir);
const context = await sectionBrowser();
// Waits for the page's own answer handlers (a status line, a toast): they run a moment after the call is seen.
async function settles(read, want, what) {
  for (const end = Date.now() + kStuckMs; Date.now() < end; await new Promise((r) => setTimeout(r, 25))) {
    if (await read()) return;
  }
  fail(`${what}: ${want}`);
}
const allCalls = [];
const sections = [];
const section = (name, fn) => sections.push({ name, fn });

const kSounds = [
  { id: 's1', name: 'Horn', file: '/imported/sounds/horn.mp3', volume: 70, redeem_title: 'Honk', hotkey: 'Control+Shift+KeyH' },
  { id: 's2', name: 'Drum', file: 'imported/sounds/drum.wav', volume: 80, redeem_title: '', hotkey: '' },
  { id: 's3', name: 'Remote', file: 'https://cdn.example.com/x.mp3', volume: 50, redeem_title: '', hotkey: '' },
];
const kProbe = { path: '/home/me/Videos/raid moment.mkv', name: 'raid moment.mkv', class: 'video', duration: 20,
  width: 1280, height: 720, has_audio: true, has_video: true, vcodec: 'h264', acodec: 'aac', format: 'mkv', size_bytes: 2048000 };
const kAnswers = {
  get_sounds: { ok: kSounds },
  set_sounds: { ok: null },
  play_sound: { ok: null },
  import_sound: { ok: '/imported/sounds/Air Horn.mp3' },
  overlay_url: { ok: 'http://127.0.0.1:4747/overlay/sounds.html' },
  normalize_alert_sounds: { ok: null },
  restore_original_sounds: { ok: 'restored 3 sounds' },
  media_tools_status: { ok: { available: true } },
  setup_media_tools: { ok: null },
  media_dir: { ok: '/home/me/.local/share/glowcast/media' },
  pick_media_file: { ok: '/home/me/Videos/raid moment.mkv' },
  probe_media: { ok: kProbe },
  pick_save_path: { ok: '/tmp/out.mkv' },
  trim_media: { ok: '/home/me/.local/share/glowcast/media/raid moment-trim.mkv' },
  make_vertical: { ok: '/home/me/.local/share/glowcast/media/raid moment-vertical.mp4' },
  reveal_file: { ok: null },
  open_external: { ok: null },
  get_overlay_config: { ok: {} },
};
// Audio that records what it was asked to play instead of playing.
function recordingAudio() {
  window.__played = [];
  window.Audio = class {
    constructor(src) { this.src = src; this.volume = 1; this.listeners = {}; window.__played.push(this); }
    addEventListener(k, f) { this.listeners[k] = f; }
    play() { return Promise.resolve(); }
    pause() { this.paused = true; }
    removeAttribute() {}
    load() {}
  };
}
const open = (opts) => openCards(context, url, allCalls, { tab: 'alerts', answers: kAnswers, ...opts });
const saved = async (d) => (await d.calls('set_sounds')).map((c) => c.args.sounds);

section('soundboard: previews from the hub or the remote address, the level, live, import, edits saved whole', async () => {
  const d = await open({ storage: { 'glowcast.soundPreviewVolume': '90' } });
  const p = d.page;
  await p.evaluate(recordingAudio);
  await d.until(async () => (await p.locator('.snd-pad').count()) === 3, 'pads');
  equal([await p.inputValue('#snd-preview-vol'), await d.text('#snd-preview-out')], ['60', '60%'], 'a stored 90 is 60');
  const pads = p.locator('.snd-pad');
  for (const [i, src] of [[0, 'http://127.0.0.1:4747/imported/sounds/horn.mp3'], [1, 'http://127.0.0.1:4747/imported/sounds/drum.wav'],
    [2, 'https://cdn.example.com/x.mp3']]) {
    await pads.nth(i).click();
    equal(await p.evaluate(() => window.__played.at(-1).src), src, `preview address ${i}`);
  }
  equal(await p.evaluate(() => window.__played.at(-1).volume), 0.6, 'at the preview level');
  check(await pads.nth(2).evaluate((b) => b.classList.contains('playing')), 'the playing pad is marked');
  check(!(await pads.nth(0).evaluate((b) => b.classList.contains('playing'))), 'the earlier mark moved');
  equal(await p.evaluate(() => window.__played.length), 3, 'a remote file is fetched only when played');
  check((await d.text('.snd-item:nth-child(3) .snd-pad small')).includes('remote'), 'a remote file says so');

  await p.locator('.snd-item').nth(0).getByRole('button', { name: 'Send Horn live' }).click();
  await d.until(async () => (await d.calls('play_sound')).length === 1, 'play');
  equal((await d.calls('play_sound'))[0].args, { id: 's1' }, 'send live');

  await p.click('#snd-import');
  await d.until(async () => (await saved(d)).length === 1, 'import saved');
  const added = (await saved(d))[0].at(-1);
  check(/^s\d{13}$/.test(added.id), `new id ${added.id}`);
  equal({ ...added, id: 'x' }, { id: 'x', name: 'Air Horn', file: '/imported/sounds/Air Horn.mp3', volume: 80,
    redeem_title: '', hotkey: '' }, 'the imported sound');
  equal((await saved(d))[0].length, 4, 'the whole list is saved');

  const item = (i) => p.locator('.snd-item').nth(i);
  await item(1).getByRole('button', { name: 'Edit Drum' }).click();
  await item(1).locator('input[aria-label="Reward title of Drum"]').fill('Drum roll');
  await item(1).locator('input[aria-label="Reward title of Drum"]').press('Tab');
  await d.until(async () => (await saved(d)).length === 2, 'reward saved');
  equal((await saved(d))[1][1].redeem_title, 'Drum roll', 'reward title');
  await d.done();
});

section('soundboard hotkeys: a taken combo is refused and nothing saved; a free one binds', async () => {
  const d = await open();
  const p = d.page;
  await d.until(async () => (await p.locator('.snd-pad').count()) === 3, 'pads');
  const item = (i) => p.locator('.snd-item').nth(i);
  await item(1).getByRole('button', { name: 'Edit Drum' }).click();
  await item(1).getByRole('button', { name: 'Hotkey of Drum' }).click();
  await p.keyboard.press('Control+Shift+KeyH');
  await d.until(async () => (await d.toasts()).some((t) => t.includes('is already on "Horn"')), 'refused');
  equal(await d.toasts().then((t) => t.find((x) => x.includes('already'))), 'Ctrl+Shift+H is already on "Horn"', 'toast');
  equal(await saved(d), [], 'nothing saved');
  await item(1).getByRole('button', { name: 'Edit Drum' }).click();
  await item(1).getByRole('button', { name: 'Hotkey of Drum' }).click();
  await p.keyboard.press('Alt+KeyD');
  await d.until(async () => (await saved(d)).length === 1, 'bound');
  equal((await saved(d))[0][1].hotkey, 'Alt+KeyD', 'the canonical combo is saved');
  await settles(async () => (await d.toasts()).includes('Hotkey Alt+D → Drum'), 'Hotkey Alt+D → Drum', 'bind toast');
  equal(await item(1).locator('.snd-actions .tag').textContent(), 'Alt+D', 'the chip');
  await d.done();

  const failed = await open({ answers: { ...kAnswers, get_sounds: { err: 'read sounds.json: denied' } } });
  await failed.until(async () => failed.page.locator('#card-sounds .load-failed').isVisible(), 'not loaded');
  check(await failed.page.locator('#snd-import').isDisabled(), 'no import over a failed load');
  await failed.done();
});

section('media tools: one provisioning for every caller; normalising waits for it', async () => {
  const d = await open({ answers: { ...kAnswers, media_tools_status: { ok: { available: false } } } });
  const p = d.page;
  await d.settle();
  await p.click('#normalize');
  await d.until(async () => (await d.text('#normalize-status')) === 'fetching media tools (one-time ~210 MB)…', 'fetching');
  await p.click('.rnav[data-tab="tools"]');
  await p.click('#trim-open');
  await d.settle();
  equal((await d.calls('setup_media_tools')).length, 1, 'the second caller waits for the same provisioning');
  equal((await d.calls('normalize_alert_sounds')).length, 0, 'nothing normalised before the tools are there');
  await d.emit('listener', { kind: 'media_setup_progress', stage: 'unpacking ffmpeg' });
  await settles(async () => (await d.text('#trim-status')) === 'unpacking ffmpeg', 'unpacking ffmpeg', 'the latest caller shows the progress');
  await d.emit('listener', { kind: 'media_setup_done' });
  await d.until(async () => (await d.calls('normalize_alert_sounds')).length === 1, 'normalise after the tools');
  await d.until(async () => (await d.calls('probe_media')).length === 1, 'the trimmer went on too');
  await p.click('.rnav[data-tab="alerts"]');
  await p.click('#restore-sounds');
  await d.until(async () => (await d.text('#normalize-status')) === 'restored 3 sounds', 'restore message');
  await d.done();
});

section('loudness: the run says it is measuring; restoring reports to the line and the feed', async () => {
  const d = await open({ tab: 'alerts', answers: { ...kAnswers, normalize_alert_sounds: { hang: true } } });
  const p = d.page;
  await p.click('#normalize');
  await d.until(async () => (await d.calls('normalize_alert_sounds')).length === 1, 'the run asked for');
  equal([await d.text('#normalize-status'), await p.isDisabled('#normalize')], ['measuring + normalizing…', true],
    'status and button while the run goes');
  const loads = (await d.calls('list_alerts')).length;
  await p.click('#restore-sounds');
  await d.until(async () => (await d.text('#normalize-status')) === 'restored 3 sounds', 'the answer in the status line');
  await d.until(async () => (await d.calls('list_alerts')).length === loads + 1, 'the alert list reloaded');
  const line = await p.evaluate(() => { const l = document.querySelector('#feed .line'); return [l.className, l.querySelector('.text').textContent]; });
  equal(line, ['line ok', 'restored 3 sounds'], 'the feed line');
  await d.done();
});

// A real sound the trimmer's player can play: the shell's file address of any path points at it on the hub.
const toneWav = (() => {
  const rate = 8000, n = rate * 3;
  const b = Buffer.alloc(44 + n * 2);
  b.write('RIFF', 0); b.writeUInt32LE(36 + n * 2, 4); b.write('WAVEfmt ', 8); b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20); b.writeUInt16LE(1, 22); b.writeUInt32LE(rate, 24); b.writeUInt32LE(rate * 2, 28);
  b.writeUInt16LE(2, 32); b.writeUInt16LE(16, 34); b.write('data', 36); b.writeUInt32LE(n * 2, 40);
  for (let i = 0; i < n; i++) b.writeInt16LE(Math.round(3000 * Math.sin(i / 4)), 44 + i * 2);
  return b;
})();
const playableFiles = () => {
  const shell = window.__GLOWCAST__;
  window.__GLOWCAST__ = Object.freeze({ ...shell,
    core: Object.freeze({ ...shell.core, convertFileSrc: () => 'http://localhost:4747/test-media/tone.wav' }) });
};
const hubWithTone = (route) => (route.request().url().endsWith('/test-media/tone.wav')
  ? route.fulfill({ status: 200, contentType: 'audio/wav', body: toneWav }) : route.fulfill({ status: 200, body: 'ok' }));

section('trimmer: closed after playing and seeking, no error; an emptied In or Out keeps its time', async () => {
  const probe = { path: '/home/me/Music/tone.wav', name: 'tone.wav', class: 'audio', duration: 3, has_audio: true,
    has_video: false, acodec: 'pcm_s16le', format: 'wav', size_bytes: toneWav.length };
  const d = await open({ tab: 'tools', answers: { ...kAnswers, pick_media_file: { ok: probe.path }, probe_media: { ok: probe } },
    hub: hubWithTone, init: playableFiles });
  const p = d.page;
  await p.click('#trim-open');
  await d.until(() => p.locator('#trim-preview audio').isVisible(), 'the player');
  await d.until(() => p.evaluate(() => document.querySelector('#trim-preview audio').readyState >= 1), 'the sound loaded');
  equal(await d.text('#trim-info'), 'tone.wav3.00s · 47 KBaudio: pcm_s16le', 'a sound has no video part, and no "null" in its place');

  // Emptied fields: each end keeps its time.
  for (const [id, value] of [['#trim-in', '0.5'], ['#trim-out', '2.5']]) {
    await p.fill(id, value);
    await p.locator(id).dispatchEvent('change');
  }
  for (const id of ['#trim-in', '#trim-out']) {
    await p.fill(id, '');
    await p.locator(id).dispatchEvent('change');
  }
  equal([await p.inputValue('#trim-in'), await p.inputValue('#trim-out'), await d.text('#trim-len')],
    ['0.50', '2.50', 'selection 2.00s'], 'the selection after emptying both fields');

  // Play the selection, seek, then close while it plays.
  await p.click('#trim-play');
  await d.until(() => p.evaluate(() => document.querySelector('#trim-preview audio').currentTime > 0.6), 'playing');
  await p.evaluate(() => { document.querySelector('#trim-preview audio').currentTime = 1.5; });
  await d.until(() => p.evaluate(() => document.querySelector('#trim-preview audio').currentTime >= 1.5), 'seeked');
  const player = await p.evaluateHandle(() => document.querySelector('#trim-preview audio'));
  await p.click('#trim-close');
  // The unloaded player's last events have fired once it has emptied.
  await d.until(() => player.evaluate((a) => a.readyState === 0 && a.networkState === HTMLMediaElement.NETWORK_EMPTY), 'the player unloaded');
  await d.settle();
  check(await p.locator('#trim-empty').isVisible(), 'the drop area is back');
  equal(d.errors, [], 'page errors after closing');
  check(!(await p.locator('.gc-wd').count()), 'the watchdog banner came up');
  await d.done();
});

section('trimmer: probe, output path, selection rules, a still picture, the cut', async () => {
  const d = await open({ tab: 'tools' });
  const p = d.page;
  await d.settle();
  await p.click('#trim-open');
  await d.until(async () => p.locator('#trim-editor').isVisible(), 'editor');
  await settles(async () => (await d.text('#trim-tag')) === 'video · 1280×720', 'video · 1280×720', 'tag');
  equal(await d.texts('#trim-info > *'), ['raid moment.mkv', '20.00s · 2000 KB', 'video: h264', 'audio: aac'], 'info');
  equal(await p.inputValue('#trim-output'), '/home/me/.local/share/glowcast/media/raid moment-trim.mkv',
    'output beside the media, joined with "/"');
  check(await p.locator('#trim-mute').isVisible(), 'mute offered for a video with audio');

  await p.fill('#trim-in', '19.99');
  await p.locator('#trim-in').dispatchEvent('change');
  equal(await p.inputValue('#trim-in'), '19.95', 'the in point stops 0.05 s before the out point');
  await p.fill('#trim-out', '0');
  await p.locator('#trim-out').dispatchEvent('change');
  equal(await p.inputValue('#trim-out'), '20.00', 'an out point before the in point moves to in + 0.05, within the end');
  await p.fill('#trim-in', '2');
  await p.locator('#trim-in').dispatchEvent('change');
  await p.fill('#trim-out', '7.5');
  await p.locator('#trim-out').dispatchEvent('change');
  await settles(async () => (await d.text('#trim-len')) === 'selection 5.50s', 'selection 5.50s', 'selection length');
  await p.check('#trim-fast');
  await p.click('#trim-run');
  await d.until(async () => (await d.calls('trim_media')).length === 1, 'cut');
  equal((await d.calls('trim_media'))[0].args, { input: kProbe.path, output: '/home/me/.local/share/glowcast/media/raid moment-trim.mkv',
    start: 2, end: 7.5, mute: false, reencode: false }, 'stream copy when fast');
  await d.until(async () => (await d.text('#trim-status')).startsWith('saved → '), 'saved');
  check((await d.feedLines()).includes('trimmed → raid moment-trim.mkv (5.50s)'), 'feed line');
  equal((await d.calls('probe_media')).length, 2, 'the result is opened in the trimmer');

  await p.evaluate(() => { window.__mock.answers.probe_media = { ok: { path: '/p/logo.png', name: 'logo.png', class: 'image',
    width: 64, height: 64, has_audio: false, has_video: true, format: 'png_pipe', size_bytes: 900 } }; });
  await p.click('#trim-close');
  await p.click('#trim-open');
  await d.until(async () => (await d.text('#trim-status')) === 'this format has no timeline to trim — pick a video, GIF, or sound.', 'still');
  check(await p.locator('#trim-run').isDisabled(), 'no cut for a still picture');
  await keyboardCheck(p, '#card-trim');
  await d.done();
});

section('vertical clip: output name, crop position, blur layout, the render', async () => {
  const d = await open({ tab: 'tools' });
  const p = d.page;
  await d.settle();
  await p.click('#vt-run');
  await settles(async () => (await d.text('#vt-status')) === 'pick a clip first', 'pick a clip first', 'no clip');
  await p.click('#vt-pick');
  await d.until(async () => (await p.inputValue('#vt-output')) !== '', 'output');
  equal(await p.inputValue('#vt-output'), '/home/me/.local/share/glowcast/media/raid moment-vertical.mp4', 'output path');
  await p.locator('#vt-pos').fill('20');
  await settles(async () => (await d.text('#vt-pos-out')) === 'left', 'left', 'position label');
  await p.click('#vt-run');
  await d.until(async () => (await d.calls('make_vertical')).length === 1, 'render');
  equal((await d.calls('make_vertical'))[0].args, { input: '/home/me/Videos/raid moment.mkv',
    output: '/home/me/.local/share/glowcast/media/raid moment-vertical.mp4', layout: 'crop', xFrac: 0.2, mute: false }, 'args');
  await d.until(async () => (await d.text('#vt-status')) === 'done → raid moment-vertical.mp4', 'done');
  await p.selectOption('#vt-layout', 'blur');
  check(!(await p.locator('#vt-pos-wrap').isVisible()), 'the blur layout hides the position');
  await d.done();
});

section('layout of the cards in their states at 1280x800 and 800x600', async () => {
  await cardShots(open, artefacts, {
    data: { answers: kAnswers, after: async (x) => { if (await x.page.locator('#trim-open').isVisible()) await x.page.click('#trim-open'); } },
    error: { answers: { ...kAnswers, get_sounds: { err: 'read sounds.json: permission denied' } } },
  }, [['alerts', '#card-sounds'], ['alerts', '#card-loudness'], ['tools', '#card-trim'], ['tools', '#card-vertical']]);
});

await runSections(sections, allCalls, binaryDir, async () => {
  await context.close();
  server.close();
}, [context]);
