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
const GOOGLE_LINKED_NOTE = `Google linked securely on this ${hostSystemName()} account.`;
const KICK_ROOM_HINT = 'Only needed when Kick refuses the channel look-up: open kick.com/api/v2/channels/'
  + '<your channel> in your browser and copy the number after "chatroom":{"id":';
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
      callPage('refreshOnboard');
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

// ---- Chat commands & bot ------------------------------------------------------------------------------------------

const PANEL_ACCENT = '#22d3a0';
const SAVED_LIVE = 'saved — the bot picks it up live.';

function newPanel(title, linesText) {
  return { title: title.trim() || 'SETTINGS', lines: splitList(linesText, /\n/), seconds: 10, accent: PANEL_ACCENT };
}
const hasPanel = (panel) => !!panel && (str(panel.title) !== '' || (Array.isArray(panel.lines) && panel.lines.length > 0));

// What Save writes: the bot's own keys of the command set; set_commands merges them, so the other cards' sections
// stay as stored.
function commandSetToSave({ enabled, prefix, cmds, timers, greetOn, greetMsg, quotes }) {
  return {
    enabled,
    prefix: prefix.trim() || '!',
    commands: cmds.map((c) => ({
      trigger: stripTrigger(c.trigger),
      aliases: c.aliases.map(stripTrigger).filter(Boolean),
      response: c.response,
      cooldown: c.cooldown > 0 ? c.cooldown : 5,
      enabled: c.enabled !== false,
      mod_only: c.mod_only === true,
      action: str(c.action),
      panel: hasPanel(c.panel) ? c.panel : null,
    })),
    timers: timers.filter((t) => String(t.message).trim() !== '').map((t) => ({
      message: t.message, minutes: t.minutes > 0 ? t.minutes : 10, enabled: t.enabled !== false,
    })),
    greet: { enabled: greetOn, message: greetMsg },
    quotes,
  };
}

