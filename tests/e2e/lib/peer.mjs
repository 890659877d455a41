// A loopback peer of tests/peers for the whole-program tests: started with its script, its JSON event lines kept
// and waited for, commands written to its stdin. Closing stdin ends it (the peers exit then).
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import { fail, kStuckMs } from './check.mjs';

export async function startPeer(file, script, { args = [], limitMs = kStuckMs } = {}) {
  const sourceDir = process.env.GC_SOURCE_DIR;
  if (!sourceDir) throw new Error('GC_SOURCE_DIR must be set');
  // The lifetime only ends a peer that lost its test some other way: as long as the suite lets any one test run.
  const child = spawn(process.execPath, [join(sourceDir, 'tests', 'peers', file), '--script', JSON.stringify(script),
    '--max-seconds', '600', ...args], { stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const events = [];
  const waiters = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    let e;
    try { e = JSON.parse(line); } catch { return; }
    events.push(e);
    for (const w of [...waiters]) if (w.match(e)) { waiters.splice(waiters.indexOf(w), 1); w.resolve(e); }
  });
  const exited = new Promise((resolve) => child.once('exit', (code) => resolve(code)));

  // The first event (seen already or yet to come) that `match` accepts and no earlier wait returned.
  const claimed = new Set();
  const waitFor = (match, what, ms = limitMs) => {
    const test = typeof match === 'string' ? (e) => e.event === match : match;
    const seen = events.find((e) => !claimed.has(e) && test(e));
    if (seen) { claimed.add(seen); return Promise.resolve(seen); }
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`${file}: no ${what}; stderr:\n${stderr}`)), ms);
      waiters.push({ match: (e) => !claimed.has(e) && test(e),
        resolve: (e) => { clearTimeout(timer); claimed.add(e); resolve(e); } });
      exited.then((code) => { clearTimeout(timer); reject(new Error(`${file} exited (${code}) before ${what}:\n${stderr}`)); });
    });
  };
  const listening = await waitFor('listening', 'listening line');
  const port = listening.port;

  // Writes one line; a JSON command is acknowledged by the peer's `done`, which is awaited.
  const send = async (line) => {
    const text = typeof line === 'string' ? line : JSON.stringify(line);
    child.stdin.write(`${text}\n`);
    if (typeof line !== 'string') await waitFor('done', `done after ${text}`);
  };
  const close = async () => {
    child.stdin.end();
    const timer = setTimeout(() => child.kill('SIGKILL'), 3000);
    await exited;
    clearTimeout(timer);
  };
  if (!Number.isInteger(port)) fail(`${file}: no port`);
  return { port, events, waitFor, send, close, origin: (scheme = 'http') => `${scheme}://127.0.0.1:${port}` };
}
