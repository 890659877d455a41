// The unified chat card's feeds: connecting and stopping each platform (YouTube by Google sign-in or by a Data API
// key), and the `chat` shell event's reports for the rows, the feed, the cockpit and the checklist.
import { $ } from '../../../lib/dom.js';
import { controlErrorText, errorText, hostSystemName } from '../../../lib/text.js';
import { feed } from '../../../lib/notify.js';
import { invoke } from '../../../lib/bridge.js';
import { pageStore, sessionStore } from '../../../lib/storage.js';
import { setStatus } from '../../../lib/fields.js';
import { str } from '../../../lib/values.js';
import { tell } from '../../../lib/refresh.js';

const CHAT_PLATS = ['twitch', 'kick', 'youtube', 'tiktok'];
const GOOGLE_LINKED_NOTE = `Google linked securely on this ${hostSystemName()} account.`;

// Whether each platform's feed runs, as the buttons show it.
const connected = {};
export const st = (p) => $(`chat-${p}-st`);
export const setChatBtn = (p, on) => {
  connected[p] = on;
  if (p === 'youtube') {
    $('yt-connect').textContent = on ? 'Disconnect' : 'Connect YouTube';
    $('yt-connect').classList.toggle('ghost', on);
    $('yt-key-btn').textContent = on ? 'Disconnect' : 'Connect with key';
    $('yt-key-btn').classList.toggle('ghost', on);
    return;
  }
  const b = $(`chat-${p}-btn`);
  b.textContent = on ? 'Disconnect' : 'Connect';
  b.classList.toggle('ghost', on);
};
export const running = (p) => invoke('chat_running', { platform: p }).then((v) => v === true, () => false);
// The field of a running feed shows the channel the back end reads, not the one this page stored.
const showChannel = (p) => invoke('chat_channel', { platform: p }).then((channel) => {
  const field = $(p === 'youtube' ? 'yt-channel' : `chat-in-${p}`);
  if (field && typeof channel === 'string' && channel) field.value = channel;
}, () => {});
// A feed the back end runs already (brought back at its start, or started from another page) says so.
export const showRunning = (p) => {
  setChatBtn(p, true);
  if (!st(p).textContent) setStatus(st(p), 'running', 'on');
  showChannel(p);
};
export const stop = (p) => {
  setStatus(st(p), p === 'youtube' ? 'stopping...' : 'stopping…');
  invoke('chat_stop', { platform: p }).catch(() => {});
};

export const toggleChat = async (p) => {
  if (await running(p)) { stop(p); return; }
  const channel = $(`chat-in-${p}`).value.trim();
  if (!channel) { setStatus(st(p), 'enter handle', 'err'); return; }
  pageStore.set(`gc.chat.${p}`, channel);
  // Kick's key is the chatroom id: with it the feed does not need Kick's channel look-up.
  const room = p === 'kick' ? $('chat-kick-room').value.trim() : '';
  if (p === 'kick') pageStore.set('gc.chat.kick.chatroom', room);
  setStatus(st(p), 'connecting…');
  try {
    await invoke('chat_start', { platform: p, channel, key: room || null });
    setChatBtn(p, true);
  } catch (err) {
    setStatus(st(p), errorText(err), 'err');
  }
};

export const setAccount = (title) => {
  $('yt-account').textContent = title;
  $('yt-note').textContent = GOOGLE_LINKED_NOTE;
  $('yt-forget').disabled = false;
};
export const refreshYouTubeLink = async () => {
  let s;
  try { s = await invoke('youtube_oauth_status'); } catch (_) { return; }
  s = s || {};
  if (s.linked === true) setAccount(str(s.channel_title, 'YouTube connected'));
  else {
    $('yt-account').textContent = s.configured === true ? 'Connect your channel with Google'
      : 'Google sign-in setup pending';
    $('yt-note').textContent = s.configured === true ? 'One click now; reconnects automatically next stream.'
      : 'Use Advanced API key mode until the production Google client is approved.';
    $('yt-forget').disabled = true;
  }
  $('yt-connect').disabled = s.configured !== true;
};
export const toggleYouTubeOAuth = async () => {
  if (await running('youtube')) { stop('youtube'); return; }
  setStatus(st('youtube'), 'opening Google...');
  try {
    await invoke('youtube_oauth_connect');
    setChatBtn('youtube', true);
  } catch (err) {
    setStatus(st('youtube'), errorText(err), 'err');
  }
};
export const toggleYouTubeKey = async () => {
  if (await running('youtube')) { stop('youtube'); return; }
  const channel = $('yt-channel').value.trim();
  const key = $('yt-key').value.trim();
  if (!channel) { setStatus(st('youtube'), 'enter channel or @handle', 'err'); return; }
  if (!key) { setStatus(st('youtube'), 'enter Data API key', 'err'); return; }
  pageStore.set('gc.chat.youtube', channel);
  sessionStore.set('gc.chat.youtube.key', key);
  setStatus(st('youtube'), 'connecting with API key...');
  try {
    await invoke('chat_start', { platform: 'youtube', channel, key });
    setChatBtn('youtube', true);
  } catch (err) {
    setStatus(st('youtube'), errorText(err), 'err');
  }
};
export const forgetYouTube = async () => {
  try {
    await invoke('youtube_oauth_forget');
    setChatBtn('youtube', false);
    setStatus(st('youtube'), 'Google link removed');
    refreshYouTubeLink();
  } catch (err) {
    setStatus(st('youtube'), errorText(err), 'err');
  }
};

export const onChat = (p) => {
  const platform = typeof p.platform === 'string' ? p.platform : '';
  const kind = str(p.kind, 'status');
  if (platform) {
    const raw = str(p.text, kind === 'connected' ? 'connected' : kind === 'stopped' ? 'stopped' : '');
    const at = Number.isFinite(p.observedAt) ? p.observedAt : Date.now();
    const signal = { kind, text: raw ? controlErrorText(raw) : kind, at };
    if (p.transport !== undefined) signal.transport = p.transport;
    if (Array.isArray(p.capabilities)) signal.capabilities = p.capabilities;
    if (kind === 'connected') signal.lastConnectedAt = at;
    if (kind === 'connected' || (kind === 'status' && /poll healthy/i.test(str(p.text)))) signal.lastHealthyAt = at;
    if (kind === 'error') signal.lastErrorAt = at;
    tell('platform signal', platform, signal);
  }
  tell('status changed');
  if (!CHAT_PLATS.includes(platform)) return;
  const text = str(p.text);
  if (kind === 'connected') {
    setStatus(st(platform), 'connected', 'on');
    setChatBtn(platform, true);
    showChannel(platform);
    feed(`${platform} chat connected`, 'ok');
    tell('setup changed');
  } else if (kind === 'status') {
    if (text) setStatus(st(platform), text);
  } else if (kind === 'stopped') {
    setStatus(st(platform), text || 'off');
    setChatBtn(platform, false);
    feed(`${platform} chat stopped`);
    if (platform === 'youtube') refreshYouTubeLink();
  } else if (kind === 'error') {
    setStatus(st(platform), text || 'error', 'err');
    setChatBtn(platform, false);
    feed(`${platform} chat: ${text}`, 'err');
  } else if (kind === 'account') {
    setAccount(text.replace(/^Connected as /, '') || 'YouTube connected');
    feed(text || 'YouTube connected', 'ok');
  }
};
