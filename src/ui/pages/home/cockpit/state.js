// The cockpit's state and rules: what it remembers of each platform's signals, the one bounded read of the hub, OBS,
// the Replay Buffer and the platforms, and the view of a check record (verdict, badges, readiness rows, next action,
// per-destination states).
import { HUB } from '../../../lib/hub.js';
import { OBS_NO_BROWSER_SOURCE, obsBrowserSourceSupport, obsStreamState } from '../../../lib/obs.js';
import { boundedInvoke } from '../../../lib/bridge.js';
import { controlErrorText, errorText } from '../../../lib/text.js';
import { fetchWithTimeout } from '../../../lib/net.js';
import { numOr0, str } from '../../../lib/values.js';

export const CONTROL_PLATFORMS = [
  { key: 'twitch', label: 'Twitch', tab: 'setup', card: 'card-golive', mark: 'TW' },
  { key: 'youtube', label: 'YouTube', tab: 'chat', card: '', mark: 'YT' },
  { key: 'kick', label: 'Kick', tab: 'chat', card: '', mark: 'K' },
  { key: 'tiktok', label: 'TikTok', tab: 'chat', card: '', mark: 'TT' },
];
const PLATFORM_CAPABILITIES = {
  twitch: ['official chat/events',
    'Twitch chat and EventSub activity can feed Glowcast locally; OBS still owns the encoded broadcast.'],
  youtube: ['OAuth/API chat/events',
    'YouTube chat and supported paid/member events use the official API; polling honors the requested cadence and OBS still owns output.'],
  kick: ['chat + best-effort events',
    'Kick activity uses the shared adapter path; event coverage depends on the public feed and OBS still owns output.'],
  tiktok: ['helper chat + best-effort events',
    'TikTok comments and optional gift/follow/subscription events use the TikTokLive helper; this is not proof of an official TikTok control API.'],
};
const CONTROL_CHAT_PLATFORMS = ['twitch', 'kick', 'youtube', 'tiktok'];
const CONTROL_HUB_TIMEOUT_MS = 2500;
export const CONTROL_TEST_WINDOW_MS = 12000;
export const CONTROL_TEST_POLL_MS = 750;
const CONTROL_ISSUE_PATTERN = /fail|error|reauthor|unauthor|expired|revok|disconnect|offline|closed|retry|timeout|quota|rate limit|too many requests|\b40[13]\b/i;

export const PLATFORM_LAST_STATUS = {};
// `read` is the one bounded read every refresh and the controlled test make.
export const CONTROL_CENTER = { data: null, refreshing: false, queued: false, timer: null, read: readControlCenter };
export const CONTROLLED_TEST = { visible: false, running: false, target: 'auto', startedAt: 0, title: 'Ready to check',
  state: 'checking', result: '', steps: [] };

export { controlErrorText };

export function rememberPlatformSignal(platform, patch) {
  if (!platform || !patch || typeof patch !== 'object') return;
  PLATFORM_LAST_STATUS[platform] = { ...(PLATFORM_LAST_STATUS[platform] || {}), ...patch };
}

export function signalAgeText(at, now = Date.now()) {
  if (!(typeof at === 'number' && at > 0)) return '';
  const age = Math.max(0, now - at);
  if (age < 5000) return 'just now';
  if (age < 60000) return `${Math.max(1, Math.round(age / 1000))}s ago`;
  if (age < 3600000) return `${Math.max(1, Math.round(age / 60000))}m ago`;
  return `${Math.max(1, Math.round(age / 3600000))}h ago`;
}

export function signalSummary(key, now = Date.now()) {
  const m = PLATFORM_LAST_STATUS[key];
  if (!m) return 'awaiting first signal';
  for (const [field, words] of [['lastActivityAt', 'last activity'], ['lastHealthyAt', 'last API check'], ['at', 'last status']]) {
    const age = signalAgeText(m[field], now);
    if (age) return `${words} ${age}`;
  }
  return 'awaiting first signal';
}

