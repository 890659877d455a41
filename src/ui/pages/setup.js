// The setup page ("Go live & setup"): the local health check, the Twitch card (twitch.js), stream title and
// category, the frame's Add to OBS card, importing alerts from another service, start-up and global action hotkeys,
// the go-live announcement; and the stream delay card of the alerts page, whose logic belongs with going live.
'use strict';

// ---- Test my setup -------------------------------------------------------------------------------------------------

const HEALTH_CHAT = [['twitch', 'Twitch'], ['kick', 'Kick'], ['youtube', 'YouTube'], ['tiktok', 'TikTok']];
const HEALTH_CORE = 4;

const flagOf = (cmd, args) => boundedInvoke(cmd, args).then((v) => !!v, () => false);

// The rows of one check: [kind ('core' | 'info'), passed, label, hint, class, fix jump].
async function healthChecks() {
  const rows = [];
  const hub = await fetchWithTimeout(`${HUB}/overlay/overlay.html`, { cache: 'no-store' }).then((r) => r.ok, () => false);
  rows.push(['core', hub, 'Overlay server running', hub ? 'your overlays are being served'
    : "the built-in server isn't responding — restart glowcast", null]);
  const alerts = await boundedInvoke('list_alerts').then((a) => (a && Array.isArray(a.alerts) ? a.alerts.length : 0), () => 0);
  rows.push(['core', alerts > 0, `Alerts set up${alerts > 0 ? ` (${alerts})` : ''}`,
    alerts > 0 ? '' : 'pick a starter pack or import your alerts', ['alerts']]);
  const obs = await flagOf('obs_status');
  if (obs && (await obsBrowserSourceSupport(boundedInvoke)) === false) {
    rows.push(['core', false, 'OBS browser sources', OBS_NO_BROWSER_SOURCE, ['setup', 'card-obs'], 'warn']);
  } else {
    rows.push(['core', obs, 'OBS connected', obs ? '' : 'optional — connect in the Add-to-OBS card for one-click setup & auto-clips',
      ['setup', 'card-obs'], 'warn']);
  }
  const running = [];
  for (const [platform, name] of HEALTH_CHAT) if (await flagOf('chat_running', { platform })) running.push(name);
  const names = running.join(', ');
  rows.push(['core', running.length > 0, 'Chat platform connected', running.length
    ? `${names} chat is running — local event ingestion is ready` : 'connect Twitch, Kick, YouTube, or TikTok in Chat & bot', ['chat']]);
  rows.push(['info', running.length > 0, 'Unified chat', running.length
    ? `${names} ${running.length > 1 ? 'are' : 'is'} feeding the shared chat bus`
    : 'no platform is connected yet — this is optional until you choose a platform', null]);
  if (obs) {
    let hint = 'OBS is connected; local output state is unavailable';
    let live = false;
    try {
      const s = obsStreamState(await boundedInvoke('obs_stream_status'));
      live = s.outputActive;
      hint = live ? 'OBS reports streaming locally — platform acceptance still needs a manual test'
        : 'OBS is connected but not streaming yet — start it manually when ready';
    } catch (_) { /* unread */ }
    rows.push(['info', live, 'OBS output', hint, null]);
  }
  const tts = await flagOf('tts_running');
  rows.push(['info', tts, 'Voice engine', tts ? 'cloned/preset read-out voices ready' : 'off — read-outs use a system voice (fine for most)', null]);
  return rows;
}

function healthRow(icon, cls, label, hint, jump) {
  const row = make('div', { class: `health-row ${cls}` }, make('span', { class: 'icon', 'aria-hidden': 'true', text: icon }),
    make('div', {}, make('b', { text: label }), hint ? make('span', { class: 'hint', text: hint }) : null));
  if (jump) {
    const fix = button('', 'fix', 'btn xs', { 'aria-label': `Fix: ${label}` });
    fix.removeAttribute('id');
    // The health card and the fix target often share the page: switching alone would show nothing.
    fix.addEventListener('click', () => controlFocus(jump[0], jump[1]));
    row.append(fix);
  }
  return row;
}

