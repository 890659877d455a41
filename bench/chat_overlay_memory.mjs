// A chat overlay left open for a long stream: the real program reads 100,000 chat lines from the loopback Twitch
// chat server through its chat feed and its hub, and the chat page in Chromium shows them all. Reports the page's
// element count and JS heap (Chromium's own metrics over CDP, after a garbage collection) at the start and after
// every 10,000 lines, and fails when the element count grows with the lines or the heap passes 60 MB.
// Lines go out in rounds of 250 and the next round waits until the page has shown the last, so the hub never has
// to drop the page for falling behind. Runs in a network namespace of its own (the hub's port is fixed).
// Usage: node bench/chat_overlay_memory.mjs [path/to/glowcast]   (LINES=100000; NODE_PATH to tests/peers/node_modules)
import { rmSync } from 'node:fs';
import { join } from 'node:path';

import { inOwnNetwork, sourceDir, startProgram } from './browser_bench.mjs';

const bin = inOwnNetwork(import.meta.url);
const { launchChromium } = await import(join(sourceDir, 'tests', 'e2e', 'lib', 'chromium.mjs'));
const { openOverlay, untilReceiving } = await import(join(sourceDir, 'tests', 'e2e', 'lib', 'overlay_pages.mjs'));
const { startPeer } = await import(join(sourceDir, 'tests', 'e2e', 'lib', 'peer.mjs'));
const { dashboardAddress } = await import(join(sourceDir, 'tests', 'e2e', 'lib', 'program.mjs'));

const kLines = Number(process.env.LINES || 100000);
// Below the hub's 512-frame queue per overlay, so a round can never overflow it.
const kRound = 250;
const kHeapLimit = 60 * 1024 * 1024;
const hub = 'http://127.0.0.1:4747';

const chat = await startPeer('twitch_chat_peer.mjs', {}, { args: ['--max-seconds', '3600'] });
const { program, scratch } = await startProgram(bin, 'chat-memory', { twitch_chat: chat.origin('ws') });
const context = await launchChromium(join(scratch, 'profile'));
let failed = false;
try {
  const address = await dashboardAddress(program, 60000);
  const dashboard = await context.newPage();
  await dashboard.goto(address);
  const started = await dashboard.evaluate(() => window.__GLOWCAST__.core.invoke('chat_start',
    { platform: 'twitch', channel: 'streamer' }).then(() => 'ok', (e) => String(e)));
  if (started !== 'ok') throw new Error(`chat_start: ${started}`);
  await chat.waitFor('joined', 'the chat feed joining');
  await dashboard.close();

  const page = await openOverlay(context, hub, 'chat.html');
  await untilReceiving(page, hub);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const measure = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    const { metrics } = await cdp.send('Performance.getMetrics');
    const m = Object.fromEntries(metrics.map((x) => [x.name, x.value]));
    const elements = await page.evaluate(() => document.getElementsByTagName('*').length);
    const lines = await page.evaluate(() => document.querySelectorAll('#chat .msg').length);
    return { heapMB: m.JSHeapUsedSize / 1048576, nodes: m.Nodes, elements, lines };
  };
  const first = await measure();
  const base = await page.evaluate(() => window.__glowcastPage.frames);
  console.log(`lines shown      JS heap MB   DOM nodes   elements   chat rows`);
  const row = (n, m) => console.log(`${String(n).padStart(11)} ${m.heapMB.toFixed(2).padStart(12)} ${String(m.nodes).padStart(11)}` +
    ` ${String(m.elements).padStart(10)} ${String(m.lines).padStart(11)}`);
  row(0, first);
  const t0 = Date.now();
  let worst = first;
  const samples = [];
  for (let sent = 0; sent < kLines; sent += kRound) {
    await chat.send({ flood: { count: Math.min(kRound, kLines - sent), batch: 100 } });
    const want = base + Math.min(kLines, sent + kRound);
    await page.waitForFunction((n) => window.__glowcastPage.frames >= n, want, { timeout: 120000 }).catch(async () => {
      const status = await (await fetch(`${hub}/hub-status`)).json();
      throw new Error(`round after ${sent} lines never shown: ${JSON.stringify(status)}`);
    });
    if ((sent + kRound) % 10000 === 0) {
      const m = await measure();
      samples.push(m);
      if (m.heapMB > worst.heapMB) worst = m;
      row(sent + kRound, m);
    }
  }
  const seconds = (Date.now() - t0) / 1000;
  const status = await (await fetch(`${hub}/hub-status`)).json();
  const last = samples[samples.length - 1];
  console.log(`${kLines} lines in ${seconds.toFixed(1)} s (${Math.round(kLines / seconds)} lines/s through feed, hub and page); ` +
    `hub dropped ${status.droppedFrames} frames`);
  console.log(`peak JS heap ${worst.heapMB.toFixed(2)} MB (limit 60 MB); elements ${first.elements} at the start, ` +
    `${last.elements} at the end`);
  const grew = samples.some((m) => m.elements > samples[0].elements);
  if (grew) { console.error('FAIL: the element count grew with the lines'); failed = true; }
  if (worst.heapMB * 1048576 > kHeapLimit) { console.error('FAIL: the JS heap passed 60 MB'); failed = true; }
  if (status.droppedFrames !== 0) { console.error('FAIL: the hub dropped frames for the page'); failed = true; }
} finally {
  await context.close();
  program.child.kill('SIGINT');
  await program.exited;
  await chat.close();
  rmSync(scratch, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