const truthOrNull = (v) => (v === null || v === undefined ? null : !!v);

async function boundedRead(name, args) {
  try {
    return { value: await boundedInvoke(name, args), error: '' };
  } catch (err) {
    return { value: null, error: errorText(err) || 'request failed' };
  }
}

// One read of everything the card shows.
export async function readControlCenter() {
  const rec = { checkedAt: Date.now(), hub: null, hubStatus: null, hubError: '' };
  const hubRead = (async () => {
    try {
      const res = await fetchWithTimeout(`${HUB}/hub-status`, { cache: 'no-store' }, CONTROL_HUB_TIMEOUT_MS);
      let body = null;
      try { body = await res.json(); } catch (_) { body = null; }
      rec.hubStatus = body && typeof body === 'object' ? body : null;
      rec.hub = res.ok && !!rec.hubStatus && rec.hubStatus.ok === true;
      if (!res.ok) rec.hubError = `HTTP ${res.status}`;
    } catch (err) {
      rec.hub = null;
      rec.hubError = errorText(err) || 'request failed';
    }
  })();
  const [obs, listener, auth, youtube, ...chats] = await Promise.all([
    boundedRead('obs_status'), boundedRead('twitch_running'), boundedRead('twitch_has_auth'),
    boundedRead('youtube_oauth_status'),
    ...CONTROL_CHAT_PLATFORMS.map((platform) => boundedRead('chat_running', { platform }))]);
  await hubRead;
  rec.obs = truthOrNull(obs.value); rec.obsError = obs.error;
  rec.twitchListener = truthOrNull(listener.value); rec.twitchListenerError = listener.error;
  rec.twitchAuth = truthOrNull(auth.value); rec.twitchAuthError = auth.error;
  rec.youtube = youtube.value && typeof youtube.value === 'object' ? youtube.value : null; rec.youtubeError = youtube.error;
  rec.chat = {};
  rec.chatErrors = {};
  CONTROL_CHAT_PLATFORMS.forEach((p, i) => { rec.chat[p] = truthOrNull(chats[i].value); rec.chatErrors[p] = chats[i].error; });
  rec.obsStream = null; rec.obsStreamError = '';
  rec.obsReplay = null; rec.obsReplayError = '';
  rec.obsBrowser = null;
  if (rec.obs === true) {
    const [stream, replay, browser] = await Promise.all([boundedRead('obs_stream_status'), boundedRead('obs_replay_status'),
      obsBrowserSourceSupport(boundedInvoke)]);
    rec.obsBrowser = browser;
    rec.obsStream = stream.value && typeof stream.value === 'object' ? stream.value : null;
    rec.obsStreamError = stream.error;
    rec.obsReplay = replay.value && typeof replay.value === 'object' ? replay.value : null;
    rec.obsReplayError = replay.error;
  }
  return rec;
}

export const streamOf = (rec) => obsStreamState(rec && rec.obsStream);
export const replayRunning = (rec) => !!(rec && rec.obsReplay && rec.obsReplay.outputActive === true);

export function replayBufferActive() { return replayRunning(CONTROL_CENTER.data); }

function platformIssue(key, rec) {
  const m = PLATFORM_LAST_STATUS[key];
  // A text that only repeats the event's kind ("stream_offline") says nothing about the connection.
  if (m && str(m.text) && (m.kind === 'error' || (m.text !== m.kind && CONTROL_ISSUE_PATTERN.test(m.text)))) {
    const text = controlErrorText(m.text, 'connection status unavailable');
    return m.kind === 'error' ? `Last error: ${text}` : `Last update: ${text}`;
  }
  let probe = '';
  if (key === 'twitch') probe = rec.twitchListenerError || rec.twitchAuthError;
  else if (key === 'youtube') probe = rec.youtubeError || rec.chatErrors.youtube;
  else probe = rec.chatErrors[key];
  if (probe) return `Last check failed: ${controlErrorText(probe, 'request failed')}`;
  return '';
}

