// Starting the program (or a test program) with piped output: its stdout lines are kept and can be waited for,
// its stderr is kept for error messages.
import { spawn } from 'node:child_process';
import { cpSync, existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import { equal, fail } from './check.mjs';

// `name` is how messages call the program. Waits end on the line, on the program's exit or after `timeoutMs`.
export function launch(file, args, { env, name, timeoutMs = 90000 }) {
  const child = spawn(file, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const lines = [];
  const waiters = [];
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const output = createInterface({ input: child.stdout });
  output.on('line', (line) => {
    lines.push(line);
    for (const w of [...waiters]) if (w.re.test(line)) { waiters.splice(waiters.indexOf(w), 1); w.resolve(line); }
  });
  // Node may report the exit before the last lines written are read: the exit counts once the output has ended
  // too, so `lines` then holds everything the program printed.
  const outputEnded = new Promise((resolve) => output.once('close', resolve));
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })))
    .then(async (r) => { await outputEnded; return r; });
  // The first line matching `re`, printed already or yet to come.
  const waitLine = (re, what, limitMs = timeoutMs) => {
    const seen = lines.find((l) => re.test(l));
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no ${what} from ${name}; stderr:\n${stderr}`)), limitMs);
      waiters.push({ re, resolve: (l) => { clearTimeout(timer); resolve(l); } });
      exited.then(({ code }) => {
        clearTimeout(timer);
        reject(new Error(`${name} exited (${code}) before ${what}:\n${stderr}`));
      });
    });
  };
  return { child, lines, exited, waitLine, get stderr() { return stderr; } };
}

const kDashboardLine = /^glowcast dashboard: (http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{64}\/index\.html)$/;

// The dashboard address that the browser backend prints, with its per-run token.
export async function dashboardAddress(program, limitMs) {
  const line = await program.waitLine(kDashboardLine, 'dashboard address', limitMs);
  return kDashboardLine.exec(line)[1];
}

// Ends the program with Ctrl-C and checks it ended cleanly, with no panic recorded in `root`.
export async function stopCleanly(program, root) {
  program.child.kill('SIGINT');
  equal(await program.exited, { code: 0, signal: null }, 'exit after Ctrl-C');
  checkNoPanics(root);
}

// Another instance may hold the hub's port (its wait is logged); a panic must never be.
export function checkNoPanics(root) {
  const log = join(root, 'imported', 'crash-log.jsonl');
  const panics = existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter((l) => l.includes('"source":"panic"')) : [];
  if (panics.length) fail(`panics recorded:\n${panics.join('\n')}`);
}

// The packaged overlay folder as the program installs it: the pages of the source tree (as edited now) and the
// fonts the build took from their packages.
export function copyPackagedOverlay(to) {
  const sourceDir = process.env.GC_SOURCE_DIR;
  const binaryDir = process.env.GC_BINARY_DIR;
  if (!sourceDir || !binaryDir) throw new Error('GC_SOURCE_DIR and GC_BINARY_DIR must be set');
  cpSync(join(sourceDir, 'resources', 'overlay'), to, { recursive: true });
  cpSync(join(binaryDir, 'resources', 'overlay', 'fonts'), join(to, 'fonts'), { recursive: true });
}