function botCard() {
  const card = cardSection({ id: 'card-bot', tab: 'chat', title: 'Chat commands & bot', span2: true,
    head: [statusLine('bot-status'), button('bot-toggle', 'Start bot', 'btn primary sm')] });
  card.append(
    make('p', { class: 'muted', text: 'Your Twitch chat bot: custom commands with an optional on-screen panel, '
      + 'auto-timers, a first-time greeting and quotes. The running bot picks up every save live.' }),
    make('div', { class: 'btn-row' },
      checkbox('bot-enabled', 'respond to commands', { checked: true }),
      field('Prefix', input('bot-prefix', { maxlength: 3, value: '!', class: 'prefix' }))),
    make('div', { class: 'subhead', text: 'Commands' }),
    make('div', { id: 'bot-cmds', class: 'rows' }),
    button('bot-add-cmd', '+ Add command', 'btn sm'),
    make('div', { class: 'subhead', text: 'Auto-timers' }),
    make('div', { id: 'bot-timers', class: 'rows' }),
    button('bot-add-timer', '+ Add timer', 'btn sm'),
    make('div', { class: 'subhead', text: 'Greeting & quotes' }),
    checkbox('bot-greet-on', 'Greet first-time chatters'),
    field('Greeting', input('bot-greet-msg', { placeholder: '👋 Welcome in, {user}!' })),
    checkbox('bot-quotes', '!quote — anyone gets a random quote, moderators add one'),
    make('div', { class: 'subhead', text: 'Settings panel (OBS source):' }),
    overlayUrlRow('panel', 'settings panel'),
    make('div', { class: 'btn-row' }, button('bot-save', 'Save commands', 'btn primary'), statusLine('cmd-status')));

  let botCmds = [];
  let botTimers = [];
  const cmdRow = (c) => {
    const row = make('div', { class: c.enabled === false ? 'cmd-row off' : 'cmd-row' });
    const panelBox = make('div', { class: 'panel-edit', hidden: !c.panel });
    const title = input('', { placeholder: 'panel title', 'aria-label': 'Panel title', value: c.panel ? str(c.panel.title) : '' });
    const lines = make('textarea', { rows: 3, placeholder: 'panel lines — one per row', 'aria-label': 'Panel lines' });
    lines.value = c.panel && Array.isArray(c.panel.lines) ? c.panel.lines.join('\n') : '';
    title.addEventListener('input', () => { if (c.panel) { c.panel.title = title.value.trim() || 'SETTINGS'; } });
    lines.addEventListener('input', () => { if (c.panel) c.panel.lines = splitList(lines.value, /\n/); });
    const on = make('input', { type: 'checkbox', checked: c.enabled !== false, 'aria-label': 'Command enabled',
      onchange: (e) => { c.enabled = e.target.checked; row.classList.toggle('off', !c.enabled); } });
    const panelOn = make('input', { type: 'checkbox', checked: !!c.panel, onchange: (e) => {
      c.panel = e.target.checked ? newPanel(title.value, lines.value) : null;
      panelBox.hidden = !e.target.checked;
    } });
    row.append(
      make('div', { class: 'cmd-line' }, on,
        input('', { class: 'trigger', value: c.trigger, 'aria-label': 'Trigger', oninput: (e) => { c.trigger = e.target.value; } }),
        input('', { class: 'aliases', value: c.aliases.join(', '), placeholder: 'aliases', 'aria-label': 'Aliases',
          oninput: (e) => { c.aliases = splitList(e.target.value); } }),
        make('button', { type: 'button', class: 'btn ghost xs', text: '✕', 'aria-label': `Delete command ${c.trigger}`,
          onclick: () => { botCmds = botCmds.filter((x) => x !== c); renderCmds(); } })),
      input('', { class: 'reply', value: c.response, placeholder: 'reply text — supports {user}', 'aria-label': 'Reply text',
        oninput: (e) => { c.response = e.target.value; } }),
      make('div', { class: 'cmd-opts' },
        make('label', { class: 'inline' }, make('span', { text: 'cooldown' }),
          make('input', { type: 'number', min: 0, value: String(c.cooldown), 'aria-label': 'Cooldown in seconds',
            oninput: (e) => { c.cooldown = wholeOr(e.target, 0); } }), make('span', { text: 's' })),
        make('label', { class: 'check' }, make('input', { type: 'checkbox', checked: c.mod_only === true,
          onchange: (e) => { c.mod_only = e.target.checked; } }), make('span', { text: 'mods only' })),
        c.action ? make('span', { class: 'tag', title: 'built-in action', text: `⚙ ${c.action}` }) : null,
        make('label', { class: 'check' }, panelOn, make('span', { text: 'on-screen panel' }))),
      panelBox);
    panelBox.append(title, lines);
    return row;
  };
  const renderCmds = () => {
    const box = $('bot-cmds');
    box.replaceChildren(...botCmds.map(cmdRow));
    if (!botCmds.length) box.append(make('div', { class: 'empty', text: 'No commands yet — add one viewers can type.' }));
  };
  const timerRow = (t) => {
    const row = make('div', { class: t.enabled === false ? 'timer-row off' : 'timer-row' });
    row.append(
      make('input', { type: 'checkbox', checked: t.enabled !== false, 'aria-label': 'Timer enabled',
        onchange: (e) => { t.enabled = e.target.checked; row.classList.toggle('off', !t.enabled); } }),
      input('', { value: t.message, placeholder: 'message to auto-post', 'aria-label': 'Timer message',
        oninput: (e) => { t.message = e.target.value; } }),
      make('label', { class: 'inline' }, make('span', { text: 'every' }),
        make('input', { type: 'number', min: 1, value: String(t.minutes), 'aria-label': 'Minutes between posts',
          oninput: (e) => { const n = wholeOr(e.target, 15); t.minutes = n >= 1 ? n : 15; } }), make('span', { text: 'min' })),
      make('button', { type: 'button', class: 'btn ghost xs', text: '✕', 'aria-label': 'Delete timer',
        onclick: () => { botTimers = botTimers.filter((x) => x !== t); renderTimers(); } }));
    return row;
  };
  const renderTimers = () => {
    const box = $('bot-timers');
    box.replaceChildren(...botTimers.map(timerRow));
    if (!botTimers.length) box.append(make('div', { class: 'empty', text: 'No timers — add a message to post every few minutes.' }));
  };
  const apply = (cs) => {
    const set = cs && typeof cs === 'object' ? cs : {};
    $('bot-enabled').checked = set.enabled !== false;
    $('bot-prefix').value = str(set.prefix, '!');
    botCmds = (Array.isArray(set.commands) ? set.commands : []).map((c) => ({
      trigger: str(c.trigger), aliases: Array.isArray(c.aliases) ? c.aliases.map(String) : [], response: str(c.response),
      cooldown: count(c.cooldown, 0), enabled: c.enabled !== false, mod_only: c.mod_only === true, action: str(c.action),
      panel: hasPanel(c.panel) ? { title: str(c.panel.title), lines: Array.isArray(c.panel.lines) ? c.panel.lines.map(String) : [],
        seconds: count(c.panel.seconds, 10), accent: str(c.panel.accent, PANEL_ACCENT) } : null,
    }));
    botTimers = (Array.isArray(set.timers) ? set.timers : []).map((t) => ({
      message: str(t.message), minutes: count(t.minutes, 0), enabled: t.enabled !== false }));
    const greet = set.greet && typeof set.greet === 'object' ? set.greet : {};
    $('bot-greet-on').checked = greet.enabled === true;
    $('bot-greet-msg').value = str(greet.message);
    $('bot-quotes').checked = set.quotes === true;
    renderCmds();
    renderTimers();
  };
  const loader = loadedCard(card, {
    load: () => invoke('get_commands').catch((err) => { feed(`commands: ${errorText(err)}`, 'err'); throw err; }),
    apply, saves: ['bot-save', 'bot-add-cmd', 'bot-add-timer'],
  });

  const saveCommands = async () => {
    if (!loader.loaded) return false;
    const config = commandSetToSave({ enabled: $('bot-enabled').checked, prefix: $('bot-prefix').value, cmds: botCmds,
      timers: botTimers, greetOn: $('bot-greet-on').checked, greetMsg: $('bot-greet-msg').value, quotes: $('bot-quotes').checked });
    try {
      await invoke('set_commands', { config });
      setStatus('cmd-status', `saved ${config.commands.length} commands ✓`, 'on');
      toast('Chat commands saved');
      return true;
    } catch (err) {
      setStatus('cmd-status', errorText(err), 'err');
      toast(errorText(err), 'err');
      return false;
    }
  };
  const setBotBtn = (on) => {
    const b = $('bot-toggle');
    b.textContent = on ? 'Stop bot' : 'Start bot';
    b.classList.toggle('primary', !on);
    if (on) setStatus('bot-status', 'live', 'on');
    else if (['', 'off', 'live'].includes($('bot-status').textContent)) setStatus('bot-status', 'off');
  };
  const toggleBot = async () => {
    const running = await invoke('bot_running').then((v) => v === true, () => false);
    if (running) {
      invoke('bot_stop').catch(() => {});
      setStatus('bot-status', 'stopping…');
      return;
    }
    await saveCommands();
    setStatus('bot-status', 'starting…');
    try {
      await invoke('bot_start', { clientId: twitchClientId() });
      setBotBtn(true);
    } catch (err) {
      setStatus('bot-status', errorText(err), 'err');
    }
  };
  onShellEvent('bot', (p) => {
    const kind = p.kind;
    if (kind === 'connected') {
      setBotBtn(true);
      setStatus('bot-status', `live as ${str(p.login)}`, 'on');
      feed(`chat bot live as ${str(p.login)}`, 'ok');
    } else if (kind === 'replied') {
      feed(`bot answered !${str(p.trigger)}`, 'ok');
    } else if (kind === 'clip') {
      feed(`📎 clip created — ${str(p.url)}`, 'ok');
      toast('Clip created');
    } else if (kind === 'status') {
      if (str(p.text)) setStatus('bot-status', p.text);
    } else if (kind === 'stopped') {
      setStatus('bot-status', 'off');
      setBotBtn(false);
      feed('chat bot stopped');
    } else if (kind === 'error') {
      setStatus('bot-status', str(p.text, 'error'), 'err');
      setBotBtn(false);
      feed(`chat bot: ${str(p.text)}`, 'err');
    }
  });
  card.querySelector('#bot-toggle').addEventListener('click', toggleBot);
  card.querySelector('#bot-save').addEventListener('click', saveCommands);
  card.querySelector('#bot-add-cmd').addEventListener('click', () => {
    botCmds.push({ trigger: 'newcmd', aliases: [], response: '', cooldown: 5, enabled: true, mod_only: false, action: '', panel: null });
    renderCmds();
  });
  card.querySelector('#bot-add-timer').addEventListener('click', () => {
    botTimers.push({ message: '', minutes: 15, enabled: true });
    renderTimers();
  });
  card.querySelector('#panel-copy').addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText($('panel-url').textContent);
      toast('Panel overlay URL copied');
    } catch (_) {
      toast("Couldn't copy — select the URL manually", 'err');
    }
  });
  card.querySelector('#panel-open').addEventListener('click', () => {
    invoke('open_external', { url: `${$('panel-url').textContent}?demo=1` }).catch(() => {});
  });
  const start = () => {
    invoke('overlay_url', { name: 'panel' }).then((u) => { $('panel-url').textContent = String(u); }).catch(() => {});
    invoke('bot_running').then((v) => setBotBtn(v === true), () => setBotBtn(false));
    loader.load();
  };
  return { card, start };
}

