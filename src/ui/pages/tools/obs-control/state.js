// The OBS control card's pure pieces: running time, the replay history (kept in page storage), the capture
// record's view and the settings as saved.

export const REPLAY_HISTORY_KEY = 'gc.replayHistory';
const REPLAY_HISTORY_LIMIT = 12;

// Running time: h:mm:ss from one hour on, m:ss below.
export function runningTime(seconds) {
  const t = Math.max(0, Math.floor(seconds));
  const h = Math.floor(t / 3600);
  const m = Math.floor((t % 3600) / 60);
  const sec = String(t % 60).padStart(2, '0');
  return h ? `${h}:${String(m).padStart(2, '0')}:${sec}` : `${m}:${sec}`;
}

// Newest first, no copies, at most 12; anything unreadable is an empty history.
export function readReplayHistory(text) {
  let list;
  try { list = JSON.parse(text); } catch (_) { return []; }
  if (!Array.isArray(list)) return [];
  return [...new Set(list.filter((p) => typeof p === 'string' && p.trim()).map((p) => p.trim()))]
    .slice(0, REPLAY_HISTORY_LIMIT);
}
export function withReplayPath(history, path) {
  const p = String(path ?? '').trim();
  if (!p) return history;
  return [p, ...history.filter((x) => x !== p)].slice(0, REPLAY_HISTORY_LIMIT);
}

export function replaySavedMessage(path) {
  return path ? `Replay clip saved to ${path}` : 'Replay clip saved';
}

const CAPTURE_VIEW = {
  idle: ['no clip request yet', '', 'Capture status will appear here after a manual or automatic clip request.'],
  requested: ['requesting clip…', 'warn', 'OBS accepted the save request. Waiting for a newly written clip file.'],
  recovering: ['retrying capture…', 'warn',
    'Retrying through the existing OBS connection. The same capture session is being recovered.'],
  saved: ['clip confirmed', 'on', 'The clip file was confirmed. It should also appear under Recent saved clips.'],
};

// The capture record as the card shows it: status, its style, note, detail, whether a retry is offered.
export function captureView(rec0) {
  const rec = rec0 && typeof rec0 === 'object' ? rec0 : {};
  const state = rec.state || 'idle';
  let view;
  if (state === 'failed') {
    view = ['capture failed', 'warn', rec.last_error ? `Could not confirm the clip: ${rec.last_error}`
      : 'Could not confirm the clip. Retry after checking that OBS Replay Buffer is running.'];
  } else {
    view = CAPTURE_VIEW[state] || ['capture status unknown', 'warn', CAPTURE_VIEW.idle[2]];
  }
  const retries = Number.isInteger(rec.retry_count) ? rec.retry_count : 0;
  const parts = [rec.trigger ? `${rec.trigger} trigger` : '', retries > 0 ? `${retries} ${retries === 1 ? 'retry' : 'retries'}` : '',
    rec.session_id || ''].filter(Boolean);
  return { status: view[0], style: view[1], note: view[2],
    detail: parts.length ? parts.join(' · ') : 'OBS confirms the file before glowcast calls it saved.', retry: state === 'failed' };
}

// The settings the card saves, cleaned as the streamer would expect.
export function obsSettingsFrom(v) {
  const port = parseInt(String(v.port), 10);
  const tip = parseInt(String(v.clipOnTip), 10);
  return { host: String(v.host).trim() || '127.0.0.1', port: Number.isFinite(port) && port > 0 && port <= 65535 ? port : 4455,
    password: String(v.password), privacy_scene: v.privacyScene || '', main_scene: v.mainScene || '',
    mic_input: String(v.mic).trim() || 'Mic/Aux', clip_on_raid: v.clipOnRaid === true,
    clip_on_tip_min: Number.isFinite(tip) && tip >= 0 ? tip : 0 };
}

// The confirmed clips, newest first (the last one is what "Show saved clip" reveals), and the card's drawing of them.
export const replay = { history: [], last: '', draw: () => {} };
