// ffmpeg and ffprobe for the cards that probe, cut or convert media (loudness, trimmer, voice engine): fetched once
// when missing, one provisioning at a time, every caller told its outcome. The readout card passes the `listener`
// events of the set-up to onMediaSetup.
import { invoke } from './bridge.js';
import { setStatus } from './fields.js';
import { errorText } from './text.js';

const MEDIA_SETUP = { pending: null, statusId: null };

// Resolves true once the tools are there; the set-up's progress goes to the status line `statusId` (the last asker's).
export function ensureMediaTools(statusId) {
  MEDIA_SETUP.statusId = statusId;
  if (MEDIA_SETUP.pending) return MEDIA_SETUP.pending.promise;
  return invoke('media_tools_status').catch(() => ({ available: false })).then((s) => {
    if (s && s.available === true) return true;
    if (MEDIA_SETUP.pending) return MEDIA_SETUP.pending.promise;
    let resolve;
    const promise = new Promise((r) => { resolve = r; });
    MEDIA_SETUP.pending = { promise, resolve };
    setStatus(MEDIA_SETUP.statusId, 'fetching media tools (one-time ~210 MB)…');
    invoke('setup_media_tools').catch((err) => {
      setStatus(MEDIA_SETUP.statusId, `media tools setup failed: ${errorText(err)}`, 'err');
      finishMediaSetup(false);
    });
    return promise;
  });
}

function finishMediaSetup(ok) {
  const p = MEDIA_SETUP.pending;
  MEDIA_SETUP.pending = null;
  if (p) p.resolve(ok);
}

export function onMediaSetup(p) {
  if (!MEDIA_SETUP.pending) return;
  if (p.kind === 'media_setup_progress' && p.stage) setStatus(MEDIA_SETUP.statusId, String(p.stage));
  if (p.kind === 'media_setup_done') {
    setStatus(MEDIA_SETUP.statusId, 'media tools ready.', 'on');
    finishMediaSetup(true);
  }
  if (p.kind === 'media_setup_error') {
    setStatus(MEDIA_SETUP.statusId, `media tools failed: ${errorText(p.text)}`, 'err');
    finishMediaSetup(false);
  }
}