// ---- Clips, raid shout-out, song requests ------------------------------------------------------------------------

// A bot section card: fields, one save with its status; `load` fills the fields, `args` builds the save's keys.
function sectionSave(card, { save, status, command, args, toastText, statusText = SAVED_LIVE, errToast = false }) {
  card.querySelector(`#${save}`).addEventListener('click', async () => {
    try {
      await invoke(command, args());
      setStatus(status, statusText, 'on');
      toast(toastText);
    } catch (err) {
      setStatus(status, errorText(err), 'err');
      if (errToast) toast(errorText(err), 'err');
    }
  });
}

function clipsCard() {
  const card = cardSection({ id: 'card-clips', tab: 'chat', title: 'Clips',
    head: [make('span', { id: 'clip-tag', class: 'tag', text: '!clip' })] });
  card.append(
    make('p', { class: 'muted', text: 'Viewers type the clip command and the bot makes a Twitch clip and posts its link.' }),
    checkbox('clip-enabled', 'Let chat make clips'),
    make('div', { class: 'two-col' },
      field('Command', input('clip-command', { placeholder: '!clip' })),
      field('Cooldown (seconds)', numberInput('clip-cooldown', { value: 30 }))),
    field('Reply', input('clip-reply', { placeholder: '📎 Clip created by {user}! {url}' })),
    checkbox('clip-obs', 'Also save an OBS replay clip'),
    make('div', { class: 'btn-row' }, button('clip-save', 'Save', 'btn primary'), statusLine('clip-status')));
  const loader = loadedCard(card, {
    load: () => invoke('get_clips'),
    apply: (c) => {
      const v = c || {};
      $('clip-enabled').checked = bool(v.enabled);
      $('clip-command').value = str(v.command, '!clip');
      $('clip-cooldown').value = String(count(v.cooldown, 30));
      $('clip-reply').value = str(v.reply, '📎 Clip created by {user}! {url}');
      $('clip-obs').checked = bool(v.also_obs);
      $('clip-tag').textContent = $('clip-command').value;
    },
    saves: ['clip-save'],
  });
  sectionSave(card, { save: 'clip-save', status: 'clip-status', command: 'set_clips', toastText: '!clip settings saved',
    args: () => {
      const command = $('clip-command').value.trim() || '!clip';
      $('clip-tag').textContent = command;
      return { enabled: $('clip-enabled').checked, command, cooldown: wholeOr($('clip-cooldown'), 30),
        reply: $('clip-reply').value, alsoObs: $('clip-obs').checked };
    } });
  return { card, start: loader.load };
}

const RAID_DEFAULT = '📣 Everyone go show {name} some love — they just raided with {viewers}! ❤ {url}';

// The manual shout-out: its row belongs on the Twitch card's live panel and sits in the raid card until that exists.
function shoutNowRow() {
  const row = make('div', { class: 'btn-row shout-now' },
    make('label', { class: 'field grow' }, make('span', { text: 'Shout out a user' }),
      input('so-now-login', { placeholder: 'username to shout out' })),
    button('so-now-btn', '📣 Shout out', 'btn'),
    statusLine('so-now-status'));
  const go = async () => {
    const login = $('so-now-login').value.trim().replace(/^@/, '');
    if (!login) { setStatus('so-now-status', 'Enter a username first.', 'warn'); return; }
    const b = $('so-now-btn');
    setStatus('so-now-status', 'shouting out…');
    b.disabled = true;
    try {
      await invoke('shoutout_now', { login });
      setStatus('so-now-status', `Popped ${login}'s avatar on your alerts overlay.`, 'on');
      toast(`Shouted out ${login}`);
      $('so-now-login').value = '';
    } catch (err) {
      setStatus('so-now-status', errorText(err), 'warn');
      toast(errorText(err), 'err');
    } finally {
      b.disabled = false;
    }
  };
  row.querySelector('#so-now-btn').addEventListener('click', go);
  row.querySelector('#so-now-login').addEventListener('keydown', (e) => { if (e.key === 'Enter') go(); });
  return row;
}

