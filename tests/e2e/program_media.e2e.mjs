// The real program with Debian's ffmpeg, driven through the dashboard's bridge: the media tools answer as
// available, a clip is probed, trimmed and turned into a vertical clip, and the alert sounds are normalised to
// -16 LUFS (checked by an independent meter) with the alert file repointed, then restored.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { equal, fail } from './lib/check.mjs';
import { launchChromium } from './lib/chromium.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { checkNoPanics, dashboardAddress, launch } from './lib/program.mjs';

// In a network of its own: the hub's fixed port 4747 is never another program's (a second suite, the streamer's).
inOwnNetwork();

const bin = process.env.GLOWCAST_BIN;
if (!bin) throw new Error('GLOWCAST_BIN must be set');

const scratch = mkdtempSync(join(tmpdir(), 'gc-media-e2e-'));
const root = join(scratch, 'root');
const home = join(scratch, 'home');
const media = join(root, 'imported', 'media');
for (const d of [join(root, 'overlay'), home, media]) mkdirSync(d, { recursive: true });
writeFileSync(join(root, 'overlay', 'overlay.html'), '<!doctype html>');

function tool(program, args) {
  const r = spawnSync(program, args, { encoding: 'utf8' });
  if (r.status !== 0) fail(`${program} ${args.join(' ')} failed:\n${r.stderr}`);
  return r;
}
const ffmpeg = (args) => tool('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args]);
const streams = (file) => JSON.parse(tool('ffprobe', ['-v', 'quiet', '-print_format', 'json', '-show_streams', file]).stdout)
  .streams.map((s) => `${s.codec_type}${s.width ? ` ${s.width}x${s.height}` : ''}`);
function loudness(file) {
  const r = spawnSync('ffmpeg', ['-hide_banner', '-nostats', '-i', file, '-af', 'ebur128', '-f', 'null', '-'],
    { encoding: 'utf8' });
  const summary = r.stderr.slice(r.stderr.lastIndexOf('Summary:'));
  return Number(/I:\s+(-?[\d.]+) LUFS/.exec(summary)[1]);
}

const clip = join(scratch, 'clip.mp4');
ffmpeg(['-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=25:duration=3', '-f', 'lavfi', '-i', 'sine=duration=3',
  '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', clip]);
ffmpeg(['-f', 'lavfi', '-i', 'sine=frequency=440:duration=3', '-af', 'volume=0.05', join(media, 'horn.wav')]);
const alertsFile = join(root, 'imported', 'alerts.json');
writeFileSync(alertsFile, JSON.stringify({
  alerts: [
    { id: 'follow', event: 'follow', sound: { path: 'media/horn.wav', volume: 80 } },
    { id: 'raid', event: 'raid', sound: { path: 'media/horn.wav' } },
  ],
}));

const env = { ...process.env, HOME: home, GC_ROOT: root, GLOWCAST_SHELL: 'browser' };
delete env.DISPLAY;
delete env.WAYLAND_DISPLAY;
const run = launch(bin, [], { env, name: 'glowcast' });
const address = await dashboardAddress(run, 60000);
const context = await launchChromium(join(scratch, 'profile'));
let outcome;
try {
  const page = await context.newPage();
  equal((await page.goto(address)).status(), 200, 'dashboard status');
  const trimmed = join(media, 'clip-trim.mp4');
  const vertical = join(media, 'clip-vertical.mp4');
  const calls = await page.evaluate(async ({ clip, trimmed, vertical }) => {
    const { invoke } = window.__GLOWCAST__.core;
    const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e }));
    const events = [];
    let finished;
    const done = new Promise((resolve) => { finished = resolve; });
    await window.__GLOWCAST__.event.listen('listener', ({ payload }) => {
      if (!String(payload.kind).startsWith('normalize_')) return;
      events.push(payload);
      if (payload.kind === 'normalize_done' || payload.kind === 'normalize_error') finished();
    });
    const out = {
      status: await settle(invoke('media_tools_status')),
      dir: await settle(invoke('media_dir')),
      probe: await settle(invoke('probe_media', { path: clip })),
      trim: await settle(invoke('trim_media', { input: clip, output: trimmed, start: 0.5, end: 2, mute: false, reencode: true })),
      backwards: await settle(invoke('trim_media', { input: clip, output: trimmed, start: 2, end: 1, mute: false, reencode: false })),
      probeTrim: await settle(invoke('probe_media', { path: trimmed })),
      vertical: await settle(invoke('make_vertical', { input: clip, output: vertical, layout: 'blur', xFrac: 0.5, mute: true })),
      normalize: await settle(invoke('normalize_alert_sounds')),
    };
    await done;
    out.events = events;
    return out;
  }, { clip, trimmed, vertical });

  equal(calls.status, { ok: { available: true } }, 'media_tools_status');
  equal(calls.dir, { ok: media }, 'media_dir');
  const p = calls.probe.ok;
  if (!p) fail(`probe_media: ${JSON.stringify(calls.probe)}`);
  equal(Object.keys(p), ['path', 'name', 'class', 'duration', 'width', 'height', 'has_audio', 'has_video', 'vcodec',
    'acodec', 'format', 'size_bytes'], 'probe keys in order');
  equal([p.name, p.class, p.width, p.height, p.has_audio, p.has_video, p.vcodec, p.acodec, p.format],
    ['clip.mp4', 'video', 320, 240, true, true, 'h264', 'aac', 'mp4'], 'probe of the clip');
  equal(calls.trim, { ok: trimmed }, 'trim_media');
  equal(calls.backwards, { err: 'end must be after start' }, 'trim_media with the end first');
  if (Math.abs(calls.probeTrim.ok.duration - 1.5) > 0.2) fail(`trimmed duration ${calls.probeTrim.ok.duration}`);
  equal(calls.vertical, { ok: vertical }, 'make_vertical');
  equal(streams(vertical), ['video 1080x1920'], 'the vertical clip');

  equal(calls.normalize, { ok: null }, 'normalize_alert_sounds answers at once');
  const [start, progress, end] = calls.events;
  equal(calls.events.length, 3, `events ${JSON.stringify(calls.events)}`);
  equal(start, { kind: 'normalize_start', target: -16, total: 1 }, 'normalize_start');
  equal([progress.kind, progress.done, progress.total, progress.name, progress.target],
    ['normalize_progress', 1, 1, 'horn.wav', -16], 'normalize_progress');
  if (!(progress.before < -40)) fail(`before ${progress.before}`);
  equal(end, { failed: 0, kind: 'normalize_done', normalized: 1, target: -16 }, 'normalize_done');
  const repointed = JSON.parse(readFileSync(alertsFile, 'utf8'));
  equal(repointed.alerts.map((a) => a.sound), [
    { original_path: 'media/horn.wav', path: 'media/normalized/horn.wav', volume: 80 },
    { original_path: 'media/horn.wav', path: 'media/normalized/horn.wav' },
  ], 'alerts.json after the batch');
  const level = loudness(join(media, 'normalized', 'horn.wav'));
  if (Math.abs(level + 16) > 1) fail(`normalised loudness ${level} LUFS`);

  const restores = await page.evaluate(async () => {
    const { invoke } = window.__GLOWCAST__.core;
    return [await invoke('restore_original_sounds'), await invoke('restore_original_sounds')];
  });
  equal(restores, ['restored 2 alerts to original sound', 'already on original sounds'], 'restore_original_sounds');
  equal(JSON.parse(readFileSync(alertsFile, 'utf8')).alerts[0].sound, { path: 'media/horn.wav', volume: 80 },
    'alerts.json after the restore');
  if (!existsSync(join(media, 'normalized', 'horn.wav'))) fail('the normalised file went with the restore');
} finally {
  await context.close();
  run.child.kill('SIGINT');
  outcome = await run.exited;
}
try {
  equal(outcome, { code: 0, signal: null }, 'exit after Ctrl-C');
  checkNoPanics(root);
  console.log('program_media: ok');
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
