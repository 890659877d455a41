// The live operations cockpit ("Your live setup", home page): one bounded read of the hub, OBS, the Replay Buffer and
// the four platforms' activity paths, rendered as a verdict, badges, a readiness list with the next action and one
// card per destination; OBS stream and Replay Buffer controls; and the guarded controlled test. It reads only when
// asked (start, events, actions, Refresh, switching to the home page), never on a timer, and never claims that a
// platform accepted the broadcast.
'use strict';

const CONTROL_PLATFORMS = [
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
const CONTROL_TEST_WINDOW_MS = 12000;
const CONTROL_TEST_POLL_MS = 750;
const CONTROL_ISSUE_PATTERN = /fail|error|reauthor|unauthor|expired|revok|disconnect|offline|closed|retry|timeout|quota|rate limit|too many requests|\b40[13]\b/i;

const PLATFORM_LAST_STATUS = {};
const CONTROL_CENTER = { data: null, refreshing: false, queued: false, timer: null };
const CONTROLLED_TEST = { visible: false, running: false, target: 'auto', startedAt: 0, title: 'Ready to check',
  state: 'checking', result: '', steps: [] };

function rememberPlatformSignal(platform, patch) {
  if (!platform || !patch || typeof patch !== 'object') return;
  PLATFORM_LAST_STATUS[platform] = { ...(PLATFORM_LAST_STATUS[platform] || {}), ...patch };
}

// Every error or status text the cockpit shows: labelled secrets and Google access tokens removed, one line, at most
// 180 characters. An authorisation scheme word belongs to the value it introduces.
function controlErrorText(error, fallback = '') {
  const raw = error && typeof error === 'object' && 'message' in error ? error.message : error;
  let text = raw === undefined || raw === null ? '' : redactSecrets(String(raw));
  text = text.replace(/(^|[^A-Za-z0-9._~-])ya29\.[A-Za-z0-9._~-]+/g, '$1[token redacted]');
  text = text.replace(/\s+/g, ' ').trim();
  if (!text) return fallback;
  return text.length > 180 ? `${text.slice(0, 177)}…` : text;
}

function signalAgeText(at, now = Date.now()) {
  if (!(typeof at === 'number' && at > 0)) return '';
  const age = Math.max(0, now - at);
  if (age < 5000) return 'just now';
  if (age < 60000) return `${Math.max(1, Math.round(age / 1000))}s ago`;
  if (age < 3600000) return `${Math.max(1, Math.round(age / 60000))}m ago`;
  return `${Math.max(1, Math.round(age / 3600000))}h ago`;
}

function signalSummary(key, now = Date.now()) {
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
async function readControlCenter() {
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

const streamOf = (rec) => obsStreamState(rec && rec.obsStream);
const replayRunning = (rec) => !!(rec && rec.obsReplay && rec.obsReplay.outputActive === true);

function replayBufferActive() { return replayRunning(CONTROL_CENTER.data); }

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

const labelsOf = (keys) => keys.map((k) => CONTROL_PLATFORMS.find((p) => p.key === k).label).join(', ');

// Everything the card shows, from one check record: pure, so it is tested on its own.
function controlView(rec, now = Date.now()) {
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
  const chatBadge = active.length ? [attention.length ? 'warn' : 'ready', `Chat · ${active.length} active${attention.length ? ' / check' : ''}`]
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
  return { states, active, attention, overall, badges: { hub: hubBadge, obs: obsBadge, replay: replayBadge, chat: chatBadge },
    rows, next: [...next, nextLabel], obsAction, replayAction, canSave: rec.obs === true && replayRunning(rec) };
}

// ---- Rendering -----------------------------------------------------------------------------------------------------

function setState(id, state, text) {
  const el = $(id);
  if (!el) return;
  el.setAttribute('data-state', state);
  if (text !== undefined) el.textContent = text;
}

function renderControlCenter(rec) {
  if (!$('control-center') || !rec) return;
  const v = controlView(rec);
  setState('cc-overall', v.overall[0], v.overall[1]);
  $('cc-summary').textContent = v.overall[2];
  for (const [id, [state, text]] of Object.entries(v.badges)) setState(`cc-${id}`, state, text);
  $('cc-last-checked').textContent = `Last checked ${hhmmss(rec.checkedAt)}`;
  $('cc-readiness-list').replaceChildren(...v.rows.map(([state, label, detail]) => make('li', { class: 'cc-row', 'data-state': state },
    make('i', { class: 'cc-dot', 'aria-hidden': 'true' }), make('div', {}, make('b', { text: label }), make('span', { text: detail })))));
  setState('cc-readiness-state', v.next[0], v.next[2]);
  $('cc-next-step').textContent = v.next[1];
  for (const p of CONTROL_PLATFORMS) {
    const s = v.states[p.key];
    setState(`cc-${p.key}-status`, s.state, s.label);
    $(`cc-${p.key}-meta`).textContent = s.meta;
    $(`cc-${p.key}-detail`).textContent = s.detail;
    $(`cc-${p.key}-action`).textContent = s.state === 'ready' ? 'Open connected path' : s.state === 'warn' ? 'Reconnect / check'
      : p.key === 'twitch' ? 'Open Twitch setup' : 'Open chat setup';
    $(`cc-${p.key}`).setAttribute('data-state', s.state);
  }
  const obsBtn = $('cc-obs-action');
  obsBtn.textContent = v.obsAction;
  obsBtn.disabled = false;
  const replayBtn = $('cc-replay-action');
  replayBtn.textContent = v.replayAction;
  replayBtn.disabled = rec.obs !== true;
  $('cc-replay-save').disabled = !v.canSave;
  const select = $('cc-test-platform');
  const keep = select.value || CONTROLLED_TEST.target;
  const options = [make('option', { value: 'auto', text: `Any active destination (${v.active.length ? labelsOf(v.active) : 'none connected'})` })];
  for (const p of CONTROL_PLATFORMS) {
    const s = v.states[p.key].state;
    const o = make('option', { value: p.key, text: `${p.label} — ${s === 'ready' ? 'connected' : s === 'warn' ? 'needs attention' : 'not connected'}` });
    o.disabled = !(s === 'ready' || s === 'warn');
    options.push(o);
  }
  select.replaceChildren(...options);
  select.value = options.some((o) => o.value === keep && !o.disabled) ? keep : 'auto';
  CONTROLLED_TEST.target = select.value;
  renderControlledTest();
}

const controlTestStateLabel = (state) => ({ ready: 'Passed', checking: 'Checking', info: 'Manual check', warn: 'Needs attention',
  unknown: 'Unknown' }[state] || 'Not ready');

function renderControlledTest() {
  const t = CONTROLLED_TEST;
  const panel = $('cc-test-panel');
  if (!panel) return;
  panel.hidden = !t.visible;
  $('cc-test-title').textContent = t.title;
  setState('cc-test-state', t.state, controlTestStateLabel(t.state));
  $('cc-test-result').textContent = t.result;
  $('cc-test-steps').replaceChildren(...t.steps.map(([state, label, detail]) => make('li', { class: 'cc-row', 'data-state': state },
    make('i', { class: 'cc-dot', 'aria-hidden': 'true' }),
    make('div', {}, make('b', { text: label }), make('em', { class: 'cc-step-state', text: controlTestStateLabel(state) }),
      make('span', { text: detail })))));
  const run = $('cc-controlled-test');
  run.disabled = t.running;
  run.textContent = t.running ? 'Running controlled test…' : 'Run controlled test';
  const end = $('cc-test-end');
  end.hidden = !(t.startedAt > 0 && streamOf(CONTROL_CENTER.data).streaming);
  end.disabled = t.running;
}

function queueControlCenterRefresh(delay = 220) {
  if (!$('control-center')) return;
  clearTimeout(CONTROL_CENTER.timer);
  CONTROL_CENTER.timer = setTimeout(() => { CONTROL_CENTER.timer = null; refreshControlCenter(); }, delay);
}

async function refreshControlCenter({ manual = false } = {}) {
  if (CONTROL_CENTER.refreshing) { CONTROL_CENTER.queued = true; return; }
  CONTROL_CENTER.refreshing = true;
  const btn = $('cc-refresh');
  if (manual && btn) {
    btn.classList.add('is-refreshing');
    btn.setAttribute('aria-busy', 'true');
    btn.setAttribute('aria-label', 'Refreshing status');
  }
  try {
    CONTROL_CENTER.data = await readControlCenter();
    renderControlCenter(CONTROL_CENTER.data);
  } finally {
    CONTROL_CENTER.refreshing = false;
    if (manual && btn) {
      btn.classList.remove('is-refreshing');
      btn.removeAttribute('aria-busy');
      btn.removeAttribute('aria-label');
    }
    if (CONTROL_CENTER.queued) {
      CONTROL_CENTER.queued = false;
      queueControlCenterRefresh(60);
    }
  }
}

// ---- Actions -------------------------------------------------------------------------------------------------------

async function obsAction() {
  const rec = CONTROL_CENTER.data;
  const btn = $('cc-obs-action');
  if (!rec || rec.obs !== true) {
    const r = await ensureObsRunning();
    if (r && r.error && !r.connected) toast(r.error, 'err');
    await refreshControlCenter();
    controlFocus('setup', 'card-obs');
    return;
  }
  if (!rec.obsStream) { await refreshControlCenter(); return; }
  const live = streamOf(rec).streaming;
  if (!window.confirm(`${live ? 'End' : 'Start'} the stream through OBS? This may ${live ? 'stop' : 'start'} every destination configured in OBS.`)) return;
  btn.disabled = true;
  try {
    await invoke(live ? 'obs_stop_stream' : 'obs_start_stream');
    toast(live ? 'OBS stream ended' : 'OBS stream started');
    await followStream(!live);
  } catch (err) {
    toast(controlErrorText(err), 'err');
  }
  await refreshControlCenter();
}

async function replayAction() {
  const rec = CONTROL_CENTER.data;
  if (!rec || rec.obs !== true) return;
  if (!rec.obsReplay) { await refreshControlCenter(); return; }
  const running = replayRunning(rec);
  if (!window.confirm(`${running ? 'Stop' : 'Start'} the local Replay Buffer? This does not start or stop streaming.`)) return;
  $('cc-replay-action').disabled = true;
  try {
    await invoke(running ? 'obs_stop_replay' : 'obs_start_replay');
    toast(running ? 'Replay Buffer stopped' : 'Replay Buffer started');
  } catch (err) {
    toast(controlErrorText(err), 'err');
  }
  await refreshControlCenter();
}

async function replaySave() {
  if (!replayRunning(CONTROL_CENTER.data)) {
    toast('Start Replay Buffer first', 'err');
    await refreshControlCenter();
    return;
  }
  $('cc-replay-save').disabled = true;
  await saveReplayClip();
  await refreshControlCenter();
}

// ---- Controlled test -----------------------------------------------------------------------------------------------

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// OBS answers a start or stop before its output has changed: the cockpit reads on once it has (or gives up after the
// test window), so it never shows the state from before the click.
async function followStream(wantLive) {
  const until = Date.now() + CONTROL_TEST_WINDOW_MS;
  while (Date.now() < until) {
    try {
      if (obsStreamState(await invoke('obs_stream_status')).streaming === wantLive) return;
    } catch {
      return;
    }
    await pause(CONTROL_TEST_POLL_MS);
  }
}

async function runControlledTest() {
  const t = CONTROLLED_TEST;
  if (t.running) return;
  Object.assign(t, { visible: true, running: true, startedAt: 0, title: 'Checking local setup', state: 'checking',
    result: 'Reading the hub, OBS, and destination activity before changing anything.', steps: [] });
  renderControlledTest();
  try {
    let rec;
    try {
      rec = await readControlCenter();
    } catch (err) {
      Object.assign(t, { title: 'Could not run the check', state: 'needs', result: controlErrorText(err, 'The local readiness check failed.') });
      return;
    }
    CONTROL_CENTER.data = rec;
    renderControlCenter(rec);
    const v = controlView(rec);
    const chosen = $('cc-test-platform').value || 'auto';
    let target = null;
    let targetError = '';
    if (chosen !== 'auto') {
      target = CONTROL_PLATFORMS.find((p) => p.key === chosen) || null;
      if (!target || !v.states[chosen]) { target = null; targetError = 'That destination is not available in the current status check.'; }
    } else {
      const key = CONTROL_PLATFORMS.map((p) => p.key).find((k) => v.states[k].state === 'ready')
        || CONTROL_PLATFORMS.map((p) => p.key).find((k) => v.states[k].state === 'warn');
      target = key ? CONTROL_PLATFORMS.find((p) => p.key === key) : null;
      if (!target) targetError = 'No connected destination is available yet.';
    }
    const ts = target ? v.states[target.key] : null;
    const label = target ? target.label : 'destination';
    const hubStep = ['Local hub', rec.hub === true ? 'ready' : rec.hub === null ? 'unknown' : 'needs'];
    const obsStep = ['OBS connection', rec.obs === true ? 'ready' : rec.obs === null ? 'unknown' : 'needs'];
    const step = (state, name, detail) => [state, name, detail];
    t.steps = [
      step(hubStep[1], hubStep[0], rec.hub === true ? 'The local overlay route is responding.'
        : rec.hub === null ? controlErrorText(rec.hubError, 'The overlay hub must be online first.') : 'The overlay hub must be online first.'),
      step(obsStep[1], obsStep[0], rec.obs === true ? 'OBS WebSocket is responding.'
        : rec.obs === null ? controlErrorText(rec.obsError, 'Connect OBS before starting a controlled test.') : 'Connect OBS before starting a controlled test.'),
      target ? step(ts.state === 'ready' ? 'ready' : ts.state === 'warn' ? 'warn' : 'needs', `${label} activity`,
        ts.state === 'ready' ? `${label} activity is feeding Glowcast.` : ts.detail)
        : step('needs', 'Selected destination', targetError || 'Choose a connected destination before starting.'),
      step('info', 'OBS output', 'Will be checked locally after you confirm the short test.'),
      step('info', 'Destination acceptance', `After OBS starts, check the ${label} dashboard. Local checks cannot prove platform acceptance.`),
    ];
    if (rec.hub !== true || rec.obs !== true || !ts || ts.state !== 'ready') {
      Object.assign(t, { title: 'Test not started', state: 'needs', result: ts && ts.state === 'warn'
        ? `${label} is connected but needs attention first. Reconnect it, refresh status, then try again.`
        : 'The preflight found a local piece that is not ready. Nothing was started.' });
      return;
    }
    renderControlledTest();
    if (!window.confirm(`Start a short controlled test for ${label}? This starts OBS and may broadcast to every destination configured in OBS. Continue?`)) {
      Object.assign(t, { title: 'Test not started', state: 'info', result: 'No broadcast was changed.' });
      return;
    }
    try {
      const began = Date.now();
      await invoke('obs_start_stream');
      Object.assign(t, { startedAt: Date.now(), title: `Checking ${label}`, state: 'checking',
        result: 'OBS start was requested. Waiting for OBS to confirm its local output.', steps: [
          ['ready', 'Local hub', 'The local overlay route is responding.'],
          ['ready', 'OBS connection', 'OBS WebSocket is responding.'],
          ['ready', `${label} activity`, `${label} activity was connected before the test started.`],
          ['checking', 'OBS output', 'Waiting for OBS to report a live output.'],
          ['info', 'Destination acceptance', `Check the ${label} dashboard after the output appears.`]] });
      renderControlledTest();
      let last = null;
      let pollError = '';
      while (Date.now() - began < CONTROL_TEST_WINDOW_MS) {
        try {
          last = obsStreamState(await invoke('obs_stream_status'));
          pollError = '';
          if (last.streaming || last.outputActive) break;
        } catch (err) {
          pollError = controlErrorText(err, 'OBS stream status could not be read.');
        }
        await pause(CONTROL_TEST_POLL_MS);
      }
      const after = await readControlCenter();
      CONTROL_CENTER.data = after;
      renderControlCenter(after);
      const s = streamOf(after);
      const confirmed = s.streaming || s.outputActive || !!(last && (last.streaming || last.outputActive));
      const now = controlView(after).states[target.key];
      const healthy = !now || now.state === 'ready';
      t.steps = [
        [after.hub === true ? 'ready' : 'needs', 'Local hub', after.hub === true ? 'The local overlay route is responding.' : 'The overlay hub is no longer responding.'],
        [after.obs === true ? 'ready' : 'needs', 'OBS connection', after.obs === true ? 'OBS WebSocket is responding.' : 'OBS is no longer connected.'],
        [healthy ? 'ready' : 'warn', `${label} activity`, healthy ? `${label} activity is still feeding the local path.`
          : (now && now.detail) || `${label} activity needs attention.`],
        confirmed ? ['ready', 'OBS output', 'OBS confirmed a local stream output.']
          : pollError ? ['warn', 'OBS output', pollError] : ['needs', 'OBS output', 'OBS did not confirm a local stream output within 12 seconds.'],
        ['info', 'Destination acceptance', `Check the ${label} dashboard and viewer-facing page; Glowcast cannot certify platform acceptance from local state.`],
      ];
      const passed = confirmed && healthy;
      Object.assign(t, { title: passed ? 'Local test passed' : 'Local test needs attention', state: passed ? 'ready' : 'warn',
        result: confirmed ? `OBS confirmed the local output for ${label}. Now verify that ${label} accepted it on its own dashboard; that is the remaining human proof.`
          : 'The stream was requested, but OBS did not provide a local confirmation in time. Do not treat the destination as live yet.' });
    } catch (err) {
      const text = controlErrorText(err, 'OBS rejected the start request. No platform acceptance is claimed.');
      Object.assign(t, { title: 'Test could not start', state: 'needs', result: text });
      toast(text, 'err');
    }
  } finally {
    t.running = false;
    renderControlledTest();
  }
}

async function endControlledTest() {
  if (!streamOf(CONTROL_CENTER.data).streaming) return;
  if (!window.confirm('End the controlled test in OBS? This may stop every destination configured in OBS.')) return;
  try {
    await invoke('obs_stop_stream');
    toast('Controlled test ended in OBS');
    await followStream(false);
  } catch (err) {
    toast(controlErrorText(err), 'err');
  }
  await refreshControlCenter();
}

// ---- The card ------------------------------------------------------------------------------------------------------

function ccBadge(id, text) {
  return make('span', { id, class: 'control-badge', 'data-state': 'checking', text });
}

function controlCenterCard() {
  const card = cardSection({ id: 'control-center', tab: 'home', title: 'Your live setup', span2: true,
    head: [make('span', { id: 'cc-overall', class: 'control-status', 'data-state': 'checking', text: 'Checking' })] });
  const select = make('select', { id: 'cc-test-platform', 'aria-label': 'Test destination' },
    make('option', { value: 'auto', text: 'Any active destination (none connected)' }));
  const destinations = CONTROL_PLATFORMS.map((p) => make('div', { id: `cc-${p.key}`, class: 'cc-dest', 'data-state': 'checking' },
    make('div', { class: 'cc-dest-head' }, make('span', { class: 'cc-mark', 'aria-hidden': 'true', text: p.mark }),
      make('b', { text: p.label }), make('span', { id: `cc-${p.key}-status`, class: 'control-badge', 'data-state': 'checking', text: 'Checking' })),
    make('div', { id: `cc-${p.key}-meta`, class: 'cc-meta', text: 'Checking…' }),
    make('p', { id: `cc-${p.key}-detail`, class: 'cc-detail' }),
    button(`cc-${p.key}-action`, p.key === 'twitch' ? 'Open Twitch setup' : 'Open chat setup', 'btn sm')));
  card.append(
    make('div', { class: 'cc-hero' },
      make('div', { class: 'cc-hero-main' },
        make('div', { class: 'kicker', text: 'LIVE OPERATIONS' }),
        make('p', { id: 'cc-summary', class: 'cc-summary', text: 'Checking the local cockpit…' }),
        make('div', { class: 'btn-row' },
          button('cc-refresh', 'Refresh status', 'btn sm'),
          button('cc-obs-action', 'Open / connect OBS', 'btn primary sm'),
          button('cc-replay-action', 'Start replay buffer', 'btn sm', { disabled: true }),
          button('cc-replay-save', 'Save replay clip', 'btn sm', { disabled: true }),
          button('cc-chat-action', 'Open unified chat', 'btn ghost sm')),
        make('div', { class: 'btn-row' },
          button('cc-controlled-test', 'Run controlled test', 'btn sm'),
          make('label', { class: 'field inline' }, make('span', { text: 'Test destination' }), select)),
        make('div', { id: 'cc-last-checked', class: 'hint', text: 'Not checked yet' })),
      make('div', { class: 'cc-hero-side' },
        make('div', { class: 'cc-side-head' }, make('b', { text: 'Local cockpit' }), make('span', { class: 'tag', text: 'SOURCE CHECK' })),
        make('div', { class: 'cc-badges' }, ccBadge('cc-hub', 'Hub · checking'), ccBadge('cc-obs', 'OBS · checking'),
          ccBadge('cc-replay', 'Replay · checking'), ccBadge('cc-chat', 'Chat · checking')),
        make('p', { class: 'hint', text: 'This is a local readiness view. A green OBS state does not by itself prove that a platform accepted the broadcast.' }))),
    make('div', { class: 'cc-readiness', 'aria-live': 'polite' },
      make('div', { class: 'kicker', text: 'CONFIDENCE CHECK' }),
      make('div', { class: 'cc-next-head' }, make('h3', { text: 'What to do next' }),
        make('span', { id: 'cc-readiness-state', class: 'control-badge', 'data-state': 'checking', text: 'Checking' })),
      make('p', { id: 'cc-next-step', class: 'cc-next', text: 'Reading the local setup and recent connection state…' }),
      make('ul', { id: 'cc-readiness-list', class: 'cc-list' }),
      make('div', { id: 'cc-test-panel', class: 'cc-test', hidden: true },
        make('div', { class: 'kicker', text: 'CONTROLLED TEST' }),
        make('div', { class: 'cc-next-head' }, make('b', { id: 'cc-test-title', text: 'Ready to check' }),
          make('span', { id: 'cc-test-state', class: 'control-badge', 'data-state': 'checking', text: 'Waiting' })),
        make('ol', { id: 'cc-test-steps', class: 'cc-list cc-steps' }),
        make('p', { id: 'cc-test-result', class: 'muted' }),
        button('cc-test-end', 'End test in OBS', 'btn sm', { hidden: true })),
      make('p', { class: 'hint', text: 'These are local checks. They can prove that Glowcast and OBS are connected, but only a short real broadcast test proves a platform accepted the stream.' })),
    make('div', { class: 'kicker', text: 'DESTINATIONS' }),
    make('div', { class: 'cc-next-head' }, make('h3', { text: 'Connected paths' }),
      make('span', { class: 'hint', text: 'Chat/events connect per platform · OBS owns the encoder' })),
    make('div', { class: 'cc-dests' }, destinations),
    make('p', { class: 'hint cc-boundary' }, make('b', { text: 'CONTROL BOUNDARY ' }),
      'The cockpit brings connected platform activity together and can start or end the OBS output. Ending only one '
      + 'destination needs that platform or relay to offer its own control; this panel never pretends a shared OBS stop did that.'));

  card.querySelector('#cc-refresh').addEventListener('click', () => refreshControlCenter({ manual: true }));
  card.querySelector('#cc-obs-action').addEventListener('click', obsAction);
  card.querySelector('#cc-replay-action').addEventListener('click', replayAction);
  card.querySelector('#cc-replay-save').addEventListener('click', replaySave);
  card.querySelector('#cc-chat-action').addEventListener('click', () => showTab('chat'));
  card.querySelector('#cc-controlled-test').addEventListener('click', runControlledTest);
  card.querySelector('#cc-test-end').addEventListener('click', endControlledTest);
  select.addEventListener('change', () => { CONTROLLED_TEST.target = select.value; });
  for (const p of CONTROL_PLATFORMS) {
    card.querySelector(`#cc-${p.key}-action`).addEventListener('click', () => controlFocus(p.tab, p.card));
  }
  onShellEvent('hub', () => queueControlCenterRefresh());
  const start = () => {
    refreshControlCenter();
    // Every showing of the home page reads again.
    onPageShown('home', () => queueControlCenterRefresh(80));
  };
  return { card, start };
}

registerCards(controlCenterCard);
