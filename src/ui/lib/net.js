// Requests the page makes itself (the hub, the tournament service): aborted, and failed, after a time limit.
import { withTimeout } from './bridge.js';

const HUB_REQUEST_TIMEOUT_MS = 2500;

export function fetchWithTimeout(url, options = {}, ms = HUB_REQUEST_TIMEOUT_MS, label = 'overlay hub request') {
  const ctl = typeof AbortController === 'function' ? new AbortController() : null;
  const timer = ctl ? setTimeout(() => ctl.abort(), ms) : null;
  const request = fetch(url, ctl ? { ...options, signal: ctl.signal } : options);
  return withTimeout(request, ms, label).finally(() => { if (timer) clearTimeout(timer); });
}
