// The chat page ("Chat & bot"): the unified chat card with one feed per platform, chat moderation, the chat bot's
// cards, highlight and quick poll, and the points economy.
'use strict';

// ---- Unified chat overlay ------------------------------------------------------------------------------------------

const CHAT_PLATS = ['twitch', 'kick', 'youtube', 'tiktok'];
const CHAT_ROWS = [
  { platform: 'twitch', name: 'Twitch', placeholder: 'channel login' },
  { platform: 'kick', name: 'Kick', placeholder: 'channel slug' },
  { platform: 'tiktok', name: 'TikTok', placeholder: 'username (without @)' },
];
const GOOGLE_LINKED_NOTE = 'Google linked securely on this Windows account.';
const PRIVACY_URL = 'https://glowcast.app/privacy';

function chatCard() {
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
        input(`chat-in-${r.platform}`, { placeholder: r.placeholder, 'aria-label': `${r.name} channel` }), 'Connect')),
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
    setStatus(st(p), 'connecting…');
    try {
      await invoke('chat_start', { platform: p, channel, key: null });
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
      const signal = { kind, text: raw ? cockpitText(raw) : kind, at };
      if (p.transport !== undefined) signal.transport = p.transport;
      if (Array.isArray(p.capabilities)) signal.capabilities = p.capabilities;
      if (kind === 'connected') signal.lastConnectedAt = at;
      if (kind === 'connected' || (kind === 'status' && /poll healthy/i.test(str(p.text)))) signal.lastHealthyAt = at;
      if (kind === 'error') signal.lastErrorAt = at;
      rememberSignal(platform, signal);
    }
    refreshCockpit();
    if (!CHAT_PLATS.includes(platform)) return;
    const text = str(p.text);
    if (kind === 'connected') {
      setStatus(st(platform), 'connected', 'on');
      setChatBtn(platform, true);
      feed(`${platform} chat connected`, 'ok');
    } else if (kind === 'status') {
      if (text) setStatus(st(platform), text);
    } else if (kind === 'stopped') {
      setStatus(st(platform), 'off');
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
    $('yt-channel').value = pageStore.get('gc.chat.youtube') || '';
    $('yt-key').value = sessionStore.get('gc.chat.youtube.key') || '';
    await refreshYouTubeLink();
    running('youtube').then((on) => { if (on) setChatBtn('youtube', true); });
    const login = $('live-login') ? $('live-login').textContent.trim() : '';
    if (!$('chat-in-twitch').value && login && login !== '—') $('chat-in-twitch').value = login;
  };
  return { card, start };
}

// ---- Chat moderation ----------------------------------------------------------------------------------------------

const MOD_NUMBERS = [
  ['max_caps_pct', 'cm-caps', 'Max caps %', 100, '0 = off'],
  ['caps_min_len', 'cm-caps-min', 'Caps min length', 200, ''],
  ['max_symbols_pct', 'cm-symbols', 'Max symbols %', 100, '0 = off'],
  ['max_length', 'cm-maxlen', 'Max message length', 500, '0 = off'],
  ['max_emotes', 'cm-emotes', 'Max emotes', 100, '0 = off'],
  ['max_repeat', 'cm-repeat', 'Max repeated char', 100, '0 = off'],
];
const LOCKDOWNS = [['followers', 'Followers-only'], ['subs', 'Subs-only'], ['emote', 'Emote-only'], ['off', 'Lift lockdown']];

// The escalation ladder: whole numbers ≥ 0 between commas; anything else is dropped, and nothing left is one step 0.
function parseLadder(text) {
  const steps = String(text ?? '').split(',').map((s) => s.trim()).filter((s) => /^\d+$/.test(s)).map(Number);
  return steps.length ? steps : [0];
}

