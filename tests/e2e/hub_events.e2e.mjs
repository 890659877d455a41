// A page served by the hub opens GET /events in Chromium; frames posted to /fire and /chat arrive exactly, in order,
// on pages reached by 127.0.0.1 and by a per-source *.localhost name.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { kStuckMs } from './lib/check.mjs';

// ES modules do not search NODE_PATH; require does.
import { launchChromium } from './lib/chromium.mjs';

const binaryDir = process.env.GC_BINARY_DIR;
if (!binaryDir) throw new Error('GC_BINARY_DIR is not set');
const serverBin = join(binaryDir, 'tests', 'server', 'hub_test_server');

const root = mkdtempSync(join(tmpdir(), 'gc-hub-e2e-'));
const profile = mkdtempSync(join(tmpdir(), 'gc-hub-e2e-profile-'));
mkdirSync(join(root, 'overlay'));
writeFileSync(join(root, 'overlay', 'events-probe.html'), `<!doctype html>
<html><body><script>
  window.frames_ = [];
  window.opened_ = false;
  const source = new EventSource('/events');
  source.onopen = () => { window.opened_ = true; };
  source.onmessage = (e) => { window.frames_.push(e.data); };
</script></body></html>`);

function fail(message) {
  throw new Error(message);
}

async function startServer() {
  const child = spawn(serverBin, ['--root', root, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('hub_test_server printed no port')), kStuckMs);
    child.once('exit', (code) => reject(new Error(`hub_test_server exited with ${code}`)));
    lines.on('line', (line) => {
      const m = /^port (\d+)$/.exec(line);
      if (m) {
        clearTimeout(timer);
        resolve(Number(m[1]));
      }
    });
  });
  lines.on('line', () => {});  // keep draining its output
  return { child, port };
}

async function post(port, path, body) {
  const res = await fetch(`http://127.0.0.1:${port}${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body,
  });
  if (res.status !== 204) fail(`POST ${path} answered ${res.status}`);
}

async function waitFrames(page, count) {
  await page.waitForFunction((n) => window.frames_.length >= n, count, { timeout: kStuckMs });
  return page.evaluate(() => window.frames_.slice());
}

const { child, port } = await startServer();
let browser;
try {
  browser = await launchChromium(profile);
  const pages = [];
  for (const host of ['127.0.0.1', 'gc-0123456789abcdef.localhost']) {
    const page = await browser.newPage();
    const res = await page.goto(`http://${host}:${port}/overlay/events-probe.html`);
    if (!res || res.status() !== 200) fail(`overlay page on ${host} answered ${res && res.status()}`);
    await page.waitForFunction(() => window.opened_, null, { timeout: kStuckMs });
    pages.push(page);
  }
  // Both streams are registered once the hub counts them.
  for (let i = 0; ; ++i) {
    const status = await (await fetch(`http://127.0.0.1:${port}/hub-status`)).json();
    if (status.clients === 2) break;
    if (i > 200) fail(`hub-status shows ${status.clients} clients`);
    await new Promise((r) => setTimeout(r, 50));
  }

  const alert = '{"capability":"alert","event":"follow","eventId":"e2e-1","source":"twitch","vars":{"name":"ann"}}';
  const chat = '{"capability":"chat","platform":"kick","t":"chat","text":"two\\nlines","user":"bo"}';
  await post(port, '/fire', alert);
  await post(port, '/chat', chat);
  await post(port, '/fire', '  {"event":"raid","vars":{"viewers":3}}\r\n');
  // A raw line break inside a value would end the event's data line early; the hub sends it as a space.
  await post(port, '/chat', '{"t":"chat","text":"one\r\ntwo\nthree"}');

  const expected = [alert, chat, '{"event":"raid","vars":{"viewers":3}}', '{"t":"chat","text":"one  two three"}'];
  for (const page of pages) {
    const frames = await waitFrames(page, expected.length);
    if (JSON.stringify(frames) !== JSON.stringify(expected))
      fail(`page ${page.url()} received ${JSON.stringify(frames)}`);
  }
  console.log('hub events reached both pages exactly');
} finally {
  if (browser) await browser.close();
  child.kill('SIGTERM');
  rmSync(root, { recursive: true, force: true });
  rmSync(profile, { recursive: true, force: true });
}
