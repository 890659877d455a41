// Look cards: the overlays page's points leaderboard, social bar, webcam frame, source labels, now playing and
// uptime; the tools page's input overlays (keyboard, mouse and controller cams, with the local capture switch); the
// setup page's "Share your setup" (a whole look as one .gcpack file).
'use strict';

(() => {
  const isObj = (v) => (v && typeof v === 'object' && !Array.isArray(v) ? v : {});
  const hex = (v, dflt) => (typeof v === 'string' && /^#[0-9a-f]{6}$/i.test(v) ? v : dflt);
  const has = (o, k) => Object.prototype.hasOwnProperty.call(o, k);
  const select = (id, options, attrs = {}) => make('select', { id, ...attrs },
    options.map(([value, text]) => make('option', { value, text })));
  const oneOf = (v, options, dflt) => (options.some(([o]) => o === v) ? v : dflt);
  const saveConfig = (name, config) => invoke('set_overlay_config', { name, config });
  const help = (text) => make('p', { class: 'muted', text });
  const copyText = (text) => navigator.clipboard.writeText(text);

  // Saves a look: status and toast on success; a refusal in the status line and, where `toastErrors`, a toast.
  function saveLook(q, statusId, name, config, okText, okToast, toastErrors = true) {
    return saveConfig(name, config).then(() => {
      setStatus(q(statusId), okText, 'on');
      toast(okToast);
    }, (err) => {
      setStatus(q(statusId), errorText(err), 'err');
      if (toastErrors) toast(errorText(err), 'err');
    });
  }

  // ---- Points leaderboard ---------------------------------------------------------------------------------------

  function leaderboardCard() {
    const card = cardSection({ id: 'card-leaderboard', tab: 'overlays', title: 'Points leaderboard' });
    card.append(
      help('The viewers with the most loyalty points, as a board on stream.'),
      overlayUrlRow('ov-lb', 'leaderboard'),
      make('div', { class: 'three-col' },
        field('Title', input('lb-title', { placeholder: 'TOP POINTS' })),
        field('Rows shown (1–10)', numberInput('lb-count', { min: 1, max: 10, value: 5 })),
        field('Unit', input('lb-unit', { placeholder: 'pts' })),
        field('Accent', accentInput('lb-accent', '#22d3a0'))),
      make('div', { class: 'btn-row' }, button('lb-save', 'Save look', 'btn primary sm'), statusLine('lb-status')));
    const q = (id) => card.querySelector(`#${id}`);
    const loader = loadedCard(card, {
      load: () => invoke('get_overlay_config', { name: 'leaderboard' }),
      apply: (c0) => {
        const c = isObj(c0);
        if (typeof c.title === 'string') q('lb-title').value = c.title;
        if (Number.isFinite(c.count)) q('lb-count').value = String(c.count);
        if (typeof c.unit === 'string') q('lb-unit').value = c.unit;
        q('lb-accent').value = hex(c.accent, q('lb-accent').value);
      },
      saves: ['lb-save'],
    });
    q('lb-save').addEventListener('click', () => {
      if (!loader.loaded) return;
      const count = num('lb-count', 5);
      saveLook(q, 'lb-status', 'leaderboard', { title: q('lb-title').value.trim() || 'TOP POINTS',
        count: count === 0 ? 5 : count, unit: q('lb-unit').value.trim() || 'pts', accent: q('lb-accent').value },
      'saved.', 'Leaderboard look saved', false);
    });
    return { card, start: () => { wireOverlayUrl('ov-lb', 'leaderboard', 'leaderboard', true); loader.load(); } };
  }

  // ---- Social bar -----------------------------------------------------------------------------------------------

  const SOCIAL_PLATFORMS = [['twitch', 'Twitch'], ['youtube', 'YouTube'], ['kick', 'Kick'], ['tiktok', 'TikTok'],
    ['x', 'X'], ['instagram', 'Instagram'], ['discord', 'Discord'], ['website', 'Website'], ['other', 'Other']];

  function socialCard() {
    const card = cardSection({ id: 'card-social', tab: 'overlays', title: 'Social bar' });
    card.append(
      help('Your handles along the bottom of the stream, one at a time or all together.'),
      overlayUrlRow('ov-social', 'Social bar'),
      make('div', { class: 'three-col' },
        field('Brand (optional)', input('soc-brand')),
        field('Show', select('soc-mode', [['cycle', 'One at a time'], ['all', 'All at once']])),
        field('Seconds per handle', numberInput('soc-interval', { min: 1, value: 5 })),
        field('Accent', accentInput('soc-accent', '#22d3a0'))),
      make('div', { id: 'soc-rows', class: 'rows' }),
      make('div', { class: 'btn-row' }, button('soc-add', '+ Add handle', 'btn ghost sm'),
        button('soc-save', 'Save', 'btn primary sm'), statusLine('soc-status')));
    const q = (id) => card.querySelector(`#${id}`);
    let rows = [{ platform: 'twitch', handle: '' }, { platform: 'x', handle: '' }];
    const render = () => {
      q('soc-rows').replaceChildren(...rows.map((r, i) => {
        const platform = select(null, SOCIAL_PLATFORMS, { 'aria-label': `Handle ${i + 1} platform` });
        platform.value = oneOf(r.platform, SOCIAL_PLATFORMS, 'other');
        const handle = make('input', { type: 'text', placeholder: '@handle / url', value: r.handle,
          'aria-label': `Handle ${i + 1}`, autocomplete: 'off', spellcheck: 'false' });
        const remove = button(null, '✕', 'btn ghost xs', { 'aria-label': `Remove handle ${i + 1}` });
        platform.addEventListener('change', () => { r.platform = platform.value; });
        handle.addEventListener('input', () => { r.handle = handle.value; });
        remove.addEventListener('click', () => { rows.splice(i, 1); render(); });
        return make('div', { class: 'social-row' }, platform, handle, remove);
      }));
    };
    q('soc-add').addEventListener('click', () => { rows.push({ platform: 'twitch', handle: '' }); render(); });
    const loader = loadedCard(card, {
      load: () => invoke('get_overlay_config', { name: 'social' }),
      apply: (c0) => {
        const c = isObj(c0);
        q('soc-brand').value = str(c.brand);
        q('soc-accent').value = hex(c.accent, '#22d3a0');
        q('soc-mode').value = c.mode === 'all' ? 'all' : 'cycle';
        if (Number.isFinite(c.interval)) q('soc-interval').value = String(c.interval);
        const stored = Array.isArray(c.items) ? c.items.map(isObj).map((it) => ({ platform: str(it.platform, 'other'),
          handle: str(it.handle) })) : [];
        if (stored.length) rows = stored;
        render();
      },
      saves: ['soc-save'],
    });
    q('soc-save').addEventListener('click', () => {
      if (!loader.loaded) return;
      const items = rows.filter((r) => r.handle.trim() !== '').map((r) => ({ platform: r.platform, handle: r.handle.trim() }));
      saveLook(q, 'soc-status', 'social', { brand: q('soc-brand').value.trim(), accent: q('soc-accent').value,
        mode: q('soc-mode').value, interval: num('soc-interval', 5), items }, 'saved — live in OBS', 'Social bar saved');
    });
    return { card, start: () => { render(); wireOverlayUrl('ov-social', 'social', 'Social bar', true); loader.load(); } };
  }

  // ---- Webcam frame ---------------------------------------------------------------------------------------------

  // A preset only fills the fields; the streamer saves.
  const CAM_PRESETS = {
    aurora: { accent: '#22d3a0', accent2: '#9d5cff', radius: 18, border: 4, ticks: true, live: true },
    cyber: { accent: '#38bdf8', accent2: '#f472b6', radius: 10, border: 3, ticks: true, live: true },
    ember: { accent: '#ff6b35', accent2: '#ffd166', radius: 14, border: 5, ticks: false, live: true },
    frost: { accent: '#e0f2fe', accent2: '#60a5fa', radius: 22, border: 3, ticks: true, live: false },
    minimal: { accent: '#f8fafc', accent2: '#94a3b8', radius: 4, border: 2, ticks: false, live: false },
    arcade: { accent: '#a855f7', accent2: '#f43f5e', radius: 26, border: 6, ticks: true, live: true },
  };
  const CAM_STYLES = [...Object.keys(CAM_PRESETS).map((k) => [k, k[0].toUpperCase() + k.slice(1)]), ['custom', 'Custom']];

  function camCard() {
    const card = cardSection({ id: 'card-cam', tab: 'overlays', title: 'Webcam frame' });
    const p = CAM_PRESETS.aurora;
    card.append(
      help('A frame around your camera. Size the browser source to the camera; the frame draws on its edges.'),
      overlayUrlRow('ov-cam', 'Webcam frame'),
      make('div', { class: 'three-col' },
        field('Name tag', input('cam-name')),
        field('Sub-label', input('cam-sub', { placeholder: 'LIVE' })),
        field('Style', select('cam-style', CAM_STYLES))),
      make('div', { class: 'three-col' },
        field('Accent', accentInput('cam-accent', p.accent)),
        field('Accent 2', accentInput('cam-accent2', p.accent2)),
        field('Corner radius', make('input', { id: 'cam-radius', type: 'number', min: '0', step: '2', value: String(p.radius) })),
        field('Border width', numberInput('cam-border', { min: 1, value: p.border }))),
      make('div', { class: 'checks' }, checkbox('cam-ticks', 'Corner ticks', { checked: p.ticks }),
        checkbox('cam-live', 'Blinking live dot', { checked: p.live })),
      make('div', { class: 'btn-row' }, button('cam-save', 'Save', 'btn primary sm'), statusLine('cam-status')));
    const q = (id) => card.querySelector(`#${id}`);
    q('cam-style').value = 'aurora';
    q('cam-style').addEventListener('change', () => {
      const preset = CAM_PRESETS[q('cam-style').value];
      if (!preset) return;
      q('cam-accent').value = preset.accent;
      q('cam-accent2').value = preset.accent2;
      q('cam-radius').value = String(preset.radius);
      q('cam-border').value = String(preset.border);
      q('cam-ticks').checked = preset.ticks;
      q('cam-live').checked = preset.live;
    });
    const loader = loadedCard(card, {
      load: () => invoke('get_overlay_config', { name: 'cam' }),
      apply: (c0) => {
        const c = isObj(c0);
        q('cam-name').value = str(c.name);
        q('cam-sub').value = str(c.sub);
        q('cam-accent').value = hex(c.accent, q('cam-accent').value);
        q('cam-accent2').value = hex(c.accent2, q('cam-accent2').value);
        if (Number.isFinite(c.radius)) q('cam-radius').value = String(c.radius);
        if (Number.isFinite(c.border)) q('cam-border').value = String(c.border);
        q('cam-ticks').checked = c.ticks !== false;
        q('cam-live').checked = c.live !== false;
        if (has(c, 'style')) q('cam-style').value = has(CAM_PRESETS, c.style) ? c.style : 'custom';
      },
      saves: ['cam-save'],
    });
    q('cam-save').addEventListener('click', () => {
      if (!loader.loaded) return;
      saveLook(q, 'cam-status', 'cam', { name: q('cam-name').value.trim(), sub: q('cam-sub').value.trim(),
        style: q('cam-style').value, accent: q('cam-accent').value, accent2: q('cam-accent2').value,
        radius: num('cam-radius', 18), border: num('cam-border', 4), ticks: q('cam-ticks').checked,
        live: q('cam-live').checked }, 'saved — live in OBS', 'Webcam frame saved');
    });
    return { card, start: () => { wireOverlayUrl('ov-cam', 'cam', 'Webcam frame', true); loader.load(); } };
  }

  // ---- Source labels --------------------------------------------------------------------------------------------

  const LABEL_STYLES = [['bar', 'Bar'], ['tab', 'Tab'], ['pill', 'Pill'], ['underline', 'Underline'], ['bracket', 'Bracket']];
  const LABEL_ALIGN = [['left', 'Left'], ['center', 'Centre'], ['right', 'Right']];
  const LABEL_SIZES = [['sm', 'Small'], ['md', 'Medium'], ['lg', 'Large']];

  // The address carries the whole look, so every copied address is a label of its own.
  function labelUrl(v) {
    const query = new URLSearchParams();
    for (const key of ['text', 'sub', 'icon']) {
      const t = String(v[key] ?? '').trim();
      if (t) query.append(key, t);
    }
    query.append('c1', String(v.c1).replace(/^#/, ''));
    query.append('c2', String(v.c2).replace(/^#/, ''));
    for (const key of ['style', 'align', 'size']) query.append(key, v[key]);
    return `${HUB}/overlay/label.html?${query}`;
  }

  function labelCard() {
    const card = cardSection({ id: 'card-label', tab: 'overlays', title: 'Source labels' });
    const url = make('code', { id: 'ov-label-url', class: 'url', 'aria-label': 'Source label overlay address', text: '…' });
    const frame = make('iframe', { id: 'lab-frame', title: 'Source label preview', scrolling: 'no', tabindex: '-1' });
    card.append(
      help('A name plate for any OBS source. Each copied address keeps its own look, so several labels can differ.'),
      make('div', { class: 'three-col' },
        field('Text', input('lab-text', { value: 'Webcam', placeholder: 'Webcam' })),
        field('Sub-label', input('lab-sub')),
        field('Icon (2 characters)', input('lab-icon', { maxlength: 2 })),
        field('Colour 1', accentInput('lab-c1', '#22d3a0')),
        field('Colour 2', accentInput('lab-c2', '#9d5cff'))),
      make('div', { class: 'three-col' },
        field('Style', select('lab-style', LABEL_STYLES)),
        field('Align', select('lab-align', LABEL_ALIGN)),
        field('Size', select('lab-size', LABEL_SIZES))),
      make('div', { class: 'url-row' }, url,
        button('ov-label-copy', 'Copy URL', 'btn sm', { 'aria-label': 'Copy the source label address' }),
        button('ov-label-open', 'Open', 'btn ghost sm', { 'aria-label': 'Open the source label in the browser' })),
      // The preview sits where the in-app preview of other address rows goes, so none is added twice.
      make('div', { class: 'ov-thumb-wrap label-preview' }, frame),
      make('div', { class: 'btn-row' }, button('lab-save', 'Save as default', 'btn primary sm'), statusLine('lab-status')));
    const q = (id) => card.querySelector(`#${id}`);
    q('lab-size').value = 'md';
    const KEYS = ['text', 'sub', 'icon', 'c1', 'c2', 'style', 'align', 'size'];
    const values = () => Object.fromEntries(KEYS.map((k) => [k, q(`lab-${k}`).value]));
    const rebuild = () => {
      const address = labelUrl(values());
      url.textContent = address;
      if (frame.getAttribute('src') !== address) frame.setAttribute('src', address);
    };
    for (const k of KEYS) {
      q(`lab-${k}`).addEventListener('input', rebuild);
      q(`lab-${k}`).addEventListener('change', rebuild);
    }
    q('ov-label-copy').addEventListener('click', async () => {
      try {
        await copyText(url.textContent);
        toast('Label URL copied — add it as an OBS Browser source');
      } catch (_) {
        toast("Couldn't copy", 'err');
      }
    });
    q('ov-label-open').addEventListener('click', () => {
      invoke('open_external', { url: url.textContent }).catch((err) => toast(errorText(err), 'err'));
    });
    const loader = loadedCard(card, {
      load: () => invoke('get_overlay_config', { name: 'label' }),
      apply: (c0) => {
        const c = isObj(c0);
        if (has(c, 'text')) {
          for (const k of ['text', 'sub', 'icon']) if (typeof c[k] === 'string') q(`lab-${k}`).value = c[k];
          q('lab-c1').value = hex(c.c1, q('lab-c1').value);
          q('lab-c2').value = hex(c.c2, q('lab-c2').value);
          q('lab-style').value = oneOf(c.style, LABEL_STYLES, q('lab-style').value);
          q('lab-align').value = oneOf(c.align, LABEL_ALIGN, q('lab-align').value);
          q('lab-size').value = oneOf(c.size, LABEL_SIZES, q('lab-size').value);
        }
        rebuild();
      },
      saves: ['lab-save'],
    });
    q('lab-save').addEventListener('click', () => {
      if (!loader.loaded) return;
      const v = values();
      for (const k of ['text', 'sub', 'icon']) v[k] = v[k].trim();
      saveLook(q, 'lab-status', 'label', v, 'saved — a plain label.html now shows this', 'Label saved as default');
    });
    return { card, start: () => { rebuild(); loader.load(); } };
  }

  // ---- Now playing ----------------------------------------------------------------------------------------------

  const NP_STYLES = [['vinyl', 'Vinyl record'], ['glass', 'Glass minimal'], ['neon', 'Neon arcade'],
    ['spectrum', 'Spectrum bars'], ['broadcast', 'Broadcast']];
  const NP_CORNERS = [['bl', 'Bottom left'], ['br', 'Bottom right'], ['tl', 'Top left'], ['tr', 'Top right']];

  function nowPlayingCard() {
    const badge = make('span', { id: 'np-smtc', class: 'tag ok', text: 'auto-detect: on' });
    const card = cardSection({ id: 'card-nowplaying', tab: 'overlays', title: 'Now playing', head: [badge] });
    card.append(
      help('What your PC plays is picked up automatically; connecting Spotify is optional. A refused Spotify '
        + 'answer (403) falls back to the automatic detection. With the Trackglow player\'s Broadcast button on, '
        + 'the source reads Trackglow when both apps run on this PC.'),
      overlayUrlRow('ov-np', 'Now playing'),
      make('div', { class: 'three-col' },
        field('Style', select('np-style', NP_STYLES)),
        field('Corner', select('np-corner', NP_CORNERS)),
        field('Accent', accentInput('np-accent', '#22d3a0'))),
      make('div', { class: 'btn-row' }, button('np-save', 'Save look', 'btn primary sm')),
      make('h3', { class: 'subhead', text: 'Spotify (optional)' }),
      make('p', { class: 'hint' }, 'Your own ', make('a', { href: '#', 'data-ext': 'https://developer.spotify.com/dashboard',
        text: 'Spotify app' }), ' uses the redirect address http://127.0.0.1:4749/callback.'),
      make('div', { class: 'three-col' }, field('Client ID', input('np-client', { placeholder: 'Spotify client ID' }))),
      make('div', { class: 'btn-row' }, button('np-connect', 'Connect Spotify (optional)', 'btn sm'),
        button('np-disconnect', 'Disconnect', 'btn ghost sm'), button('np-forget', 'Forget', 'btn ghost sm'),
        statusLine('np-status', 'off')),
      make('div', { id: 'np-track', class: 'np-track', 'aria-live': 'polite' }));
    const q = (id) => card.querySelector(`#${id}`);
    q('np-style').value = 'vinyl';
    const status = (text, style = '') => setStatus(q('np-status'), text, style);
    const track = (text) => { q('np-track').textContent = text; };
    const loader = loadedCard(card, {
      load: () => invoke('get_overlay_config', { name: 'nowplaying' }),
      apply: (c0) => {
        const c = isObj(c0);
        q('np-accent').value = hex(c.accent, q('np-accent').value);
        q('np-corner').value = oneOf(c.corner, NP_CORNERS, q('np-corner').value);
        q('np-style').value = oneOf(c.style, NP_STYLES, q('np-style').value);
      },
      saves: ['np-save', 'np-style'],
    });
    q('np-style').addEventListener('change', () => {
      const chosen = q('np-style').selectedOptions[0];
      saveConfig('nowplaying', { style: q('np-style').value })
        .then(() => toast(`Now-playing style: ${chosen ? chosen.textContent : q('np-style').value}`),
          (err) => toast(errorText(err), 'err'));
    });
    q('np-save').addEventListener('click', () => {
      if (!loader.loaded) return;
      saveConfig('nowplaying', { accent: q('np-accent').value, corner: q('np-corner').value, style: q('np-style').value })
        .then(() => toast('Now-playing look saved'), (err) => toast(errorText(err), 'err'));
    });
    q('np-connect').addEventListener('click', () => {
      const clientId = q('np-client').value.trim();
      if (!clientId) { status('enter client ID', 'err'); return; }
      status('connecting…');
      invoke('spotify_connect', { clientId }).catch((err) => status(errorText(err), 'err'));
    });
    q('np-disconnect').addEventListener('click', () => { invoke('spotify_disconnect').catch(() => {}); });
    q('np-forget').addEventListener('click', () => {
      invoke('spotify_forget').then(() => {
        status('forgotten');
        track('');
        toast('Spotify link forgotten');
      }, (err) => toast(errorText(err), 'err'));
    });
    onShellEvent('nowplaying', (p) => {
      const text = typeof p.text === 'string' && p.text ? p.text : '';
      switch (p.kind) {
        case 'connected': status('live', 'on'); break;
        case 'status': status(text); break;
        case 'track':
          status(p.playing === true ? 'playing' : 'paused', 'on');
          track(`♪ ${str(p.title)}${str(p.artist) ? ` — ${p.artist}` : ''}`);
          break;
        case 'idle': status('nothing playing', 'on'); track(''); break;
        case 'fallback':
          status('PC auto-detect active', 'on');
          track(text || 'Spotify API access is restricted; automatic PC detection is active.');
          break;
        case 'stopped': status('off'); break;
        case 'error': status(text || 'error', 'err'); break;
        default: break;
      }
    });
    const start = () => {
      wireOverlayUrl('ov-np', 'nowplaying', 'Now playing', true);
      loader.load();
      invoke('spotify_cached_client_id')
        .then((id) => (id ? id : invoke('spotify_default_client_id')))
        .then((id) => { if (id && !q('np-client').value.trim()) q('np-client').value = String(id); })
        .catch(() => {});
      // Without Spotify the automatic detection drives the card: a lasting failure of it is said at once.
      invoke('spotify_running')
        .then((on) => (on === true ? status('live', 'on') : invoke('smtc_last_error')
          .then((err) => (typeof err === 'string' && err ? status(err, 'err') : status('off')))))
        .catch(() => {});
      // The badge says whether the media-session watcher runs; unanswered, it keeps its first word.
      invoke('smtc_running').then((on) => {
        badge.textContent = on === true ? 'auto-detect: on' : 'auto-detect: off';
        badge.className = on === true ? 'tag ok' : 'tag warn-tag';
      }).catch(() => {});
    };
    return { card, start };
  }

  // ---- Uptime & clock -------------------------------------------------------------------------------------------

  const UP_MODES = [['uptime', 'Uptime — since go-live'], ['clock', 'Clock — current time']];
  const UP_CORNERS = [['tl', 'Top left'], ['tr', 'Top right'], ['bl', 'Bottom left'], ['br', 'Bottom right']];

  function uptimeCard() {
    const card = cardSection({ id: 'card-uptime', tab: 'overlays', title: 'Uptime & clock' });
    card.append(
      help('How long you have been live (it starts by itself when the stream goes online), or the time of day.'),
      overlayUrlRow('ov-up', 'Uptime'),
      make('div', { class: 'three-col' },
        field('Shows', select('up-mode', UP_MODES)),
        field('Label', input('up-label', { placeholder: 'UPTIME' })),
        field('Corner', select('up-corner', UP_CORNERS)),
        field('Accent', accentInput('up-accent', '#22d3a0'))),
      make('div', { class: 'btn-row' }, button('up-save', 'Save look', 'btn primary sm'),
        button('up-start', 'Start / reset uptime', 'btn sm'), statusLine('up-status')));
    const q = (id) => card.querySelector(`#${id}`);
    q('up-corner').value = 'tr';
    const loader = loadedCard(card, {
      load: () => invoke('get_overlay_config', { name: 'uptime' }),
      apply: (c0) => {
        const c = isObj(c0);
        q('up-mode').value = oneOf(c.mode, UP_MODES, q('up-mode').value);
        q('up-label').value = str(c.label);
        q('up-accent').value = hex(c.accent, q('up-accent').value);
        q('up-corner').value = oneOf(c.corner, UP_CORNERS, q('up-corner').value);
      },
      saves: ['up-save', 'up-start'],
    });
    q('up-save').addEventListener('click', () => {
      if (!loader.loaded) return;
      saveLook(q, 'up-status', 'uptime', { mode: q('up-mode').value, label: q('up-label').value.trim(),
        accent: q('up-accent').value, corner: q('up-corner').value }, 'saved', 'Uptime look saved');
    });
    q('up-start').addEventListener('click', () => {
      if (!loader.loaded) return;
      q('up-mode').value = 'uptime';
      saveLook(q, 'up-status', 'uptime', { startedAt: Date.now(), mode: 'uptime' }, 'uptime started now',
        'Uptime reset to 0');
    });
    return { card, start: () => { wireOverlayUrl('ov-up', 'uptime', 'Uptime', true); loader.load(); } };
  }

  // ---- Input overlays -------------------------------------------------------------------------------------------

  const INPUT_ROWS = [['in-kb', 'keyboard', 'Keyboard cam'], ['in-mouse', 'mouse', 'Mouse cam'],
    ['in-pad', 'controller', 'Controller cam']];

  // The overlay's address for the chosen look: the full 65 % board and the ornate frame are the page's defaults.
  function urlFor(page, { accent, layout, frame }) {
    const query = new URLSearchParams();
    const colour = String(accent || '').replace(/^#/, '');
    if (colour) query.append('accent', colour);
    if (page === 'keyboard' && layout === 'wasd') query.append('full', '0');
    if (page === 'keyboard' && frame === 'minimal') query.append('frame', 'minimal');
    const tail = String(query);
    return `${HUB}/overlay/${page}.html${tail ? `?${tail}` : ''}`;
  }

  function inputOverlaysCard() {
    const card = cardSection({ id: 'card-input', tab: 'tools', title: 'Input overlays — keyboard, mouse & controller cams',
      span2: true });
    const capture = make('input', { id: 'in-capture', type: 'checkbox' });
    card.append(
      help('Keyboard and mouse are read on this PC with read-only raw input, never logged or sent anywhere; only '
        + 'which keys and buttons are down is drawn. The controller overlay uses the browser\'s gamepad interface: '
        + 'press one button to wake it; it shows about 0.25 s of delay.'),
      make('div', { class: 'three-col' },
        field('Accent', accentInput('in-accent', '#22d3a0')),
        field('Keyboard layout', select('in-layout', [['full', 'Full 65 % board'], ['wasd', 'WASD corner']])),
        field('Keyboard frame', select('in-frame', [['ornate', 'Ornate'], ['minimal', 'Minimal']]))),
      ...INPUT_ROWS.map(([prefix, , label]) => make('div', { class: 'url-row' },
        make('span', { class: 'url-label', text: label }),
        make('code', { id: `${prefix}-url`, class: 'url', 'aria-label': `${label} overlay address`, text: '…' }),
        button(`${prefix}-copy`, 'Copy', 'btn sm', { 'aria-label': `Copy the ${label} overlay address` }),
        button(`${prefix}-open`, 'Preview', 'btn ghost sm', { 'aria-label': `Preview the ${label} overlay` }))),
      make('h3', { class: 'subhead', text: 'Keyboard skin' }),
      make('div', { class: 'btn-row' }, button('in-skin', 'Choose keyboard skin…', 'btn sm'),
        button('in-skin-clear', 'Clear skin', 'btn ghost sm'), statusLine('in-skin-status')),
      make('h3', { class: 'subhead', text: 'Capture' }),
      make('div', { class: 'btn-row' },
        make('label', { class: 'check' }, capture, make('span', { text: 'Enable keyboard & mouse capture' })),
        statusLine('in-capture-status', 'off')));
    const q = (id) => card.querySelector(`#${id}`);
    const look = () => ({ accent: q('in-accent').value, layout: q('in-layout').value, frame: q('in-frame').value });
    const rebuild = () => { for (const [prefix, page] of INPUT_ROWS) q(`${prefix}-url`).textContent = urlFor(page, look()); };

    const stored = { accent: pageStore.get('gc-input-accent'), layout: pageStore.get('gc-input-layout'),
      frame: pageStore.get('gc-input-frame') };
    if (hex(stored.accent, '')) q('in-accent').value = stored.accent;
    q('in-layout').value = stored.layout === 'wasd' ? 'wasd' : 'full';
    q('in-frame').value = stored.frame === 'minimal' ? 'minimal' : 'ornate';
    q('in-accent').addEventListener('input', () => { pageStore.set('gc-input-accent', q('in-accent').value); rebuild(); });
    q('in-layout').addEventListener('change', () => { pageStore.set('gc-input-layout', q('in-layout').value); rebuild(); });
    q('in-frame').addEventListener('change', () => {
      pageStore.set('gc-input-frame', q('in-frame').value);
      rebuild();
      // An open keyboard overlay follows without a new address.
      saveConfig('keyboard', { frame: q('in-frame').value }).catch(() => {});
    });
    for (const [prefix, , label] of INPUT_ROWS) {
      q(`${prefix}-copy`).addEventListener('click', async () => {
        try {
          await copyText(q(`${prefix}-url`).textContent);
          toast(`${label} overlay URL copied`);
        } catch (_) {
          toast("Couldn't copy", 'err');
        }
      });
      q(`${prefix}-open`).addEventListener('click', () => {
        const address = q(`${prefix}-url`).textContent;
        invoke('open_external', { url: `${address}${address.includes('?') ? '&' : '?'}demo=1` })
          .catch((err) => toast(errorText(err), 'err'));
      });
    }

    const skinStatus = (text, style) => setStatus(q('in-skin-status'), text, style);
    const setSkin = (skin, okText, okToast) => saveConfig('keyboard', { skin }).then(() => {
      skinStatus(okText, skin ? 'on' : '');
      toast(okToast);
    }, (err) => { skinStatus(errorText(err), 'err'); toast(errorText(err), 'err'); });
    const loader = loadedCard(card, {
      load: () => invoke('get_overlay_config', { name: 'keyboard' }),
      apply: (c0) => {
        if (str(isObj(c0).skin)) skinStatus('skin set ✓', 'on');
        else skinStatus('no skin');
      },
      saves: ['in-skin', 'in-skin-clear'],
    });
    q('in-skin').addEventListener('click', async () => {
      if (!loader.loaded) return;
      let path;
      try {
        path = await invoke('import_overlay_asset');
      } catch (err) {
        skinStatus(errorText(err), 'err');
        toast(errorText(err), 'err');
        return;
      }
      if (path) setSkin(String(path), 'skin set ✓ — live in OBS', 'Keyboard skin set');
    });
    q('in-skin-clear').addEventListener('click', () => {
      if (loader.loaded) setSkin('', 'no skin', 'Keyboard skin cleared');
    });

    // Capture is off when the program starts; the streamer's wish is kept and applied again at every start.
    const showCapture = (on) => {
      capture.checked = on;
      setStatus(q('in-capture-status'), on ? 'capturing' : 'off', on ? 'on' : '');
    };
    capture.addEventListener('change', async () => {
      const on = capture.checked;
      capture.disabled = true;
      try {
        await invoke(on ? 'input_start' : 'input_stop_cmd');
        pageStore.set('gc-input-capture', on ? '1' : '0');
        showCapture(on);
        toast(on ? 'Keyboard & mouse capture on' : 'Capture stopped');
      } catch (err) {
        showCapture(!on);
        toast(errorText(err), 'err');
      } finally {
        capture.disabled = false;
      }
    });
    const startCapture = async () => {
      try {
        let on = (await invoke('input_running')) === true;
        if (!on && pageStore.get('gc-input-capture') === '1') {
          await invoke('input_start');
          on = true;
        }
        showCapture(on);
      } catch (err) {
        showCapture(false);
        setStatus(q('in-capture-status'), errorText(err), 'err');
      }
    };
    return { card, start: () => { rebuild(); loader.load(); startCapture(); } };
  }

  // ---- Share your setup -----------------------------------------------------------------------------------------

  // "3 alerts, 1 overlay, commands, 2 media files", or "nothing".
  function packSummary(s) {
    const parts = [];
    const n = (v) => (Number.isFinite(v) ? v : 0);
    if (n(s.alerts)) parts.push(plural(s.alerts, 'alert'));
    if (n(s.overlays)) parts.push(plural(s.overlays, 'overlay'));
    if (s.commands === true) parts.push('commands');
    if (n(s.assets)) parts.push(plural(s.assets, 'media file'));
    return parts.length ? parts.join(', ') : 'nothing';
  }

  function packCard() {
    const card = cardSection({ id: 'card-pack', tab: 'setup', title: 'Share your setup' });
    card.append(
      help('Put your alerts, overlays, chat commands and their media into one .gcpack file, to keep or to share; '
        + 'importing one applies its setup here.'),
      make('div', { class: 'btn-row pack-row' },
        make('label', { class: 'field grow' }, make('span', { text: 'Pack name' }),
          input('pk-name', { placeholder: 'my-stream-look' })),
        button('pk-export', 'Export pack…', 'btn primary sm'), button('pk-import', 'Import pack…', 'btn sm')),
      statusLine('pk-status'));
    const q = (id) => card.querySelector(`#${id}`);
    const status = (text, style) => setStatus(q('pk-status'), text, style);
    // A dialog the streamer closed says nothing.
    const failed = (err) => {
      const text = errorText(err);
      if (/cancel/i.test(text)) { status(''); return; }
      status(text, 'err');
      toast(text, 'err');
    };
    q('pk-export').addEventListener('click', async () => {
      status('choose where to save…');
      try {
        const name = q('pk-name').value.trim();
        const path = await invoke('export_pack', { name: name || null });
        status(`exported → ${path}`, 'on');
        toast('Pack exported');
      } catch (err) {
        failed(err);
      }
    });
    q('pk-import').addEventListener('click', async () => {
      status('choose a .gcpack…');
      try {
        const s = isObj(await invoke('import_pack'));
        const name = str(s.name);
        status(`imported "${name}" — ${packSummary(s)}`, 'on');
        toast(`Imported pack "${name}"`);
        callPage('loadAlerts');
        callPage('refreshOnboard');
      } catch (err) {
        failed(err);
      }
    });
    return { card };
  }

  registerCards(leaderboardCard, socialCard, camCard, labelCard, nowPlayingCard, uptimeCard, inputOverlaysCard, packCard);
})();
