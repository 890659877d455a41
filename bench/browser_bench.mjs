// The start shared by the browser benchmarks: the script runs itself again in a network namespace of its own (the
// hub's port is fixed), then starts the real program on a fresh data root with the packaged overlays.
import { spawnSync } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const sourceDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');

// Returns the program's path inside the namespace; outside it, runs `scriptUrl` there and exits with its status.
export function inOwnNetwork(scriptUrl) {
  const bin = resolve(process.argv[2] || join(sourceDir, 'build', 'glowcast'));
  if (process.env.GC_OWN_NETWORK === '1') return bin;
  const r = spawnSync('unshare', ['-n', '--', 'sh', '-c', 'ip link set lo up && exec "$0" "$@"', process.execPath,
    fileURLToPath(scriptUrl), bin], { stdio: 'inherit', env: { ...process.env, GC_OWN_NETWORK: '1',
    GC_SOURCE_DIR: sourceDir, NODE_PATH: process.env.NODE_PATH || join(sourceDir, 'tests', 'peers', 'node_modules') } });
  process.exit(r.status === null ? 1 : r.status);
}

// The program on a scratch data root, its outside services at `endpoints`; answers { program, scratch }.
export async function startProgram(bin, label, endpoints = {}) {
  const { launch } = await import(join(sourceDir, 'tests', 'e2e', 'lib', 'program.mjs'));
  const scratch = mkdtempSync(join(tmpdir(), `gc-${label}-`));
  const root = join(scratch, 'root');
  mkdirSync(join(root, 'imported'), { recursive: true });
  mkdirSync(join(scratch, 'home'));
  cpSync(join(sourceDir, 'resources', 'overlay'), join(root, 'overlay'), { recursive: true });
  writeFileSync(join(scratch, 'endpoints.json'), JSON.stringify(endpoints));
  const env = { ...process.env, HOME: join(scratch, 'home'), GC_ROOT: root, GLOWCAST_SHELL: 'browser',
    GLOWCAST_ENDPOINTS: join(scratch, 'endpoints.json') };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  return { program: launch(bin, [], { env, name: 'glowcast' }), scratch };
}