async function runHealthCheck() {
  const run = $('health-run');
  const list = $('health-list');
  run.disabled = true;
  setHint('health-status', 'checking…', '');
  list.replaceChildren();
  try {
    const rows = await healthChecks();
    const core = rows.filter((r) => r[0] === 'core');
    const passed = core.filter((r) => r[1]).length;
    if (passed === core.length) {
      list.replaceChildren(healthRow('✓', 'ok', "Everything's wired locally — do a manual test before going live", '', null));
      setHint('health-status', 'local setup ready — manual test next ✓', 'ok');
    } else {
      list.replaceChildren(...rows.map(([kind, ok, label, hint, jump, failCls]) => (kind === 'core'
        ? healthRow(ok ? '✓' : '✗', ok ? 'ok' : failCls || 'bad', label, hint, ok ? null : jump)
        : healthRow(ok ? '✓' : '•', 'info', label, hint, null))));
      setHint('health-status', `${passed}/${HEALTH_CORE} ready`, 'warn');
    }
  } finally {
    run.disabled = false;
  }
}

function setHint(id, text, cls) {
  const el = $(id);
  if (!el) return;
  el.textContent = text;
  el.className = cls ? `hint ${cls}` : 'hint';
}

function healthCard() {
  const card = cardSection({ id: 'card-health', tab: 'setup', title: 'Test my setup',
    head: [button('health-run', 'Run check', 'btn primary sm')] });
  card.append(
    make('p', { class: 'muted', text: 'A passing check means glowcast, OBS and at least one chat connection are wired on '
      + "this PC. It doesn't prove that a platform accepted your broadcast, or that your scene and audio look right." }),
    make('div', { id: 'health-status', class: 'hint', role: 'status', 'aria-live': 'polite' }),
    make('div', { id: 'health-list', class: 'health-list' }));
  card.querySelector('#health-run').addEventListener('click', runHealthCheck);
  return { card };
}

// ---- Stream info ---------------------------------------------------------------------------------------------------

const SI_SEARCH_DELAY_MS = 300;
const SI_RESULTS_MAX = 8;
let siGameId = '';
let siPrefilled = false;
let siTimer = null;

async function siPrefill() {
  try {
    const info = await invoke('get_stream_info');
    const i = info && typeof info === 'object' ? info : {};
    if (str(i.title)) $('si-title').value = i.title;
    siGameId = str(i.game_id);
    $('si-cat-name').textContent = str(i.game_name, '—');
    siPrefilled = true;
  } catch (_) {
    // The next live signal tries again.
  }
}

function siSetConnected(live) {
  const hint = $('si-offline');
  const form = $('si-form');
  if (!hint || !form) return;
  hint.hidden = live;
  form.hidden = !live;
  if (live && !siPrefilled) siPrefill();
}