function raidCard() {
  const card = cardSection({ id: 'card-raid', tab: 'chat', title: 'Raid shoutout' });
  card.append(
    make('p', { class: 'muted', text: 'After a raid the bot thanks the raider in chat with a link to their channel.' }),
    checkbox('so-enabled', 'Shout out raiders automatically'),
    field('Minimum raid size (viewers)', numberInput('so-min', { value: 1 })),
    field('Message', make('textarea', { id: 'so-message', rows: 2 }), '{name}, {viewers} and {url} are filled in'),
    make('div', { class: 'btn-row' }, button('so-save', 'Save', 'btn primary'), statusLine('so-status')));
  const loader = loadedCard(card, {
    load: () => invoke('get_shoutout'),
    apply: (v0) => {
      const v = v0 || {};
      $('so-enabled').checked = bool(v.enabled);
      $('so-min').value = String(count(v.min_viewers, 1));
      $('so-message').value = str(v.message, RAID_DEFAULT);
    },
    saves: ['so-save'],
  });
  sectionSave(card, { save: 'so-save', status: 'so-status', command: 'set_shoutout', toastText: 'Raid shoutout saved',
    args: () => ({ enabled: $('so-enabled').checked, minViewers: wholeOr($('so-min'), 1), message: $('so-message').value }) });
  const start = () => {
    const home = $('tw-live');
    const row = shoutNowRow();
    if (home) home.append(row); else card.append(row);
    loader.load();
  };
  return { card, start };
}

function renderQueue(box, frame) {
  const current = frame && frame.current && typeof frame.current === 'object' ? frame.current : null;
  const items = frame && Array.isArray(frame.items) ? frame.items : [];
  box.replaceChildren();
  if (!current && !items.length) { box.append(make('div', { class: 'empty', text: 'queue is empty' })); return; }
  if (current) {
    box.append(make('div', { class: 'now' }, `▶ ${str(current.title, 'playing')}`,
      str(current.by) ? make('span', { class: 'by', text: ` · ${current.by}` }) : null));
  }
  const list = make('ol', { class: 'queue' });
  for (const it of items) {
    const item = it && typeof it === 'object' ? it : {};
    list.append(make('li', {}, str(item.title, str(item.id)), str(item.by) ? make('span', { class: 'by', text: ` · ${item.by}` }) : null));
  }
  if (items.length) box.append(list);
}

function songsCard() {
  const card = cardSection({ id: 'card-songs', tab: 'chat', title: 'Song requests' });
  card.append(
    make('p', { class: 'muted', text: 'Viewers queue YouTube links with the request command; the queue plays through '
      + 'an OBS source. Moderators use !skip and !songclear in chat.' }),
    checkbox('sr-enabled', 'Take song requests'),
    field('Request command', input('sr-command', { placeholder: '!sr' })),
    make('div', { class: 'btn-row' }, button('sr-save', 'Save', 'btn primary'), button('sr-skip', 'Skip', 'btn sm'),
      button('sr-clear', 'Clear queue', 'btn ghost sm'), statusLine('sr-status')),
    make('div', { class: 'subhead', text: 'Queue' }),
    make('div', { id: 'sr-queue', class: 'queue-box' }),
    overlayUrlRow('songs', 'song requests'));
  const loader = loadedCard(card, {
    load: () => invoke('get_songrequests'),
    apply: (v0) => {
      const v = v0 || {};
      $('sr-enabled').checked = bool(v.enabled);
      $('sr-command').value = str(v.command, '!sr');
    },
    saves: ['sr-save'],
  });
  sectionSave(card, { save: 'sr-save', status: 'sr-status', command: 'set_songrequests', toastText: 'Song requests saved',
    args: () => ({ enabled: $('sr-enabled').checked, command: $('sr-command').value.trim() || '!sr' }) });
  card.querySelector('#sr-skip').addEventListener('click', () => {
    invoke('song_control', { action: 'skip' }).then(() => toast('Skipped'), () => {});
  });
  card.querySelector('#sr-clear').addEventListener('click', () => {
    invoke('song_control', { action: 'clear' }).then(() => { toast('Queue cleared'); renderQueue($('sr-queue'), {}); }, () => {});
  });
  const start = () => {
    renderQueue($('sr-queue'), {});
    wireOverlayUrl('songs', 'songs', 'song requests', true);
    hubStream.subscribe((f) => { if (f && f.t === 'songqueue') renderQueue($('sr-queue'), f); });
    loader.load();
  };
  return { card, start };
}

// ---- Highlight a message and quick poll --------------------------------------------------------------------------

const CHAT_BUFFER_MAX = 14;
const chatBuffer = [];

// Every hub frame: per-platform activity for the cockpit, and the newest chat lines for the highlight card.
function collectChat(frame, redraw) {
  if (!frame || typeof frame !== 'object') return;
  const isChat = frame.t === 'chat';
  const platform = str(frame.platform, str(frame.source));
  if (platform && (isChat || str(frame.event))) {
    rememberSignal(platform, {
      lastActivityAt: Number.isFinite(frame.observedAt) ? frame.observedAt : Date.now(),
      lastEventKind: isChat ? 'chat' : frame.event,
      lastActivityId: str(frame.eventId, str(frame.messageId)),
    });
  }
  if (isChat && str(frame.text)) {
    chatBuffer.unshift({ user: str(frame.user), text: frame.text, platform: str(frame.platform) });
    chatBuffer.length = Math.min(chatBuffer.length, CHAT_BUFFER_MAX);
    redraw();
  }
}

