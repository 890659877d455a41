// "Unified chat overlay": one feed per platform (Twitch, Kick, YouTube with its Google sign-in, TikTok) into the one
// chat overlay, the pop-out window and the overlay's address. The audience card reads the channels it is set to.
import { $, make } from '../../lib/dom.js';
import { button, cardSection, feedRow, field, input, setStatus, statusLine } from '../../lib/fields.js';
import { errorText, hostSystemName } from '../../lib/text.js';
import { feed, toast } from '../../lib/notify.js';
import { invoke, onShellEvent } from '../../lib/bridge.js';
import { pageStore, sessionStore } from '../../lib/storage.js';
import { str } from '../../lib/values.js';
import { controlErrorText, queueControlCenterRefresh, rememberPlatformSignal } from '../home/cockpit.js';
import { refreshOnboard } from '../home/onboard.js';

const CHAT_PLATS = ['twitch', 'kick', 'youtube', 'tiktok'];
const CHAT_ROWS = [
  { platform: 'twitch', name: 'Twitch', placeholder: 'channel login' },
  { platform: 'kick', name: 'Kick', placeholder: 'channel slug' },
  { platform: 'tiktok', name: 'TikTok', placeholder: 'username (without @)' },
];
const GOOGLE_LINKED_NOTE = `Google linked securely on this ${hostSystemName()} account.`;
const KICK_ROOM_HINT = 'Only needed when Kick refuses the channel look-up: open kick.com/api/v2/channels/'
  + '<your channel> in your browser and copy the number after "chatroom":{"id":';
const PRIVACY_URL = 'https://glowcast.app/privacy';

