// Saving an overlay's look from a card: as the streamer types (a push reported "live in OBS ✓" or refused in the
// card's status line), or by its save button (a status and a toast).
import { make } from './dom.js';
import { setStatus } from './fields.js';
import { toast } from './notify.js';
import { saveOverlayConfig } from './overlay.js';
import { errorText } from './text.js';
import { HUB } from './hub.js';
import { fetchWithTimeout } from './net.js';

// A pushed look is live in OBS only when an overlay is open there: with the hub counting none, it says it is saved.
export async function showPushed(status) {
  let none = false;
  try {
    const res = await fetchWithTimeout(`${HUB}/hub-status`, { cache: 'no-store' });
    const s = await res.json();
    none = !!s && s.clients === 0;
  } catch (_) {
    none = false;  // unread: the push itself went through
  }
  if (none) setStatus(status, 'saved — no overlay is open in OBS yet', 'warn');
  else setStatus(status, 'live in OBS ✓', 'on');
}

export function pushLive(status, name, config) {
  return saveOverlayConfig(name, config).then(() => showPushed(status),
    (err) => setStatus(status, errorText(err), 'err'));
}

// A refusal goes to the status line and, where `toastErrors`, to a toast too.
export function saveLook(status, name, config, okText, okToast, toastErrors = true) {
  return saveOverlayConfig(name, config).then(() => {
    setStatus(status, okText, 'on');
    toast(okToast);
  }, (err) => {
    setStatus(status, errorText(err), 'err');
    if (toastErrors) toast(errorText(err), 'err');
  });
}

// The stored value when it is one of the [value, text] options, else the default.
export const oneOf = (v, options, dflt) => (options.some(([o]) => o === v) ? v : dflt);

// The swatch buttons' box of an accent (addColorEditor or the card fills it).
export const accentSwatches = (id) => make('div', { id, class: 'gm-swatches', role: 'group', 'aria-label': 'Accent swatches' });