function highlightCard() {
  const card = cardSection({ id: 'card-highlight', tab: 'chat', title: 'Highlight a message' });
  card.append(
    make('p', { class: 'muted', text: 'Pin one chat line on stream: a large card slides up in the highlight overlay '
      + 'and hides itself after the seconds you choose.' }),
    field('Message', input('hl-text', { placeholder: 'Type or pick a chat line to highlight…' })),
    make('div', { class: 'three-col' },
      field('from (optional)', input('hl-user')),
      field('Accent', accentInput('hl-accent', '#22d3a0')),
      field('Seconds on screen', numberInput('hl-seconds', { min: 3, value: 12 }))),
    make('div', { class: 'btn-row' }, button('hl-show', 'Highlight', 'btn primary'), button('hl-hide', 'Hide', 'btn ghost'),
      statusLine('hl-status')),
    make('div', { class: 'subhead', text: 'Recent chat' }),
    make('div', { id: 'hl-recent', class: 'recent' }),
    overlayUrlRow('hl-ov', 'Highlight'));

  const show = async (text) => {
    const line = String(text).trim();
    if (!line) { toast('Type or pick a chat line to highlight', 'err'); return; }
    $('hl-text').value = line;
    const user = $('hl-user').value.trim();
    try {
      await invoke('highlight_message', { user: user || null, text: line, platform: null, accent: $('hl-accent').value,
        seconds: wholeOr($('hl-seconds'), 12), clear: false });
      setStatus('hl-status', 'shown on stream', 'on');
      toast('Highlighted on stream');
    } catch (err) {
      toast(errorText(err), 'err');
    }
  };
  const redraw = () => {
    const box = $('hl-recent');
    box.replaceChildren();
    if (!chatBuffer.length) { box.append(make('div', { class: 'empty', text: 'No chat yet — connect a platform above.' })); return; }
    for (const line of chatBuffer) {
      box.append(make('button', { type: 'button', class: 'recent-line', onclick: () => { $('hl-user').value = line.user; show(line.text); } },
        make('b', { text: line.user || '—' }), make('span', { text: line.text })));
    }
  };
  card.querySelector('#hl-show').addEventListener('click', () => show($('hl-text').value));
  card.querySelector('#hl-text').addEventListener('keydown', (e) => { if (e.key === 'Enter') show($('hl-text').value); });
  card.querySelector('#hl-hide').addEventListener('click', () => {
    invoke('highlight_message', { text: '', clear: true }).catch(() => {});
    setStatus('hl-status', 'hidden');
  });
  const start = () => {
    redraw();
    wireOverlayUrl('hl-ov', 'highlight', 'Highlight', true);
    hubStream.subscribe((f) => collectChat(f, redraw));
  };
  return { card, start };
}

const POLL_MAX = 6;

function pollCard() {
  const card = cardSection({ id: 'card-poll', tab: 'chat', title: 'Quick poll' });
  card.append(
    make('p', { class: 'muted', text: 'Viewers vote in chat by typing an option\'s number (or "!vote 2"); the poll '
      + 'overlay counts one vote per viewer.' }),
    field('Question', input('poll-question', { placeholder: 'Next game?' })),
    make('div', { id: 'poll-options', class: 'rows' }),
    make('div', { class: 'btn-row' }, button('poll-add', '+ Add option', 'btn sm'),
      make('label', { class: 'inline' }, make('span', { text: 'Accent' }), accentInput('poll-accent', '#22d3a0'))),
    make('div', { class: 'btn-row' }, button('poll-start', 'Start poll', 'btn primary'), button('poll-close', 'Close', 'btn'),
      button('poll-clear', 'Clear', 'btn ghost'), statusLine('poll-status')),
    overlayUrlRow('poll-ov', 'Poll'));

  let options = ['Yes', 'No'];
  const render = () => {
    const box = $('poll-options');
    box.replaceChildren(...options.map((text, i) => make('div', { class: 'option-row' },
      make('span', { class: 'num', text: String(i + 1) }),
      input('', { value: text, 'aria-label': `Option ${i + 1}`, oninput: (e) => { options[i] = e.target.value; } }),
      make('button', { type: 'button', class: 'btn ghost xs', text: '✕', 'aria-label': `Remove option ${i + 1}`,
        onclick: () => { if (options.length > 2) { options.splice(i, 1); render(); } } }))));
    $('poll-add').disabled = options.length >= POLL_MAX;
  };
  card.querySelector('#poll-add').addEventListener('click', () => {
    if (options.length >= POLL_MAX) return;
    options.push('');
    render();
    const inputs = $('poll-options').querySelectorAll('input');
    inputs[inputs.length - 1].focus();
  });
  card.querySelector('#poll-start').addEventListener('click', async () => {
    const picked = options.map((o) => o.trim()).filter(Boolean);
    if (picked.length < 2) { toast('Add at least 2 options', 'err'); return; }
    try {
      await invoke('poll_control', { action: 'start', question: $('poll-question').value.trim(), options: picked,
        accent: $('poll-accent').value, id: String(Date.now()) });
      setStatus('poll-status', 'poll live — viewers vote in chat', 'on');
      toast('Poll started');
    } catch (err) {
      toast(errorText(err), 'err');
    }
  });
  card.querySelector('#poll-close').addEventListener('click', () => {
    invoke('poll_control', { action: 'end' }).then(() => { setStatus('poll-status', 'poll closed'); toast('Poll closed'); }, () => {});
  });
  card.querySelector('#poll-clear').addEventListener('click', () => {
    invoke('poll_control', { action: 'clear' }).then(() => setStatus('poll-status', 'cleared'), () => {});
  });
  const start = () => {
    render();
    wireOverlayUrl('poll-ov', 'poll', 'Poll', true);
  };
  return { card, start };
}

// ---- Points economy -----------------------------------------------------------------------------------------------

