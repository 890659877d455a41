// Finding windows on the X display the test runs in.
import { spawnSync } from 'node:child_process';

// xdotool's output, trimmed; empty when it fails (as a search that finds nothing does).
export function xdotool(...args) {
  const r = spawnSync('xdotool', args, { encoding: 'utf8' });
  return r.status === 0 ? r.stdout.trim() : '';
}

// Ids of the visible windows whose title is exactly `name`.
export function windowsNamed(name) {
  return xdotool('search', '--onlyvisible', '--name', `^${name}$`).split('\n').filter(Boolean);
}
