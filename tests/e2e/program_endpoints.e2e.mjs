// The real program with endpoint overrides that cannot be used: it stops before anything starts, saying which
// variable, which file and why, instead of reaching the real services.
import { mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { equal, fail } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { launch } from './lib/program.mjs';

// In a network of its own: the hub's fixed port 4747 is never another program's (a second suite, the streamer's).
inOwnNetwork();

const bin = process.env.GLOWCAST_BIN;
if (!bin) throw new Error('GLOWCAST_BIN must be set');

const scratch = mkdtempSync(join(tmpdir(), 'gc-endpoints-e2e-'));
try {
  const root = join(scratch, 'root');
  mkdirSync(join(root, 'overlay'), { recursive: true });
  writeFileSync(join(root, 'overlay', 'overlay.html'), '<!doctype html>');
  const endpoints = join(scratch, 'endpoints.json');
  writeFileSync(endpoints, JSON.stringify({ twitch_helix: 'http://127.0.0.1:9', twitch_helx: 'http://127.0.0.1:9' }));
  const base = { ...process.env, HOME: scratch, GC_ROOT: root, GLOWCAST_SHELL: 'browser' };
  delete base.DISPLAY;
  delete base.WAYLAND_DISPLAY;

  const cases = [
    { label: 'an unknown key', env: { GLOWCAST_ENDPOINTS: endpoints },
      error: `glowcast: GLOWCAST_ENDPOINTS ${endpoints}: unknown key "twitch_helx" (known keys: ` },
    { label: 'a missing CA file', env: { GLOWCAST_CA_FILE: join(scratch, 'ca.pem') },
      error: `glowcast: GLOWCAST_CA_FILE ${join(scratch, 'ca.pem')}: not a readable file` },
  ];
  for (const c of cases) {
    const program = launch(bin, [], { env: { ...base, ...c.env }, name: 'glowcast' });
    const outcome = await program.exited;
    equal(outcome, { code: 2, signal: null }, `${c.label}: exit status`);
    if (!program.stderr.startsWith(c.error)) fail(`${c.label}: stderr was:\n${program.stderr}`);
    equal(program.lines, [], `${c.label}: nothing on standard output`);
    equal(readdirSync(root), ['overlay'], `${c.label}: the data root is untouched`);
  }
  console.log('program_endpoints: ok');
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
