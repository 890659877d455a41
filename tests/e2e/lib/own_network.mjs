// Runs the calling script again inside a network namespace of its own with only loopback up, so that the program's
// hub can have its fixed port 4747 there while a streamer's glowcast (or another suite) holds it on the host.
import { spawnSync } from 'node:child_process';

export function inOwnNetwork() {
  if (process.env.GC_OWN_NETWORK === '1') return;
  const r = spawnSync('unshare', ['-n', '--', 'sh', '-c', 'ip link set lo up && exec "$0" "$@"',
    process.execPath, ...process.argv.slice(1)], { stdio: 'inherit', env: { ...process.env, GC_OWN_NETWORK: '1' } });
  if (r.error) throw r.error;
  process.exit(r.status === null ? 1 : r.status);
}
