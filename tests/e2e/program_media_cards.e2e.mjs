// The soundboard and the clip cards against the real program (browser shell, Debian's ffmpeg, a network of the
// test's own): a sound imported through the window's own file picker lands in sounds.json and goes live as a frame
// on the hub; a clip picked the same way is probed, cut by ffmpeg to the chosen selection and made vertical, each
// result a real file of the right length and shape.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { check, equal, fail, kStuckMs } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { openProgram } from './lib/program_session.mjs';

inOwnNetwork();

const scratch = mkdtempSync(join(tmpdir(), 'gc-media-cards-'));
function tool(program, args) {
  const r = spawnSync(program, args, { encoding: 'utf8' });
  if (r.status !== 0) fail(`${program} ${args.join(' ')} failed:\n${r.stderr}`);
  return r.stdout;
}
const clip = join(scratch, 'raid moment.mp4');
const horn = join(scratch, 'Air Horn.wav');
tool('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=320x180:rate=25:duration=4',
  '-f', 'lavfi', '-i', 'sine=duration=4', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', clip]);
tool('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=1', horn]);
const probe = (file) => JSON.parse(tool('ffprobe', ['-v', 'error', '-show_entries', 'format=duration:stream=width,height',
  '-of', 'json', file]));

const s = await openProgram('media-cards', { events: ['listener'] });
let passed = false;
try {
  const d = s.dashboard;
  const wait = (fn, arg, ms = 60000) => d.waitForFunction(fn, arg, { timeout: ms });
  const picker = () => d.locator('dialog.gc-file-dialog[open]');
  const pick = async (file) => {
    await picker().waitFor({ timeout: kStuckMs });
    await picker().locator('input[type=file]').setInputFiles(file);
    await picker().locator('button[type=submit]').click();
  };

  await d.click('.rnav[data-tab="alerts"]');
  await wait(() => !document.getElementById('snd-import').disabled);
  await d.click('#snd-import');
  await pick(horn);
  await wait(() => document.querySelectorAll('.snd-pad').length === 1);
  // The pad is drawn at once; the file is written when the program answers the save.
  await wait(() => document.getElementById('snd-status')?.textContent === 'saved.');
  const sounds = JSON.parse(readFileSync(join(s.root, 'imported', 'sounds.json'), 'utf8'));
  equal(sounds.map((x) => [x.name, x.file, x.volume]), [['Air Horn', '/imported/sounds/Air Horn.wav', 80]], 'sounds.json');
  await d.getByRole('button', { name: 'Send Air Horn live' }).click();
  await s.waitFrame((frames) => frames.find((f) => f.t === 'sound' && f.file === '/imported/sounds/Air Horn.wav' && f.volume === 80),
    'the sound on the hub at its stream volume');

  await d.click('.rnav[data-tab="tools"]');
  await d.click('#trim-open');
  await pick(clip);
  await wait(() => document.getElementById('trim-tag').textContent === 'video · 320×180');
  await d.fill('#trim-in', '1');
  await d.locator('#trim-in').dispatchEvent('change');
  await d.fill('#trim-out', '3');
  await d.locator('#trim-out').dispatchEvent('change');
  await d.click('#trim-run');
  await wait(() => document.getElementById('trim-status').textContent.startsWith('saved → '));
  const trimmed = (await d.textContent('#trim-status')).slice('saved → '.length);
  check(trimmed.endsWith('raid moment-trim.mp4'), `the cut file: ${trimmed}`);
  const cut = Number(probe(trimmed).format.duration);
  check(Math.abs(cut - 2) < 0.3, `the cut lasts the selection: ${cut}`);

  await d.click('#vt-pick');
  await pick(clip);
  await wait(() => document.getElementById('vt-output').value.endsWith('raid moment-vertical.mp4'));
  await d.click('#vt-run');
  await wait(() => document.getElementById('vt-status').textContent.startsWith('done → '), null, 5 * kStuckMs);  // ffmpeg's work, minutes on a busy machine
  const vertical = await d.inputValue('#vt-output');
  const [stream] = probe(vertical).streams.filter((x) => x.width);
  equal(stream.width * 16, stream.height * 9, `a 9:16 picture (${stream.width}x${stream.height})`);
  passed = true;
} finally {
  await s.close(passed);
  rmSync(scratch, { recursive: true, force: true });
}
