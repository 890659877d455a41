// "Unified chat overlay": one feed per platform (Twitch, Kick, YouTube with its Google sign-in, TikTok) into the one
// chat overlay, the pop-out window and the overlay's address. The audience card reads the channels it is set to.
import { $ } from '../../lib/dom.js';
import { errorText } from '../../lib/text.js';
import { invoke, onShellEvent } from '../../lib/bridge.js';
import { pageStore, sessionStore } from '../../lib/storage.js';
import { toast } from '../../lib/notify.js';
import { CHAT_ROWS, chatMarkup } from './chat/markup.js';
import { forgetYouTube, onChat, refreshYouTubeLink, running, showRunning, toggleChat, toggleYouTubeKey, toggleYouTubeOAuth } from './chat/wiring.js';
import { answer, ask } from '../../lib/refresh.js';

export function chatCard(grid) {
  const card = chatMarkup();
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
      running(platform).then((on) => { if (on) showRunning(platform); });
    }
    $('chat-kick-room').value = pageStore.get('gc.chat.kick.chatroom') || '';
    $('yt-channel').value = pageStore.get('gc.chat.youtube') || '';
    $('yt-key').value = sessionStore.get('gc.chat.youtube.key') || '';
    await refreshYouTubeLink();
    running('youtube').then((on) => { if (on) showRunning('youtube'); });
    const login = ask('twitch login');
    if (!$('chat-in-twitch').value && login) $('chat-in-twitch').value = login;
  };
  grid.append(card);
  return start;
}

// The channels the live viewer count reads besides Twitch: this card's Kick channel and YouTube fields (the session
// page's audience card asks for them: "live viewer channels").
export function liveViewerChannels() {
  const text = (id) => { const el = $(id); return el ? String(el.value).trim() : ''; };
  return { kickSlug: text('chat-in-kick'), youtubeInput: text('yt-channel'), youtubeKey: text('yt-key') };
}

answer('live viewer channels', liveViewerChannels);
