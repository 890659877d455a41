// OBS as every card reads it: starting it (one start in flight), its stream status, its browser source support.
import { invoke } from './bridge.js';
import { errorKind, errorText } from './text.js';

let obsEnsureInFlight = null;
export function ensureObsRunning() {
  if (obsEnsureInFlight) return obsEnsureInFlight;
  obsEnsureInFlight = invoke('obs_ensure_running')
    .catch((err) => ({ running: false, launched: false, connected: false, error: errorText(err) }))
    .finally(() => { obsEnsureInFlight = null; });
  return obsEnsureInFlight;
}

// The one OBS connection state every card draws: whichever card learns it (a start, a connect, a status read, a
// read that finds OBS gone) sets it, and every card follows, so no two say different things.
const obsLinkState = { connected: null, detail: '' };
const obsFollowers = [];
export const obsLink = () => ({ ...obsLinkState });
// `fn({connected, detail})` at every report, the card's own included.
export function onObsLink(fn) { obsFollowers.push(fn); }
export function setObsLink(connected, detail = '') {
  obsLinkState.connected = connected === true;
  obsLinkState.detail = obsLinkState.connected ? '' : String(detail || '');
  for (const fn of obsFollowers) {
    try { fn(obsLink()); } catch (err) { setTimeout(() => { throw err; }); }
  }
}

// What OBS's stream status answer (GetStreamStatus) says: live while the output runs and is not reconnecting, and
// the running time. The cockpit, the health check and the OBS card all read it through this one mapping.
export function obsStreamState(status) {
  const s = status && typeof status === 'object' ? status : {};
  const active = s.outputActive === true;
  const reconnecting = s.outputReconnecting === true;
  const ms = Number(s.outputDuration);
  return { streaming: active && !reconnecting, outputActive: active, reconnecting,
    seconds: Number.isFinite(ms) && ms > 0 ? Math.floor(ms / 1000) : 0 };
}

// An OBS built without its browser plug-in (Debian's own package) cannot show a single overlay. The back end's
// refusal names it; the set-up card, the health check and the cockpit all tell the streamer in this one sentence.
export const OBS_NO_BROWSER_SOURCE = "This OBS can't show overlays because it has no browser source: install OBS from "
  + "Flatpak or the OBS project's own packages, then run Set up OBS for me again.";
export const lacksBrowserSource = (err) => errorKind(err) === 'unsupported';

// Whether the connected OBS can make browser sources: true, false (it has none), or null (the read failed for
// another reason, so nothing is claimed). `read` is the call form: invoke, or boundedInvoke for status reads.
export function obsBrowserSourceSupport(read = invoke) {
  return read('obs_browser_source_health').then(() => true, (err) => (lacksBrowserSource(err) ? false : null));
}