function siShowResults(list) {
  const box = $('si-results');
  box.replaceChildren();
  for (const c of list.slice(0, SI_RESULTS_MAX)) {
    const art = make('img', { alt: '', width: 24, height: 32, loading: 'lazy' });
    const url = str(c.box_art_url).replace('{width}', '36').replace('{height}', '48');
    if (/^https?:\/\//.test(url)) art.src = url;
    const b = make('button', { type: 'button', class: 'si-result' }, art, make('span', { text: str(c.name) }));
    b.addEventListener('click', () => {
      siGameId = str(c.id);
      $('si-cat-name').textContent = str(c.name, '—');
      $('si-cat-search').value = '';
      box.replaceChildren();
      box.hidden = true;
    });
    box.append(b);
  }
  box.hidden = box.children.length === 0;
}

function siSearch() {
  const query = $('si-cat-search').value.trim();
  clearTimeout(siTimer);
  siTimer = null;
  if (query.length < 2) {
    $('si-results').replaceChildren();
    $('si-results').hidden = true;
    return;
  }
  siTimer = setTimeout(async () => {
    siTimer = null;
    const found = await invoke('search_stream_categories', { query }).then((v) => (Array.isArray(v) ? v : []), () => []);
    siShowResults(found.filter((c) => c && typeof c === 'object'));
  }, SI_SEARCH_DELAY_MS);
}

function streamInfoCard() {
  const card = cardSection({ id: 'card-streaminfo', tab: 'setup', title: 'Stream info · Title & category' });
  card.append(
    make('p', { id: 'si-offline', class: 'muted', text: 'Connect Twitch first (above) to edit your title & category.' }),
    make('div', { id: 'si-form', hidden: true },
      field('Stream title', input('si-title', { maxlength: 140, placeholder: 'What are you streaming today?' })),
      make('div', { class: 'si-cat' }, make('span', { class: 'muted' }, 'Category: ', make('b', { id: 'si-cat-name', text: '—' }))),
      field('Change category', input('si-cat-search', { placeholder: 'search Twitch categories…', role: 'combobox',
        'aria-controls': 'si-results', 'aria-expanded': 'false' })),
      make('div', { id: 'si-results', class: 'si-results', hidden: true }),
      make('div', { class: 'btn-row' }, button('si-save', 'Save to Twitch', 'btn primary'),
        make('span', { id: 'si-status', class: 'hint', role: 'status', 'aria-live': 'polite' }))));
  card.querySelector('#si-cat-search').addEventListener('input', siSearch);
  card.querySelector('#si-save').addEventListener('click', async () => {
    const b = $('si-save');
    setHint('si-status', 'saving…', '');
    b.disabled = true;
    try {
      await invoke('update_stream_title', { title: $('si-title').value.trim(), gameId: siGameId });
      setHint('si-status', 'Saved to Twitch.', 'ok');
      toast('Stream info updated');
    } catch (err) {
      setHint('si-status', errorText(err), 'warn');
      toast(errorText(err), 'err');
    } finally {
      b.disabled = false;
    }
  });
  const start = () => { invoke('twitch_running').then((v) => siSetConnected(v === true), () => siSetConnected(false)); };
  return { card, start };
}

// ---- Import your alerts --------------------------------------------------------------------------------------------

function importCard() {
  const card = cardSection({ id: 'card-import', tab: 'setup', title: 'Import your alerts' });
  const source = make('select', { id: 'import-source' },
    make('option', { value: 'botrix', text: 'Botrix' }), make('option', { value: 'streamelements', text: 'StreamElements' }));
  card.append(
    make('p', { class: 'muted', text: 'Bring the alerts you made on another service onto this PC — images, sounds and '
      + 'messages. New here? A starter pack on the Alerts page is the quicker start.' }),
    field('Import from', source),
    make('div', { id: 'import-botrix' },
      field('Botrix bid or alerts URL', input('import-input', { placeholder: '12345 or https://…?bid=12345' })),
      make('details', { class: 'advanced' }, make('summary', { text: 'Where do I find it?' }),
        make('p', { class: 'hint', text: 'Open your Botrix alerts page and copy its browser-source address: the number '
          + 'after "bid=" is your bid. Pasting the whole address works too.' }))),
    make('div', { id: 'import-se', hidden: true },
      field('StreamElements token', input('import-se-jwt', { type: 'password', placeholder: 'Account → Channels → Show secrets',
        title: "Your StreamElements account token (sometimes shown as 'JWT')" }),
      'The same token as your tips connection — it only ever goes to StreamElements. We pull your AlertBox media + messages onto your PC.')),
    make('div', { class: 'btn-row' }, button('import', 'Import', 'btn primary'), statusLine('import-status')));
  const showSource = () => {
    const se = source.value === 'streamelements';
    $('import-botrix').hidden = se;
    $('import-se').hidden = !se;
    if (se && !$('import-se-jwt').value) $('import-se-jwt').value = sessionStore.get('gc.don.streamelements') || '';
  };
  source.addEventListener('change', showSource);
  card.querySelector('#import').addEventListener('click', async () => {
    setStatus('import-status', 'importing…');
    try {
      if (source.value === 'streamelements') {
        const jwt = $('import-se-jwt').value.trim();
        if (!jwt) { setStatus('import-status', 'paste your StreamElements JWT first', 'warn'); return; }
        await invoke('import_streamelements', { jwt });
      } else {
        await invoke('import_botrix', { input: $('import-input').value.trim() });
      }
    } catch (err) {
      setStatus('import-status', errorText(err), 'err');
    }
  });
  return { card, start: showSource };
}

// ---- Startup & hotkeys ---------------------------------------------------------------------------------------------

const ACTION_HOTKEYS = [
  ['mute', 'Panic-mute alerts:', 'Panic-mute alerts'],
  ['replay', 'Replay last alert:', 'Replay last alert'],
  ['clip', 'Save replay clip:', 'Save replay clip'],
  ['panic', 'Panic / privacy (hide alerts + chat, mute):', 'Panic / privacy'],
  ['marker', 'Mark a moment (for the editor):', 'Mark a moment'],
  ['skiptts', 'Skip current TTS read-out (dump a bad one):', 'Skip current TTS'],
];
const hotkeyKey = (action) => `gc.act.hk.${action}`;

function applyActionHotkeys() {
  const args = {};
  for (const [action] of ACTION_HOTKEYS) args[action] = pageStore.get(hotkeyKey(action)) || null;
  return invoke('set_action_hotkeys', args).catch((err) => toast(`Hotkey error: ${errorText(err)}`, 'err'));
}

function startupCard() {
  const card = cardSection({ id: 'card-startup', tab: 'setup', title: 'Startup & hotkeys' });
  const rows = make('div', { class: 'hk-rows' });
  for (const [action, rowLabel, captureLabel] of ACTION_HOTKEYS) {
    const capture = button(`hk-${action}`, 'not set', 'btn sm', { 'aria-label': `${captureLabel} hotkey` });
    const clear = button(`hk-${action}-clear`, '✕', 'btn ghost xs', { title: 'clear', 'aria-label': `Clear the ${captureLabel} hotkey` });
    capture.addEventListener('click', () => captureCombo(capture, captureLabel, (combo) => {
      pageStore.set(hotkeyKey(action), combo);
      applyActionHotkeys();
    }));
    clear.addEventListener('click', () => {
      try { localStorage.removeItem(hotkeyKey(action)); } catch (_) { /* storage off */ }
      capture.textContent = 'not set';
      applyActionHotkeys();
    });
    rows.append(make('div', { class: 'hk-row' }, make('span', { text: rowLabel }), capture, clear));
  }
  const system = hostSystemName();
  card.append(
    make('p', { class: 'muted', text: `Launch glowcast with ${system} so the hub + overlays are ready before OBS opens. `
      + "Global hotkeys fire even while you're in-game." }),
    checkbox('autostart-toggle', `Launch on ${system} login`),
    statusLine('startup-status'),
    make('div', { class: 'subhead', text: 'Global action hotkeys' }), rows);
  const toggle = card.querySelector('#autostart-toggle');
  toggle.addEventListener('change', async () => {
    const want = toggle.checked;
    try {
      const now = (await invoke('set_autostart', { enabled: want })) === true;
      toggle.checked = now;
      setStatus('startup-status', now ? `will launch with ${system}` : "won't launch on login", now ? 'on' : '');
      toast(now ? 'Auto-start on' : 'Auto-start off');
    } catch (err) {
      toggle.checked = !want;
      toast(errorText(err), 'err');
    }
  });
  const start = () => {
    invoke('autostart_status').then((v) => { toggle.checked = v === true; }, () => {});
    let any = false;
    for (const [action, , captureLabel] of ACTION_HOTKEYS) {
      const combo = pageStore.get(hotkeyKey(action));
      if (!combo) continue;
      any = true;
      $(`hk-${action}`).textContent = `${captureLabel}: ${prettyHotkey(combo)}`;
    }
    if (any) applyActionHotkeys();
  };
  return { card, start };
}

// ---- Go-live announcement ------------------------------------------------------------------------------------------

const DISCORD_WEBHOOK_GUIDE = 'https://support.discord.com/hc/en-us/articles/228383668-Intro-to-Webhooks';
const ANN_DEFAULT_MESSAGE = "🔴 We're LIVE now! Come hang → {url}";

function announceCard() {
  const card = cardSection({ id: 'card-announce', tab: 'setup', title: 'Go-live announcement' });
  card.append(
    make('p', { class: 'muted', text: 'When your Twitch stream goes live, glowcast posts to your Discord channel and '
      + 'gets a tweet ready.' }),
    checkbox('ann-enabled', 'Auto-announce when I go live (Twitch)'),
    make('div', { class: 'secret-field' },
      field('Discord webhook URL', input('ann-webhook', { type: 'password', placeholder: 'https://discord.com/api/webhooks/…' })),
      button('ann-webhook-remove', 'Remove', 'btn ghost sm', { hidden: true, 'aria-label': 'Remove the saved Discord webhook' })),
    field('Message — {channel}, {url} and {title} are filled in', make('textarea', { id: 'ann-message', rows: 2,
      placeholder: ANN_DEFAULT_MESSAGE })),
    make('div', { class: 'two-col' }, field('Stream title (optional)', input('ann-title')),
      field('Mention (optional)', input('ann-mention', { placeholder: '@everyone or a role' }))),
    make('div', { class: 'btn-row' }, button('ann-save', 'Save', 'btn primary'), button('ann-test', 'Send test to Discord', 'btn'),
      button('ann-tweet', 'Tweet it ↗', 'btn ghost'), statusLine('ann-status')),
    make('div', { id: 'ann-connect-row', class: 'btn-row', hidden: true },
      button('ann-connect', '⚡ Connect Discord (set it up for me)', 'btn'), statusLine('ann-connect-status')),
    make('details', { class: 'advanced' }, make('summary', { text: 'How do I get a Discord webhook?' }),
      make('ol', { class: 'guide-steps' },
        make('li', { text: 'In Discord open Server Settings → Integrations → Webhooks.' }),
        make('li', { text: 'Create a webhook, name it "glowcast" and pick the channel for your announcements.' }),
        make('li', { text: 'Copy its address, paste it above, then send a test.' })),
      button('ann-guide', "Open Discord's webhook guide ↗", 'btn sm')));

  let webhookStored = false;
  const showStored = () => {
    $('ann-webhook').placeholder = webhookStored ? 'saved — leave empty to keep it' : 'https://discord.com/api/webhooks/…';
    $('ann-webhook-remove').hidden = !webhookStored;
  };
  const loader = loadedCard(card, {
    load: () => invoke('get_announce'),
    apply: (v0) => {
      const v = v0 && typeof v0 === 'object' ? v0 : {};
      $('ann-enabled').checked = v.enabled === true;
      // The stored address stays with the back end; the page only knows that one is there.
      webhookStored = v.discord_webhook_set === true || str(v.discord_webhook) !== '';
      $('ann-webhook').value = '';
      showStored();
      $('ann-message').value = str(v.message);
      $('ann-title').value = str(v.title);
      $('ann-mention').value = str(v.mention);
    },
    saves: ['ann-save', 'ann-test', 'ann-tweet', 'ann-webhook-remove'],
  });
  const save = async (forgetWebhook = false) => {
    const discordWebhook = forgetWebhook ? '' : $('ann-webhook').value.trim();
    await invoke('set_announce', { enabled: $('ann-enabled').checked, discordWebhook, message: $('ann-message').value,
      title: $('ann-title').value, mention: $('ann-mention').value.trim(), ...(forgetWebhook ? { forgetWebhook } : {}) });
    if (discordWebhook || forgetWebhook) {
      webhookStored = !forgetWebhook;
      $('ann-webhook').value = '';
      showStored();
    }
  };
  card.querySelector('#ann-webhook-remove').addEventListener('click', async () => {
    if (!loader.loaded) return;
    try {
      await save(true);
      setStatus('ann-status', 'webhook removed.', 'on');
      toast('Discord webhook removed');
    } catch (err) {
      setStatus('ann-status', errorText(err), 'err');
    }
  });
  card.querySelector('#ann-save').addEventListener('click', async () => {
    if (!loader.loaded) return;
    try {
      await save();
      setStatus('ann-status', 'saved.', 'on');
      toast('Go-live announce saved');
    } catch (err) {
      setStatus('ann-status', errorText(err), 'err');
    }
  });
  card.querySelector('#ann-test').addEventListener('click', async () => {
    if (!loader.loaded) return;
    await save().catch(() => {});
    setStatus('ann-status', 'sending test…');
    try {
      const answer = await invoke('test_announce', { login: twitchLogin() });
      setStatus('ann-status', str(answer, 'sent'), 'on');
      toast('Test announcement sent');
    } catch (err) {
      setStatus('ann-status', errorText(err), 'err');
      toast(errorText(err), 'err');
    }
  });
  card.querySelector('#ann-tweet').addEventListener('click', async () => {
    if (!loader.loaded) return;
    await save().catch(() => {});
    try {
      const url = await invoke('tweet_intent_url', { login: twitchLogin() });
      await invoke('open_external', { url: String(url) });
    } catch (err) {
      setStatus('ann-status', errorText(err), 'err');
    }
  });
  card.querySelector('#ann-guide').addEventListener('click', () => {
    invoke('open_external', { url: DISCORD_WEBHOOK_GUIDE }).catch((err) => toast(errorText(err), 'err'));
  });
  card.querySelector('#ann-connect').addEventListener('click', async () => {
    const b = $('ann-connect');
    setStatus('ann-connect-status', 'opening Discord…');
    b.disabled = true;
    try {
      await invoke('discord_connect');
    } catch (err) {
      setStatus('ann-connect-status', errorText(err), 'err');
      b.disabled = false;
    }
  });
  onShellEvent('discord', (p) => {
    const b = $('ann-connect');
    if (p.kind === 'status') setStatus('ann-connect-status', str(p.text));
    else if (p.kind === 'connected') {
      $('ann-webhook').value = str(p.url);
      setStatus('ann-connect-status', '✓ connected — webhook saved', 'on');
      b.disabled = false;
      toast('Discord connected — webhook set');
      save().catch((err) => setStatus('ann-status', errorText(err), 'err'));
    } else if (p.kind === 'error') {
      setStatus('ann-connect-status', str(p.text, "couldn't connect"), 'err');
      b.disabled = false;
    }
  });
  const start = () => {
    loader.load();
    invoke('discord_configured').then((v) => { $('ann-connect-row').hidden = v !== true; }, () => {});
  };
  return { card, start };
}

// ---- Stream delay (alerts page) ------------------------------------------------------------------------------------

let delayTotal = 0;
const delayDuration = (s) => (Number(s) === 1 ? '1 second' : `${s} seconds`);

function delayCard() {
  const card = cardSection({ id: 'card-delay', tab: 'alerts', title: 'Stream delay',
    head: [make('span', { id: 'delay-tag', class: 'tag', hidden: true })] });
  card.append(
    make('p', { class: 'muted', text: 'Alerts fire at once for you while viewers see the stream seconds later. Hold '
      + 'alerts by your broadcast delay so they land with the moment on stream; set-up tests and replays are never held.' }),
    make('div', { class: 'btn-row' }, button('delay-detect', 'Check my stream delay', 'btn'), statusLine('delay-status')),
    make('dl', { id: 'delay-readout', class: 'delay-readout', hidden: true },
      make('dt', { text: 'OBS delay' }), make('dd', { id: 'delay-obs' }),
      make('dt', { text: 'Twitch delay' }), make('dd', { id: 'delay-twitch' }),
      make('dt', { text: 'Viewers are behind by' }), make('dd', { id: 'delay-total' })),
    make('div', { id: 'delay-sync-wrap', hidden: true },
      make('label', { class: 'check' }, make('input', { id: 'delay-sync', type: 'checkbox' }),
        make('span', {}, 'Hold live alerts to match my broadcast ', make('b', { id: 'delay-sync-amt' })))));
  const showSync = (seconds) => {
    $('delay-sync-amt').textContent = `(+${seconds}s)`;
    $('delay-sync-wrap').hidden = false;
  };
  const loader = loadedCard(card, {
    load: () => invoke('get_alert_sync'),
    apply: (v0) => {
      const v = v0 && typeof v0 === 'object' ? v0 : {};
      const seconds = Number(v.seconds) || 0;
      if (v.enabled === true && seconds > 0) {
        delayTotal = seconds;
        $('delay-sync').checked = true;
        showSync(seconds);
        const tag = $('delay-tag');
        tag.textContent = `syncing +${seconds}s`;
        tag.hidden = false;
      }
    },
    saves: ['delay-sync'],
  });
  card.querySelector('#delay-detect').addEventListener('click', async () => {
    setStatus('delay-status', 'checking…');
    let r;
    try {
      r = await invoke('detect_stream_delay', { clientId: twitchClientId() });
    } catch (err) {
      setStatus('delay-status', `couldn't check: ${errorText(err)}`, 'err');
      return;
    }
    const d = r && typeof r === 'object' ? r : {};
    const obsSec = Number(d.obs_sec) || 0;
    const twitchSec = Number(d.twitch_sec) || 0;
    const total = Number(d.total_sec) || 0;
    $('delay-obs').textContent = !d.obs_found ? 'OBS not detected'
      : d.obs_enabled ? `on · ${delayDuration(obsSec)}${str(d.obs_profile) ? ` (${d.obs_profile})` : ''}` : 'off';
    $('delay-twitch').textContent = !d.twitch_connected ? 'connect Twitch to read'
      : twitchSec > 0 ? `on · ${delayDuration(twitchSec)}` : 'off / not a Partner';
    $('delay-total').textContent = total > 0 ? delayDuration(total) : 'no delay detected';
    $('delay-readout').hidden = false;
    delayTotal = total;
    if (total > 0) {
      showSync(total);
      setStatus('delay-status', str(d.twitch_note));
    } else {
      $('delay-sync-wrap').hidden = true;
      setStatus('delay-status', 'No stream delay detected — alerts already fire in sync with your broadcast.');
    }
  });
  card.querySelector('#delay-sync').addEventListener('change', async () => {
    if (!loader.loaded) return;
    const enabled = $('delay-sync').checked;
    const seconds = enabled ? delayTotal : 0;
    try {
      await invoke('set_alert_sync', { enabled, seconds });
    } catch (err) {
      setStatus('delay-status', `couldn't save: ${errorText(err)}`, 'err');
      return;
    }
    const tag = $('delay-tag');
    if (enabled && seconds > 0) {
      tag.textContent = `syncing +${seconds}s`;
      tag.hidden = false;
      setStatus('delay-status', `Alerts held ${seconds}s to match your broadcast.`, 'on');
      feed(`alert sync on · +${seconds}s`, 'ok');
      toast(`Alert sync on — holding alerts +${seconds}s`);
    } else {
      tag.hidden = true;
      setStatus('delay-status', 'Alerts fire instantly (no hold).');
      toast('Alert sync off — alerts fire instantly');
    }
  });
  return { card, start: loader.load };
}

registerCards(healthCard, streamInfoCard, importCard, startupCard, announceCard, delayCard);
