// A loopback peer of tests/peers as a child process: its JSON event lines are kept and can be waited for, and
// commands go to its stdin. The peer ends when its stdin closes (`stop`).
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

export async function startPeer(sourceDir, file, args = []) {
  const child = spawn(process.execPath, [join(sourceDir, 'tests', 'peers', file), ...args],
    { stdio: ['pipe', 'pipe', 'inherit'] });
  const events = [];
  const waiters = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    let e;
    try { e = JSON.parse(line); } catch { return; }
    events.push(e);
    for (const w of [...waiters]) if (w.test(e)) { waiters.splice(waiters.indexOf(w), 1); w.resolve(e); }
  });
  // The first event after index `from` that `test` accepts, seen already or yet to come.
  const waitFor = (test, what, { from = 0, limitMs = 30000 } = {}) => {
    const seen = events.slice(from).find(test);
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`${file}: no ${what} within ${limitMs} ms`)), limitMs);
      waiters.push({ test, resolve: (e) => { clearTimeout(timer); resolve(e); } });
    });
  };
  const listening = await waitFor((e) => e.event === 'listening', 'listening line');
  return {
    port: listening.port,
    events,
    waitFor,
    send: (command) => child.stdin.write(`${typeof command === 'string' ? command : JSON.stringify(command)}\n`),
    stop: () => { child.stdin.end(); child.kill(); },
  };
}
