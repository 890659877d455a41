// The top bar's hub pill (the overlay hub's health every 5 s, and what the hub's own events say), and the version
// with its update chip and banner.
import { $, whileShown } from '../lib/dom.js';
import { invoke, listen } from '../lib/bridge.js';
import { HUB, HUB_PORT } from '../lib/hub.js';
import { fetchWithTimeout } from '../lib/net.js';
import { feed, setPill, toast } from '../lib/notify.js';
import { errorText } from '../lib/text.js';

const HUB_HEALTH_INTERVAL_MS = 5000;

export function initHubHealth() {
  let healthy = null;
  const check = async () => {
    let ok = false;
    try {
      const res = await fetchWithTimeout(`${HUB}/overlay/overlay.html`, { cache: 'no-store' });
      ok = res.ok;
    } catch (_) {
      ok = false;
    }
    const pill = $('pill-hub');
    setPill('pill-hub', ok ? 'on' : 'warn');
    const title = ok ? "glowcast's built-in server is running. Your overlays can connect."
      : 'The overlay hub is unreachable. Glowcast will keep retrying; check for another instance or restart the app.';
    if (pill && pill.title !== title) pill.title = title;
    if (healthy !== null && healthy !== ok) {
      if (ok) {
        feed('overlay hub is back — browser sources can reconnect', 'ok');
        toast('Overlay hub back online');
      } else {
        feed('overlay hub is unreachable — overlays may be stale', 'err');
        toast('Overlay hub unreachable - overlays may be stale', 'err');
      }
    }
    healthy = ok;
  };
  check();
  whileShown(check, HUB_HEALTH_INTERVAL_MS);
}

// ---- Version and updates ------------------------------------------------------------------------------------------

export function initUpdates() {
  const banner = $('update-banner');
  const text = $('update-banner-text');
  const chip = $('update-chip');
  const install = $('update-install');

  invoke('app_version').then((v) => { if ($('version')) $('version').textContent = `v${v}`; }).catch(() => {});

  const setInstalling = (busy) => {
    if (install) install.disabled = busy;
    if (chip) chip.disabled = busy;
  };
  const runInstall = async () => {
    if ((install && install.disabled) || (chip && chip.disabled)) return;
    setInstalling(true);
    if (banner) {
      banner.classList.remove('err');
      banner.hidden = false;
    }
    if (text) text.textContent = 'Downloading update — the app will restart…';
    try {
      await invoke('install_update');
    } catch (err) {
      const msg = errorText(err);
      setInstalling(false);
      if (banner) banner.classList.add('err');
      if (text) text.textContent = `Update failed: ${msg}`;
      feed(`update failed: ${msg}`, 'err');
    }
  };
  if (install) install.addEventListener('click', runInstall);
  if (chip) chip.addEventListener('click', runInstall);
  const later = $('update-dismiss');
  if (later) later.addEventListener('click', () => { if (banner) banner.hidden = true; });

  invoke('check_update').then((info) => {
    if (!info || info.available !== true || !info.version || info.version === info.current) return;
    if (text) text.textContent = `v${info.version} is available (you're on v${info.current}).`;
    if (banner) banner.hidden = false;
    if (chip) chip.hidden = false;
  }).catch(() => {});
}

function onHub(e) {
  const p = (e && e.payload) || {};
  if (p.addrInUse === true) {
    setPill('pill-hub', 'warn');
    toast(`Overlay hub is waiting for port ${HUB_PORT} - another glowcast may be open`, 'err');
  } else if (p.kind === 'panic' || p.kind === 'error') {
    setPill('pill-hub', 'warn');
    toast('Overlay hub hiccuped - retrying automatically', 'err');
  }
}

// The frame's own shell events; resolves once each is registered (or refused). `capture` is listened to so that
// the program's capture reports have a receiver while no card follows them.
export function subscribeFrameEvents() {
  const quiet = (p) => p.catch(() => {});
  return Promise.all([quiet(listen('capture', () => {})), quiet(listen('hub', onHub))]);
}