function chatModCard() {
  const card = cardSection({ id: 'card-chatmod', tab: 'chat', title: 'Chat moderation',
    head: [checkbox('cm-enabled', 'On')] });
  card.append(
    make('p', { class: 'muted', text: 'The bot deletes or times out spam, links and banned words, escalating for '
      + 'repeat offenders. It never touches moderators and VIPs (and, when chosen, subscribers) and runs beside '
      + "Twitch's own AutoMod." }),
    make('p', { class: 'hint', text: 'Needs the chat bot running and one Twitch reconnect to grant the moderation '
      + 'permissions.' }),
    make('div', { class: 'checks' },
      checkbox('cm-exempt-subs', 'Subscribers bypass filters'),
      checkbox('cm-block-links', 'Block links'),
      checkbox('cm-slurs', 'Block a built-in slur list'),
      checkbox('cm-warn', 'Post a "@user — reason" note when acting')),
    field('Allowed link domains', input('cm-domains', { placeholder: 'clips.twitch.tv, youtube.com' }), 'comma-separated'),
    make('div', { class: 'num-grid' },
      MOD_NUMBERS.map(([, id, label, max, hint]) => make('label', { class: 'field' },
        make('span', { text: label }, hint ? make('small', { text: hint }) : null), numberInput(id, { max, value: 0 })))),
    field('Banned words / phrases', input('cm-banned'), 'comma-separated'),
    field('Escalation ladder', input('cm-ladder', { placeholder: '0, 600, 1800' }),
      'seconds per repeat offence, 0 = delete only'),
    make('div', { class: 'btn-row' }, button('cm-save', 'Save moderation', 'btn primary'), statusLine('cm-status')),
    make('div', { class: 'subhead', text: 'Hate-raid lockdown' }),
    field('Min follow age for followers-only (minutes)', numberInput('ld-minutes', { max: 1440, value: 10 })),
    make('div', { class: 'btn-row' },
      LOCKDOWNS.map(([mode, label]) => button(`ld-${mode}`, label, mode === 'off' ? 'btn ghost sm' : 'btn sm'))));

  let loaded = {};
  const fill = (m) => {
    loaded = m && typeof m === 'object' ? m : {};
    $('cm-enabled').checked = bool(loaded.enabled);
    $('cm-exempt-subs').checked = bool(loaded.exempt_subs);
    $('cm-block-links').checked = bool(loaded.block_links);
    $('cm-slurs').checked = bool(loaded.block_slurs);
    $('cm-warn').checked = bool(loaded.warn_in_chat);
    $('cm-domains').value = Array.isArray(loaded.permit_domains) ? loaded.permit_domains.join(', ') : '';
    $('cm-banned').value = Array.isArray(loaded.banned_words) ? loaded.banned_words.join(', ') : '';
    for (const [key, id] of MOD_NUMBERS) $(id).value = String(count(loaded[key], 0));
    $('cm-ladder').value = Array.isArray(loaded.timeouts) && loaded.timeouts.length ? loaded.timeouts.join(', ') : '0';
  };
  const loader = loadedCard(card, { load: () => invoke('get_chatmod'), apply: fill, saves: ['cm-save'] });

  const build = () => {
    const m = {
      enabled: $('cm-enabled').checked,
      exempt_subs: $('cm-exempt-subs').checked,
      block_links: $('cm-block-links').checked,
      permit_domains: splitList($('cm-domains').value),
    };
    for (const [key, id] of MOD_NUMBERS) m[key] = wholeOr($(id), 0);
    m.banned_words = splitList($('cm-banned').value);
    m.block_slurs = $('cm-slurs').checked;
    m.timeouts = parseLadder($('cm-ladder').value);
    m.strike_window_secs = count(loaded.strike_window_secs, 1800);
    m.warn_in_chat = $('cm-warn').checked;
    return m;
  };
  card.querySelector('#cm-save').addEventListener('click', async () => {
    if (!loader.loaded) return;
    const config = build();
    try {
      await invoke('set_chatmod', { config });
      loaded = config;
      setStatus('cm-status', 'saved · applies live (bot reloads it)', 'on');
      toast('Moderation saved');
    } catch (err) {
      setStatus('cm-status', errorText(err), 'err');
      toast(errorText(err), 'err');
    }
  });
  for (const [mode] of LOCKDOWNS) {
    card.querySelector(`#ld-${mode}`).addEventListener('click', async () => {
      try {
        const text = await invoke('chat_lockdown', { clientId: twitchClientId(), mode, minutes: wholeOr($('ld-minutes'), 0) });
        toast(String(text));
        feed(`lockdown: ${text}`, 'ok');
      } catch (err) {
        toast(errorText(err), 'err');
      }
    });
  }
  return { card, start: loader.load };
}

registerCards(chatCard, chatModCard);