function loyaltyCard() {
  const card = cardSection({ id: 'card-loyalty', tab: 'chat', title: 'Channel points & loyalty' });
  card.append(
    make('p', { class: 'muted', text: 'Viewers earn points for watching; "!points top" lists the top 3.' }),
    checkbox('ly-enabled', 'Award watch-time points'),
    make('div', { class: 'two-col' },
      field('Points are called', input('ly-name', { placeholder: 'points' })),
      field('Claim command', input('ly-claim', { placeholder: '!points' })),
      field('Award per interval', numberInput('ly-per', { value: 10 })),
      field('Every (minutes)', numberInput('ly-interval', { min: 1, value: 5 }))),
    make('div', { class: 'btn-row' }, button('ly-save', 'Save', 'btn primary'), statusLine('ly-status')));
  const loader = loadedCard(card, {
    load: () => invoke('get_loyalty'),
    apply: (v0) => {
      const v = v0 || {};
      $('ly-enabled').checked = bool(v.enabled);
      $('ly-name').value = str(v.name, 'points');
      $('ly-per').value = String(count(v.per_interval, 10));
      $('ly-interval').value = String(count(v.interval_min, 5));
      $('ly-claim').value = str(v.claim_command, '!points');
    },
    saves: ['ly-save'],
  });
  sectionSave(card, { save: 'ly-save', status: 'ly-status', command: 'set_loyalty', toastText: 'Loyalty settings saved',
    args: () => ({ enabled: $('ly-enabled').checked, name: $('ly-name').value.trim() || 'points',
      perInterval: positiveOr($('ly-per'), 10), intervalMin: positiveOr($('ly-interval'), 5),
      claimCommand: $('ly-claim').value.trim() || '!points' }) });
  return { card, start: loader.load };
}

// The store list as saved: rows without a command are left out.
function storeItemsToSave(items) {
  return items.filter((it) => String(it.command).trim() !== '').map((it) => ({
    command: stripTrigger(it.command), name: String(it.name).trim(), cost: count(it.cost, 0), action: String(it.action).trim(),
    cooldown: count(it.cooldown, 0), enabled: it.enabled !== false,
  }));
}

function storeCard() {
  const card = cardSection({ id: 'card-store', tab: 'chat', title: 'Loyalty store', head: [checkbox('st-enabled', 'On')] });
  card.append(
    make('p', { class: 'muted', text: 'Rewards viewers buy with points. Actions: "sound:" and a soundboard sound\'s id '
      + 'plays it, "highlight" pins the redeemer\'s message, "counter:+1" bumps the counter, blank only announces.' }),
    make('div', { class: 'store-head', 'aria-hidden': 'true' }, ['command', 'name', 'cost', 'action', 'CD', 'on', '']
      .map((t) => make('span', { text: t }))),
    make('div', { id: 'st-items', class: 'rows' }),
    make('div', { class: 'btn-row' }, button('st-add', '+ Add item', 'btn sm'), button('st-save', 'Save store', 'btn primary'),
      statusLine('st-status')));
  let storeItems = [];
  // Each cell carries its caption, shown when the card is too narrow for the header row.
  const cell = (it, key, caption, attrs) => make('label', { class: 'cell' }, make('span', { text: caption }),
    input('', { ...attrs, value: String(it[key]),
      oninput: (e) => { it[key] = attrs.type === 'number' ? wholeOr(e.target, 0) : e.target.value; } }));
  const render = () => {
    const box = $('st-items');
    box.replaceChildren();
    if (!storeItems.length) {
      box.append(make('div', { class: 'empty', text: 'No items yet — add a reward viewers can buy with points.' }));
      return;
    }
    for (const it of storeItems) {
      const row = make('div', { class: it.enabled === false ? 'store-row off' : 'store-row' });
      row.append(
        cell(it, 'command', 'command', { placeholder: 'airhorn' }),
        cell(it, 'name', 'name', { placeholder: 'Air Horn' }),
        cell(it, 'cost', 'cost', { type: 'number', min: 0 }),
        cell(it, 'action', 'action', { placeholder: 'sound:airhorn' }),
        cell(it, 'cooldown', 'cooldown (s)', { type: 'number', min: 0 }),
        make('input', { type: 'checkbox', checked: it.enabled !== false, 'aria-label': 'Item on',
          onchange: (e) => { it.enabled = e.target.checked; row.classList.toggle('off', !it.enabled); } }),
        make('button', { type: 'button', class: 'btn ghost xs', text: '✕', 'aria-label': 'Delete item',
          onclick: () => { storeItems = storeItems.filter((x) => x !== it); render(); } }));
      box.append(row);
    }
  };
  const loader = loadedCard(card, {
    load: () => invoke('get_store'),
    apply: (v0) => {
      const v = v0 || {};
      $('st-enabled').checked = bool(v.enabled);
      storeItems = (Array.isArray(v.items) ? v.items : []).map((it) => ({ command: str(it.command), name: str(it.name),
        cost: count(it.cost, 0), action: str(it.action), cooldown: count(it.cooldown, 0), enabled: it.enabled !== false }));
      render();
    },
    saves: ['st-save', 'st-add'],
  });
  card.querySelector('#st-add').addEventListener('click', () => {
    storeItems.push({ command: 'reward', name: '', cost: 100, action: '', cooldown: 5, enabled: true });
    render();
  });
  card.querySelector('#st-save').addEventListener('click', async () => {
    if (!loader.loaded) return;
    const items = storeItemsToSave(storeItems);
    try {
      await invoke('set_store', { enabled: $('st-enabled').checked, items });
      setStatus('st-status', `saved ${items.length} ${items.length === 1 ? 'item' : 'items'} ✓`, 'on');
      toast('Loyalty store saved');
    } catch (err) {
      setStatus('st-status', errorText(err), 'err');
      toast(errorText(err), 'err');
    }
  });
  const start = () => { render(); loader.load(); };
  return { card, start };
}