export function chatCard(grid) {
  const card = cardSection({ id: 'card-chat', tab: 'chat', title: 'Unified chat overlay', span2: true });
  card.append(
    make('p', { class: 'muted', text: 'Every platform in one chat overlay. Connect the channels you stream to; '
      + 'the overlay and the pop-out show them together.' }),
    make('div', { class: 'url-row' },
      make('code', { id: 'chat-url', class: 'url', 'aria-label': 'Chat overlay address', text: '…' }),
      button('chat-copy', 'Copy', 'btn sm', { 'aria-label': 'Copy the chat overlay address' }),
      button('chat-popout', 'Pop out ↗', 'btn ghost sm')),
    make('div', { class: 'feed-rows' },
      CHAT_ROWS.map((r) => feedRow(`chat-${r.platform}`, r.name,
        r.platform === 'kick'
          ? make('div', { class: 'kick-inputs' },
            input('chat-in-kick', { placeholder: r.placeholder, 'aria-label': 'Kick channel' }),
            input('chat-kick-room', { placeholder: 'chatroom id', inputmode: 'numeric', 'aria-label': 'Kick chatroom id',
              'aria-describedby': 'chat-kick-room-hint' }),
            make('small', { id: 'chat-kick-room-hint', class: 'hint', text: KICK_ROOM_HINT }))
          : input(`chat-in-${r.platform}`, { placeholder: r.placeholder, 'aria-label': `${r.name} channel` }),
        'Connect')),
      make('div', { class: 'feed-row yt-row' },
        make('span', { class: 'plat-tag plat-chat-youtube', text: 'YouTube' }),
        make('div', { class: 'yt-link' },
          make('b', { id: 'yt-account', text: 'Connect your channel with Google' }),
          make('span', { id: 'yt-note', class: 'hint', text: 'One click now; reconnects automatically next stream.' })),
        statusLine('chat-youtube-st'),
        button('yt-connect', 'Connect YouTube', 'btn sm', { disabled: true }))),
    make('details', { class: 'advanced' },
      make('summary', { text: 'Advanced — YouTube with your own Data API key' }),
      make('div', { class: 'two-col' },
        field('Channel', input('yt-channel', { placeholder: 'live video id, channel id, URL, or @handle' })),
        field('Data API key', input('yt-key', { type: 'password', placeholder: 'Data API key' }),
          'Kept for this run of glowcast only.')),
      make('div', { class: 'btn-row' },
        button('yt-key-btn', 'Connect with key', 'btn sm'),
        button('yt-forget', 'Forget Google link', 'btn ghost sm', { disabled: true }),
        make('a', { href: '#', 'data-ext': PRIVACY_URL, class: 'hint', text: 'Privacy & Google data' }))));

  const connected = {};
  const st = (p) => $(`chat-${p}-st`);
  const setChatBtn = (p, on) => {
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
  const running = (p) => invoke('chat_running', { platform: p }).then((v) => v === true, () => false);
  const stop = (p) => {
    setStatus(st(p), p === 'youtube' ? 'stopping...' : 'stopping…');
    invoke('chat_stop', { platform: p }).catch(() => {});
  };

  const toggleChat = async (p) => {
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

  const setAccount = (title) => {
    $('yt-account').textContent = title;
    $('yt-note').textContent = GOOGLE_LINKED_NOTE;
    $('yt-forget').disabled = false;
  };
  const refreshYouTubeLink = async () => {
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
  const toggleYouTubeOAuth = async () => {
    if (await running('youtube')) { stop('youtube'); return; }
    setStatus(st('youtube'), 'opening Google...');
    try {
      await invoke('youtube_oauth_connect');
      setChatBtn('youtube', true);
    } catch (err) {
      setStatus(st('youtube'), errorText(err), 'err');
    }
  };
  const toggleYouTubeKey = async () => {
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
  const forgetYouTube = async () => {
    try {
      await invoke('youtube_oauth_forget');
      setChatBtn('youtube', false);
      setStatus(st('youtube'), 'Google link removed');
      refreshYouTubeLink();
    } catch (err) {
      setStatus(st('youtube'), errorText(err), 'err');
    }
  };

  const onChat = (p) => {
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
      rememberPlatformSignal(platform, signal);
    }
    queueControlCenterRefresh();
    if (!CHAT_PLATS.includes(platform)) return;
    const text = str(p.text);
    if (kind === 'connected') {
      setStatus(st(platform), 'connected', 'on');
      setChatBtn(platform, true);
      feed(`${platform} chat connected`, 'ok');
      refreshOnboard();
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
  onShellEvent('chat', onChat);

  for (const { platform } of CHAT_ROWS) {
    card.querySelector(`#chat-${platform}-btn`).addEventListener('click', () => toggleChat(platform));
    card.querySelector(`#chat-in-${platform}`).addEventListener('keydown', (e) => {
      if (e.key === 'Enter') toggleChat(platform);
    });
  }
  card.querySelector('#yt-connect').addEventListener('click', toggleYouTubeOAuth);
  card.querySelector('#yt-key-btn').addEventListener('click', toggleYouTubeKey);
  card.querySelector('#yt-forget').addEventListener('click', forgetYouTube);
  card.querySelector('#chat-copy').addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText($('chat-url').textContent);
      toast('Chat overlay URL copied');
    } catch (_) {
      toast("Couldn't copy — select the URL manually", 'err');
    }
  });
  card.querySelector('#chat-popout').addEventListener('click', () => {
    invoke('open_chat_popout').then(() => toast('Chat popped out — drag it anywhere, stays on top'),
      (err) => toast(errorText(err), 'err'));
  });

  const start = async () => {
    invoke('chat_overlay_url').then((u) => { $('chat-url').textContent = String(u); }).catch(() => {});
    for (const { platform } of CHAT_ROWS) {
      $(`chat-in-${platform}`).value = pageStore.get(`gc.chat.${platform}`) || '';
      running(platform).then((on) => { if (on) setChatBtn(platform, true); });
    }
    $('chat-kick-room').value = pageStore.get('gc.chat.kick.chatroom') || '';
    $('yt-channel').value = pageStore.get('gc.chat.youtube') || '';
    $('yt-key').value = sessionStore.get('gc.chat.youtube.key') || '';
    await refreshYouTubeLink();
    running('youtube').then((on) => { if (on) setChatBtn('youtube', true); });
    const login = $('live-login') ? $('live-login').textContent.trim() : '';
    if (!$('chat-in-twitch').value && login && login !== '—') $('chat-in-twitch').value = login;
  };
  grid.append(card);
  return start;
}

// The channels the live viewer count reads besides Twitch: this card's Kick channel and YouTube fields.
export function liveViewerChannels() {
  const text = (id) => { const el = $(id); return el ? String(el.value).trim() : ''; };
  return { kickSlug: text('chat-in-kick'), youtubeInput: text('yt-channel'), youtubeKey: text('yt-key') };
}