function platformState(key, rec, now = Date.now()) {
  const p = CONTROL_PLATFORMS.find((x) => x.key === key);
  const [short, capDetail] = PLATFORM_CAPABILITIES[key];
  const ready = () => ({ state: 'ready', label: 'Connected', meta: `${short} · ${signalSummary(key, now)}`, detail: capDetail });
  // Twitch says "connected" only on the listener's own report that its subscriptions are enabled and its
  // keepalives on time, and "sign in again" only when Twitch refused the saved sign-in.
  const link = key === 'twitch' && PLATFORM_LAST_STATUS.twitch ? PLATFORM_LAST_STATUS.twitch.link : undefined;
  if (link === 'sign in again') {
    return { state: 'warn', label: 'Sign in again', meta: 'Twitch refused the saved sign-in',
      detail: 'Twitch no longer accepts the saved sign-in. Connect Twitch again to resume alerts.' };
  }
  if (key === 'twitch' && rec.twitchListener === true && link !== undefined && link !== '') {
    if (link === 'connected') return ready();
    const m = PLATFORM_LAST_STATUS.twitch;
    return { state: 'warn', label: 'Reconnecting', meta: signalSummary(key, now),
      detail: `${controlErrorText(m.text, 'recovering the connection')} — alerts resume once Twitch is back.` };
  }
  const issue = platformIssue(key, rec);
  if (issue) {
    return { state: 'warn', label: 'Needs attention', meta: 'latest check needs action',
      detail: `${issue} Reconnect or retry ${p.label} before relying on this path.` };
  }
  if (key === 'twitch') {
    if (rec.twitchListener === true || rec.chat.twitch === true) return ready();
    if (rec.twitchAuth === true) return { state: 'saved', label: 'Saved login', meta: 'ready to reconnect',
      detail: 'Your Twitch login is saved, but the listener is not running yet.' };
    if (rec.twitchAuth === null) return { state: 'unknown', label: 'Not checked', meta: 'open setup to inspect',
      detail: 'The Twitch connection state could not be read from this session.' };
    return { state: 'needs', label: 'Needs setup', meta: 'connect in Go live', detail: 'Connect Twitch to receive alerts and EventSub activity.' };
  }
  if (key === 'youtube') {
    if (rec.chat.youtube === true) return ready();
    if (rec.youtube && rec.youtube.linked) return { state: 'saved', label: 'Google linked', meta: 'start chat in setup',
      detail: 'Google is linked securely on this PC, but the chat producer is stopped.' };
    if (rec.youtube && rec.youtube.configured === false) return { state: 'needs', label: 'Needs client setup',
      meta: 'use Chat → YouTube', detail: 'The production Google client is not available in this build; advanced API-key mode remains available.' };
    if (!rec.youtube) return { state: 'unknown', label: 'Not checked', meta: 'open chat to inspect',
      detail: 'The YouTube link state could not be read from this session.' };
    return { state: 'needs', label: 'Needs setup', meta: 'connect in unified chat',
      detail: 'Connect Google or use the documented YouTube API-key fallback.' };
  }
  if (rec.chat[key] === true) return ready();
  if (rec.chat[key] === null) return { state: 'unknown', label: 'Not checked', meta: 'open chat to inspect',
    detail: 'The platform connection state could not be read from this session.' };
  return { state: 'needs', label: 'Needs setup', meta: 'connect in unified chat',
    detail: `Connect ${p.label} to bring its activity into the shared chat.` };
}

export const labelsOf = (keys) => keys.map((k) => CONTROL_PLATFORMS.find((p) => p.key === k).label).join(', ');