function minigamesCard() {
  const card = cardSection({ id: 'card-games', tab: 'chat', title: 'Minigames' });
  card.append(
    make('p', { class: 'muted', text: '"!gamble 100" is a double-or-nothing coin flip, "!slots all" spins 3 reels, '
      + '"!duel @user 50" challenges a viewer who answers "!accept"; "all" bets everything.' }),
    checkbox('mg-enabled', 'Enable !gamble, !slots and !duel'),
    make('div', { class: 'three-col' },
      field('Gamble command', input('mg-gamble', { placeholder: '!gamble' })),
      field('Slots command', input('mg-slots', { placeholder: '!slots' })),
      field('Duel command', input('mg-duel', { placeholder: '!duel' })),
      field('Min bet', numberInput('mg-min', { value: 10 })),
      field('Max bet (0 = none)', numberInput('mg-max', { value: 0 })),
      field('Gamble win %', numberInput('mg-win', { min: 1, max: 100, value: 47 })),
      field('Cooldown (s)', numberInput('mg-cd', { value: 20 }))),
    make('div', { class: 'btn-row' }, button('mg-save', 'Save', 'btn primary'), statusLine('mg-status')));
  const loader = loadedCard(card, {
    load: () => invoke('get_minigames'),
    apply: (v0) => {
      const v = v0 || {};
      $('mg-enabled').checked = bool(v.enabled);
      $('mg-gamble').value = str(v.gamble_command, '!gamble');
      $('mg-slots').value = str(v.slots_command, '!slots');
      $('mg-duel').value = str(v.duel_command, '!duel');
      $('mg-min').value = String(count(v.min_bet, 10));
      $('mg-max').value = String(count(v.max_bet, 0));
      $('mg-win').value = String(count(v.win_chance, 47));
      $('mg-cd').value = String(count(v.cooldown, 20));
    },
    saves: ['mg-save'],
  });
  sectionSave(card, { save: 'mg-save', status: 'mg-status', command: 'set_minigames', toastText: 'Minigames saved',
    errToast: true, args: () => ({ config: {
      enabled: $('mg-enabled').checked,
      gamble_command: $('mg-gamble').value.trim() || '!gamble',
      slots_command: $('mg-slots').value.trim() || '!slots',
      duel_command: $('mg-duel').value.trim() || '!duel',
      min_bet: positiveOr($('mg-min'), 10),
      max_bet: wholeOr($('mg-max'), 0),
      win_chance: positiveOr($('mg-win'), 47),
      cooldown: wholeOr($('mg-cd'), 20),
    } }) });
  return { card, start: loader.load };
}

function dropsCard() {
  const card = cardSection({ id: 'card-drops', tab: 'chat', title: 'Timed point drops' });
  card.append(
    make('p', { class: 'muted', text: 'Every few minutes a drop appears on stream; the first viewers to type the '
      + 'keyword win the points.' }),
    checkbox('dr-enabled', 'Enable timed point drops'),
    make('div', { class: 'three-col' },
      field('Claim keyword', input('dr-keyword', { placeholder: '!grab' })),
      field('Points each', numberInput('dr-amount', { value: 100 })),
      field('Every (minutes)', numberInput('dr-interval', { min: 1, value: 20 })),
      field('Winners (0 = all)', numberInput('dr-winners', { value: 1 })),
      field('Open for (seconds)', numberInput('dr-window', { min: 1, value: 60 })),
      field('Accent', accentInput('dr-accent', '#22d3a0'))),
    make('div', { class: 'btn-row' }, button('dr-save', 'Save', 'btn primary'), statusLine('dr-status')),
    overlayUrlRow('dr-ov', 'Point drops'));
  const loader = loadedCard(card, {
    load: () => invoke('get_drops'),
    apply: (v0) => {
      const v = v0 || {};
      $('dr-enabled').checked = bool(v.enabled);
      $('dr-keyword').value = str(v.keyword, '!grab');
      $('dr-amount').value = String(count(v.amount, 100));
      $('dr-interval').value = String(count(v.interval_min, 20));
      $('dr-winners').value = String(count(v.winners, 1));
      $('dr-window').value = String(count(v.window_sec, 60));
    },
    saves: ['dr-save'],
  });
  card.querySelector('#dr-save').addEventListener('click', async () => {
    if (!loader.loaded) return;
    await saveAccent('drops', $('dr-accent').value);
    const config = { enabled: $('dr-enabled').checked, interval_min: positiveOr($('dr-interval'), 20),
      keyword: $('dr-keyword').value.trim() || '!grab', amount: positiveOr($('dr-amount'), 100),
      winners: wholeOr($('dr-winners'), 1), window_sec: positiveOr($('dr-window'), 60) };
    try {
      await invoke('set_drops', { config });
      setStatus('dr-status', 'saved — drops run while the bot is on.', 'on');
      toast('Point drops saved');
    } catch (err) {
      setStatus('dr-status', errorText(err), 'err');
      toast(errorText(err), 'err');
    }
  });
  const start = () => {
    loadAccent($('dr-accent'), 'drops');
    wireOverlayUrl('dr-ov', 'drops', 'Point drops', true);
    loader.load();
  };
  return { card, start };
}

const PRED_MIN = 2;
const PRED_MAX = 4;