// Everything the card shows, from one check record: pure, so it is tested on its own.
export function controlView(rec, now = Date.now()) {
  const states = {};
  for (const p of CONTROL_PLATFORMS) states[p.key] = platformState(p.key, rec, now);
  const keys = CONTROL_PLATFORMS.map((p) => p.key);
  const active = keys.filter((k) => states[k].state === 'ready' || states[k].state === 'warn');
  const attention = keys.filter((k) => states[k].state === 'warn');
  const anyUnknown = keys.some((k) => states[k].state === 'unknown');
  const stream = streamOf(rec);
  const hs = rec.hubStatus || {};
  const dropped = numOr0(hs.droppedFrames);
  const queued = numOr0(hs.maxQueuedFrames);
  const clients = hs.clients;

  let overall;
  if (rec.hub !== true) {
    overall = [rec.hub === null ? 'unknown' : 'offline', rec.hub === null ? 'Hub status unknown' : 'Hub needs attention',
      'The local overlay hub is not reachable, so browser sources and overlay updates may be stale.'];
  } else if (rec.obs !== true) {
    overall = [rec.obs === null ? 'unknown' : 'needs', rec.obs === null ? 'OBS status unknown' : 'Connect OBS to control the encoder',
      'The hub is online. Connect OBS when you want one-click scene, clip, and stream controls.'];
  } else if (rec.obsBrowser === false) {
    overall = ['needs', "OBS can't show your overlays",
      'OBS is connected, but it has no browser source, so none of your overlays can appear on stream.'];
  } else if (!active.length && anyUnknown) {
    overall = ['unknown', 'Platform status needs a refresh', 'OBS is connected, but at least one platform status could not be read from this session.'];
  } else if (!active.length) {
    overall = ['needs', 'Connect a platform activity path', 'OBS is connected, but no platform listener or chat producer is running yet.'];
  } else if (attention.length) {
    overall = ['warn', 'Platform connection needs attention',
      `${labelsOf(attention)} is still present locally, but its latest refresh or authorization needs a retry before you rely on it.`];
  } else if (stream.streaming) {
    overall = ['live', 'OBS reports live locally', 'OBS reports an active stream output. Each destination still needs its own platform-side acceptance proof.'];
  } else if (stream.outputActive) {
    overall = ['warn', 'OBS output is active — stream not confirmed',
      'OBS has an active output, but its stream state is not confirmed. Refresh OBS or inspect the destination.'];
  } else {
    overall = ['ready', 'Ready for a controlled stream test',
      'Your local cockpit is connected. Run one short OBS/platform test before treating the broadcast as live.'];
  }

  const countText = typeof clients === 'number' ? (clients === 0 ? 'no overlays' : clients === 1 ? '1 overlay' : `${clients} overlays`)
    : 'overlay count unknown';
  let hubBadge;
  if (rec.hub !== true) hubBadge = [rec.hub === null ? 'unknown' : 'offline', rec.hub === null ? 'Hub · unknown' : 'Hub · offline'];
  else if (!rec.hubStatus) hubBadge = ['ready', 'Hub · online'];
  else if (dropped > 0) hubBadge = ['warn', `Hub · ${countText} · ${dropped} dropped`];
  else if (queued > 0) hubBadge = ['warn', `Hub · ${countText} · ${queued} queued`];
  else hubBadge = ['ready', `Hub · online · ${countText}`];

  const obsBadge = rec.obs === null ? ['unknown', 'OBS · unknown'] : rec.obs === false ? ['needs', 'OBS · connect']
    : stream.streaming ? ['live', 'OBS · live locally'] : ['ready', 'OBS · connected'];
  let replayBadge;
  if (rec.obs !== true) replayBadge = rec.obs === null ? ['unknown', 'Replay · unknown'] : ['needs', 'Replay · connect OBS'];
  else if (!rec.obsReplay) replayBadge = ['unknown', 'Replay · unknown'];
  else replayBadge = ['ready', replayRunning(rec) ? 'Replay · running' : 'Replay · stopped'];
  // The chat badge counts the chat feeds the back end says run (`chat_running`), never the listener or a page's memory.
  const chatting = CONTROL_CHAT_PLATFORMS.filter((k) => rec.chat[k] === true);
  const chatCheck = chatting.some((k) => attention.includes(k));
  const chatBadge = chatting.length ? [chatCheck ? 'warn' : 'ready', `Chat · ${chatting.length} active${chatCheck ? ' / check' : ''}`]
    : ['needs', 'Chat · none active'];

  const plural1 = (n, one, many) => (n === 1 ? one : many);
  const rows = [];
  if (rec.hub === true) {
    let detail;
    if (dropped > 0) detail = `Local overlay routes are serving, but the hub has dropped ${dropped} slow-client ${plural1(dropped, 'frame', 'frames')}; check the affected browser source.`;
    else if (queued > 0) detail = `Local overlay routes are serving, but one browser source is holding ${queued} ${plural1(queued, 'frame', 'frames')}; it may be falling behind.`;
    else if (clients === 0) detail = 'Local overlay routes are serving, but no browser overlay is connected yet.';
    else if (typeof clients === 'number') detail = `Local overlay routes are serving; ${clients} browser ${plural1(clients, 'overlay is', 'overlays are')} connected.`;
    else detail = 'Local overlay routes are serving; browser sources have a live local endpoint.';
    rows.push([dropped > 0 || queued > 0 ? 'warn' : 'ready', 'Overlay hub', detail]);
  } else if (rec.hub === false) {
    rows.push(['offline', 'Overlay hub', rec.hubError ? `The local route did not respond: ${controlErrorText(rec.hubError)}`
      : 'The local route did not respond; overlay updates may be stale.']);
  } else {
    rows.push(['unknown', 'Overlay hub', rec.hubError ? `The check could not run: ${controlErrorText(rec.hubError)}`
      : 'The check could not read the local overlay route.']);
  }
  if (rec.obs === true) {
    rows.push(['ready', 'OBS control', rec.obsStreamError ? `OBS is connected, but stream state could not be read: ${controlErrorText(rec.obsStreamError)}`
      : 'OBS WebSocket is responding; Glowcast can use its local controls.']);
  } else if (rec.obs === false) {
    rows.push(['needs', 'OBS control', rec.obsError ? `No usable OBS connection: ${controlErrorText(rec.obsError)}`
      : 'OBS is not connected; open it or use Connect OBS when you need stream and clip controls.']);
  } else {
    rows.push(['unknown', 'OBS control', rec.obsError ? `The check could not run: ${controlErrorText(rec.obsError)}`
      : 'The OBS connection state could not be read.']);
  }
  if (rec.obs !== true) rows.push(['info', 'Replay capture', 'Waiting for OBS; Replay Buffer status will be checked after OBS connects.']);
  else if (!rec.obsReplay) {
    rows.push(['unknown', 'Replay capture', rec.obsReplayError ? `Replay status unavailable: ${controlErrorText(rec.obsReplayError)}`
      : 'Replay Buffer status could not be read from OBS.']);
  } else if (replayRunning(rec)) rows.push(['ready', 'Replay capture', 'OBS Replay Buffer is running; a saved clip still needs a real file confirmation.']);
  else rows.push(['needs', 'Replay capture', 'OBS is connected, but Replay Buffer is stopped. Start it if you want one-click clips.']);
  const firstIssue = () => keys.map((k) => platformIssue(k, rec)).find(Boolean) || '';
  if (active.length) {
    if (attention.length) {
      const issue = platformIssue(attention[0], rec);
      rows.push(['warn', 'Platform activity', `${labelsOf(active)} is still connected, but its latest activity needs attention.${issue ? ` ${issue}` : ' Reconnect before relying on alerts or chat.'}`]);
    } else rows.push(['ready', 'Platform activity', `${labelsOf(active)} is feeding the local activity path.`]);
  } else if (anyUnknown) {
    rows.push(['unknown', 'Platform activity', firstIssue() || 'At least one platform status could not be read; refresh after the connection settles.']);
  } else {
    rows.push(['needs', 'Platform activity', firstIssue() || 'No chat/event producer is running. Connect at least one destination in Unified chat.']);
  }
  rows.push(['info', 'Platform acceptance', 'Not proven by local checks. The destination dashboard or a short real broadcast test is still required.']);

  let next;
  if (rec.hub !== true) {
    next = rec.hub === false ? ['offline', 'Restore the local overlay hub first; browser sources and live overlay updates depend on it.']
      : ['unknown', 'Refresh the check to read the local overlay hub before changing anything else.'];
  } else if (rec.obs !== true) {
    next = rec.obs === false ? ['needs', 'Connect OBS if you want Glowcast to control the encoder, replay buffer, or stream state.']
      : ['unknown', 'Refresh the check or reconnect OBS so the local encoder state can be read.'];
  } else if (rec.obsBrowser === false) {
    next = ['needs', OBS_NO_BROWSER_SOURCE];
  } else if (!active.length) {
    next = ['needs', 'Connect one platform activity path in Unified chat; OBS alone does not confirm that a destination is receiving the broadcast.'];
  } else if (attention.length) {
    next = ['warn', `${labelsOf([attention[0]])} is connected but needs attention. Reconnect or retry it before relying on this destination during a broadcast.`];
  } else if (stream.streaming) {
    next = ['warn', 'OBS reports a local live output. Check the destination dashboard now; this panel cannot claim platform acceptance.'];
  } else if (rec.obsReplay && !replayRunning(rec)) {
    next = ['needs', 'Start Replay Buffer if you want clips during the stream; otherwise the local cockpit is ready for a controlled test.'];
  } else {
    next = ['ready', 'Local pieces are connected. Run a short real test when you are ready, then verify the destination accepted it.'];
  }
  const nextLabel = { ready: 'Ready locally', warn: 'Verify destination', offline: 'Needs attention', unknown: 'Check again' }[next[0]] || 'Next action';

  const obsAction = rec.obs !== true ? 'Connect OBS' : !rec.obsStream ? 'Refresh OBS status'
    : stream.streaming ? 'End stream in OBS' : 'Start stream in OBS';
  const replayAction = rec.obs !== true ? 'Connect OBS for replay' : !rec.obsReplay ? 'Refresh replay status'
    : replayRunning(rec) ? 'Stop replay buffer' : 'Start replay buffer';
  // glowcast stopped answering the page: nothing it said last is known to hold any more.
  if (rec.glowcast === false) {
    const silent = 'The dashboard cannot reach glowcast: it has stopped or is frozen. What this card showed last may no longer be true; overlays keep what they have.';
    overall = ['offline', 'glowcast is not answering', silent];
    hubBadge = ['offline', 'Hub · glowcast not answering'];
    for (const p of CONTROL_PLATFORMS) states[p.key] = { state: 'unknown', label: 'Not answering', meta: 'glowcast is not answering', detail: silent };
    return { states, active: [], attention: [], overall,
      badges: { hub: hubBadge, obs: ['unknown', 'OBS · unknown'], replay: ['unknown', 'Replay · unknown'], chat: ['unknown', 'Chat · unknown'] },
      rows: [['offline', 'glowcast', silent]], next: ['offline', 'Start glowcast again, or wait for it to answer; this card checks again by itself.', 'Needs attention'],
      obsAction: 'Connect OBS', replayAction: 'Connect OBS for replay', canSave: false };
  }
  return { states, active, attention, overall, badges: { hub: hubBadge, obs: obsBadge, replay: replayBadge, chat: chatBadge },
    rows, next: [...next, nextLabel], obsAction, replayAction, canSave: rec.obs === true && replayRunning(rec) };
}