function predictionsCard() {
  const card = cardSection({ id: 'card-predictions', tab: 'chat', title: 'Predictions' });
  card.append(
    make('p', { class: 'muted', text: 'Viewers bet points with the bet command, the outcome number and the amount; '
      + 'once you resolve it the whole pot is split among the winners.' }),
    make('div', { class: 'btn-row' }, checkbox('pr-enabled', 'Viewer predictions'),
      field('Bet command', input('pr-bet', { placeholder: '!bet' })),
      field('Accent', accentInput('pr-accent', '#9d5cff')),
      button('pr-save', 'Save settings', 'btn sm')),
    make('div', { class: 'subhead', text: 'Run a prediction' }),
    field('Question', input('pr-question', { placeholder: 'Will we win this round?' })),
    make('div', { id: 'pr-outcomes', class: 'rows' }),
    make('div', { class: 'btn-row' }, button('pr-add', '+ Outcome', 'btn sm'), button('pr-open', 'Open prediction', 'btn primary'),
      button('pr-lock', 'Lock betting', 'btn'), button('pr-clear', 'Clear', 'btn ghost')),
    statusLine('pr-status', 'No prediction running.'),
    make('div', { id: 'pr-resolve', class: 'resolve', hidden: true },
      make('span', { class: 'muted', text: 'Resolve — pick the winning outcome:' }), make('div', { id: 'pr-resolve-btns', class: 'btn-row' })),
    make('div', { id: 'pr-pots', class: 'pots' }),
    overlayUrlRow('pr-ov', 'Prediction'));

  let predOutcomes = ['', ''];
  const fail = (err) => { setStatus('pr-status', errorText(err), 'err'); toast(errorText(err), 'err'); };
  const render = () => {
    $('pr-outcomes').replaceChildren(...predOutcomes.map((text, i) => make('div', { class: 'option-row' },
      make('span', { class: 'num', text: String(i + 1) }),
      input('', { value: text, placeholder: `Outcome ${i + 1}`, 'aria-label': `Outcome ${i + 1}`,
        oninput: (e) => { predOutcomes[i] = e.target.value; } }),
      predOutcomes.length > PRED_MIN ? make('button', { type: 'button', class: 'btn ghost xs', text: '✕',
        'aria-label': `Remove outcome ${i + 1}`, onclick: () => { predOutcomes.splice(i, 1); render(); } }) : null)));
  };
  const showResolve = (outcomes) => {
    $('pr-resolve-btns').replaceChildren(...outcomes.map((label, i) => make('button', { type: 'button', class: 'btn sm',
      text: label, onclick: async () => {
        try {
          await invoke('prediction_control', { action: 'resolve', question: null, outcomes: null, outcome: i });
          setStatus('pr-status', `resolved — "${label}" won.`, 'on');
          $('pr-resolve').hidden = true;
        } catch (err) { fail(err); }
      } })));
    $('pr-resolve').hidden = false;
  };
  card.querySelector('#pr-add').addEventListener('click', () => {
    if (predOutcomes.length >= PRED_MAX) { toast('Up to 4 outcomes', 'err'); return; }
    predOutcomes.push('');
    render();
  });
  card.querySelector('#pr-open').addEventListener('click', async () => {
    const question = $('pr-question').value.trim();
    if (!question) { toast('Add a question', 'err'); return; }
    const outcomes = predOutcomes.map((o) => o.trim()).filter(Boolean);
    if (outcomes.length < PRED_MIN) { toast('Need at least 2 outcomes', 'err'); return; }
    await saveAccent('prediction', $('pr-accent').value);
    try {
      await invoke('prediction_control', { action: 'open', question, outcomes, outcome: null });
      setStatus('pr-status', 'open — viewers are betting.', 'on');
      showResolve(outcomes);
      toast('Prediction opened');
    } catch (err) { fail(err); }
  });
  for (const action of ['lock', 'clear']) {
    card.querySelector(`#pr-${action}`).addEventListener('click', () => {
      invoke('prediction_control', { action, question: null, outcomes: null, outcome: null }).catch(fail);
    });
  }
  const loader = loadedCard(card, {
    load: () => invoke('get_predictions'),
    apply: (v0) => {
      const v = v0 || {};
      $('pr-enabled').checked = bool(v.enabled);
      $('pr-bet').value = str(v.bet_command, '!bet');
    },
    saves: ['pr-save'],
  });
  card.querySelector('#pr-save').addEventListener('click', async () => {
    if (!loader.loaded) return;
    const betCommand = $('pr-bet').value.trim() || '!bet';
    await invoke('set_overlay_config', { name: 'prediction', config: { accent: $('pr-accent').value, betCommand } }).catch(() => {});
    try {
      await invoke('set_predictions', { enabled: $('pr-enabled').checked, betCommand });
      setStatus('pr-status', 'saved.', 'on');
      toast('Prediction settings saved');
    } catch (err) { fail(err); }
  });
  const renderPots = (f) => {
    const box = $('pr-pots');
    if (f.action === 'clear') {
      box.replaceChildren();
      setStatus('pr-status', 'No prediction running.');
      $('pr-resolve').hidden = true;
      return;
    }
    const pots = Array.isArray(f.pots) ? f.pots.filter((x) => x && typeof x === 'object') : [];
    const sum = pots.reduce((a, x) => a + (Number(x.total) || 0), 0);
    const total = Number(f.total) ? Number(f.total) : sum;
    box.replaceChildren(...pots.map((pot) => {
      const pct = total ? Math.round(((Number(pot.total) || 0) / total) * 100) : 0;
      const bar = make('div', { class: 'bar' });
      bar.style.width = `${pct}%`;
      return make('div', { class: 'pot' },
        make('div', { class: 'pot-head' }, make('b', { text: str(pot.label) }), make('span', { class: 'pct', text: `${pct}%` })),
        make('div', { class: 'track' }, bar),
        make('span', { class: 'hint', text: `${Number(pot.total) || 0} pts · ${Number(pot.bettors) || 0} bettors` }));
    }));
    if (Number.isInteger(f.winner) && pots[f.winner]) setStatus('pr-status', `resolved — "${str(pots[f.winner].label)}" won.`, 'on');
    else if (f.locked === true) setStatus('pr-status', 'betting locked.');
    else setStatus('pr-status', 'open — viewers are betting.', 'on');
  };
  const start = () => {
    render();
    loadAccent($('pr-accent'), 'prediction');
    wireOverlayUrl('pr-ov', 'prediction', 'Prediction', true);
    hubStream.subscribe((f) => { if (f && f.t === 'prediction') renderPots(f); });
    loader.load();
  };
  return { card, start };
}

registerCards(chatCard, chatModCard, botCard, clipsCard, raidCard, songsCard, highlightCard, pollCard, loyaltyCard,
  storeCard, minigamesCard, dropsCard, predictionsCard);
