// The overlays page's break and long-running screens: scene screens (starting soon, be right back, ending, waiting),
// the loading slideshow, the arcade minigame with its self-running showcase, and the subathon timer. Each card edits
// its overlay's stored configuration (shallow-merge saves) and the open overlay pages follow every save.
'use strict';

(() => {
  const { obj, hex, clamp, numberOr } = cardValues;
  const fileName = (path) => String(path).split(/[\\/]/).filter(Boolean).pop() || String(path);
  const defaultUrl = (name) => `http://127.0.0.1:4747/overlay/${name}.html`;

  // An address row whose Copy toast and Preview are this card's own; the address the page writes stays when
  // `overlay_url` fails. `derive` turns the program's answer into the row's address.
  function wireRow(prefix, name, copied, { demo = false, derive = (u) => u } = {}) {
    const url = $(`${prefix}-url`);
    url.textContent = derive(defaultUrl(name));
    invoke('overlay_url', { name }).then((u) => { url.textContent = derive(String(u)); }).catch(() => {});
    $(`${prefix}-copy`).addEventListener('click', async () => {
      try {
        await navigator.clipboard.writeText(url.textContent);
        toast(copied);
      } catch (_) {
        toast("Couldn't copy", 'err');
      }
    });
    $(`${prefix}-open`).addEventListener('click', () => {
      const address = demo ? `${url.textContent}?demo=1` : url.textContent;
      invoke('open_external', { url: address }).catch((err) => toast(errorText(err), 'err'));
    });
  }

  // A slider with its value shown beside the label.
  function slider(id, label, { min, max, step, value }, show) {
    // Named outright: the label holds the value's output, which would otherwise take the label's name.
    const range = make('input', { id, type: 'range', min: String(min), max: String(max), step: String(step),
      value: String(value), 'aria-label': label });
    // The value the slider holds (a default off its steps snaps to one), so the label never shows what is not sent.
    const out = make('output', { id: `${id}-val`, for: id, class: 'range-val', text: show(Number(range.value)) });
    range.addEventListener('input', () => { out.textContent = show(Number(range.value)); });
    return make('label', { class: 'field range-field' }, make('span', {}, label, ' ', out), range);
  }
  const setSlider = (id, value, show) => {
    $(id).value = String(value);
    $(`${id}-val`).textContent = show(Number($(id).value));
  };
  const percent = (n) => `${Math.round(n)}%`;

  const save = (name, config) => invoke('set_overlay_config', { name, config });
  // A push that reports "live in OBS ✓" or the refusal in the card's status line.
  const livePush = (status, name, config) => save(name, config).then(() => setStatus(status, 'live in OBS ✓', 'on'),
    (err) => setStatus(status, errorText(err), 'err'));
  const debounce = (fn, ms) => {
    let timer = null;
    return () => { clearTimeout(timer); timer = setTimeout(fn, ms); };
  };

  // ---- Scene screens ------------------------------------------------------------------------------------------

  const SCENE_PRESETS = {
    soon: ['Starting Soon', 'Get comfy — we\'re live shortly.', 'Starting in'],
    brb: ['Be Right Back', 'Grabbing a drink — back in a moment.', 'Back in'],
    ending: ['Stream Ending', 'Thanks for hanging out. See you next time!', ''],
    waiting: ['Waiting for Next Game', 'Reset, hydrate, and get ready for the next one.', ''],
  };
  const SCENE_PLATS = ['twitch', 'youtube', 'kick', 'tiktok', 'discord', 'x', 'instagram'];
  const PLAT_NAMES = { twitch: 'Twitch', youtube: 'YouTube', kick: 'Kick', tiktok: 'TikTok', discord: 'Discord',
    x: 'X', instagram: 'Instagram' };

  function sceneCard() {
    const card = cardSection({ id: 'card-scene', tab: 'overlays', title: 'Scene screens', span2: true });
    card.append(
      make('p', { class: 'muted', text: 'Starting soon, be right back, ending and waiting screens for your break '
        + 'scene: add the address as a 1920 × 1080 browser source.' }),
      overlayUrlRow('ov-scene', 'scene'),
      make('div', { class: 'btn-row', role: 'group', 'aria-label': 'Scene presets' },
        button('sc-preset-soon', 'Starting Soon', 'btn sm'),
        button('sc-preset-brb', 'Be Right Back', 'btn sm'),
        button('sc-preset-ending', 'Stream Ending', 'btn sm'),
        button('sc-waiting', 'Show Waiting for Next Game', 'btn ghost sm')),
      make('div', { class: 'three-col' },
        field('Heading', input('sc-heading', { placeholder: 'Starting Soon', maxlength: 80 })),
        field('Subheading', input('sc-sub', { placeholder: 'Get comfy — we\'re live shortly.', maxlength: 140 })),
        field('Countdown label', input('sc-count-label', { value: 'Starting in', maxlength: 40 })),
        field('Accent', accentInput('sc-accent', '#22d3a0')),
        field('Background', accentInput('sc-bg', '#0d0820'))),
      make('div', { class: 'btn-row' },
        field('Countdown (minutes)', numberInput('sc-minutes', { min: 0, max: 600, value: 5 })),
        button('sc-count-start', 'Start countdown', 'btn sm'),
        button('sc-count-clear', 'Clear', 'btn ghost sm')),
      make('h3', { class: 'subhead', text: 'Socials' }),
      make('div', { id: 'sc-socials', class: 'rows' }),
      make('div', { class: 'btn-row brk-tight' }, button('sc-social-add', '+ Add social', 'btn ghost sm')),
      make('h3', { class: 'subhead', text: 'Music, video and logo' }),
      make('div', { class: 'brk-media' },
        make('div', { class: 'brk-pick' }, button('sc-music', 'Add music…', 'btn sm'),
          make('span', { id: 'sc-music-name', class: 'brk-file', text: 'none' }),
          button('sc-music-clear', '✕', 'btn ghost xs', { 'aria-label': 'Remove the music' })),
        slider('sc-music-vol', 'Music volume', { min: 0, max: 100, step: 1, value: 60 }, percent),
        make('div', { class: 'brk-pick' }, button('sc-video', 'Pick video…', 'btn sm'),
          make('span', { id: 'sc-video-name', class: 'brk-file', text: 'animated scene' }),
          button('sc-video-clear', '✕', 'btn ghost xs', { 'aria-label': 'Remove the video' })),
        slider('sc-video-vol', 'Video volume', { min: 0, max: 100, step: 1, value: 100 }, percent)),
      make('div', { class: 'checks' }, checkbox('sc-video-loop', 'Loop the video', { checked: true }),
        checkbox('sc-video-muted', 'Mute the video')),
      make('p', { class: 'hint brk-note', text: 'Music loops behind the scene and fades in and out. A picked video '
        + '(.mp4 or .webm, kept on this PC) fills the background and starts when the source becomes visible; its '
        + 'sound is muted while music is picked. In OBS tick "Control audio via OBS" and "Shutdown source when not '
        + 'visible" on the source.' }),
      make('div', { class: 'btn-row' }, button('sc-logo', 'Insert logo…', 'btn sm'),
        button('sc-save', 'Save scene', 'btn primary sm'), statusLine('sc-status')));

    const q = (id) => card.querySelector(`#${id}`);
    const state = { socials: [], music: '', video: '', logo: '' };
    const status = q('sc-status');

    const renderSocials = () => {
      q('sc-socials').replaceChildren(...state.socials.map((s, i) => {
        const icon = make('select', { 'aria-label': `Social ${i + 1} platform` },
          SCENE_PLATS.map((p) => make('option', { value: p, text: PLAT_NAMES[p] })));
        icon.value = SCENE_PLATS.includes(s.icon) ? s.icon : 'twitch';
        const handle = make('input', { type: 'text', placeholder: '@handle or name', value: s.handle, maxlength: 60,
          'aria-label': `Social ${i + 1} handle` });
        const remove = button(null, '✕', 'btn ghost xs', { 'aria-label': `Remove social ${i + 1}` });
        icon.addEventListener('change', () => { s.icon = icon.value; });
        handle.addEventListener('input', () => { s.handle = handle.value; });
        remove.addEventListener('click', () => { state.socials.splice(i, 1); renderSocials(); });
        return make('div', { class: 'brk-social' }, icon, handle, remove);
      }));
    };
    const showMedia = () => {
      q('sc-music-name').textContent = state.music ? fileName(state.music) : 'none';
      q('sc-video-name').textContent = state.video ? fileName(state.video) : 'animated scene';
      q('sc-music-clear').hidden = !state.music;
      q('sc-video-clear').hidden = !state.video;
      q('sc-logo').textContent = state.logo ? 'Logo set ✓' : 'Insert logo…';
    };

    // Everything but the countdown: a save of it leaves a running countdown alone.
    const baseCfg = () => ({
      heading: q('sc-heading').value,
      subheading: q('sc-sub').value,
      countdownLabel: q('sc-count-label').value,
      accent: q('sc-accent').value,
      bg: q('sc-bg').value,
      logo: state.logo || '',
      socials: state.socials.filter((s) => String(s.handle).trim() !== '').map((s) => ({ icon: s.icon, handle: s.handle.trim() })),
      music: state.music,
      musicVolume: numberOr(q('sc-music-vol').value, 0),
      video: state.video,
      videoLoop: q('sc-video-loop').checked,
      videoVolume: numberOr(q('sc-video-vol').value, 0),
      videoMuted: q('sc-video-muted').checked,
    });
    const fillPreset = (mode) => {
      const [heading, sub, label] = SCENE_PRESETS[mode];
      q('sc-heading').value = heading;
      q('sc-sub').value = sub;
      q('sc-count-label').value = label;
      return heading;
    };

    for (const mode of ['soon', 'brb', 'ending']) {
      q(`sc-preset-${mode}`).addEventListener('click', async () => {
        if (!loader.loaded) return;
        const heading = fillPreset(mode);
        try {
          await save('scene', { ...baseCfg(), countdownTo: 0 });
          setStatus(status, `${heading} applied — live in Preview and OBS`, 'on');
          toast(`${heading} ready`);
        } catch (err) {
          setStatus(status, errorText(err), 'err');
          toast("Couldn't apply scene preset", 'err');
        }
      });
    }
    q('sc-waiting').addEventListener('click', async () => {
      if (!loader.loaded) return;
      fillPreset('waiting');
      q('sc-minutes').value = '0';
      try {
        await save('scene', { ...baseCfg(), countdownTo: 0 });
        setStatus(status, 'Waiting screen updated — switch to your OBS break scene', 'on');
        toast('Waiting screen ready');
      } catch (err) {
        setStatus(status, errorText(err), 'err');
        toast("Couldn't update waiting screen", 'err');
      }
    });
    q('sc-save').addEventListener('click', () => {
      if (!loader.loaded) return;
      save('scene', baseCfg()).then(() => { setStatus(status, 'saved — live in OBS', 'on'); toast('Scene saved'); },
        (err) => setStatus(status, errorText(err), 'err'));
    });
    q('sc-count-start').addEventListener('click', () => {
      if (!loader.loaded) return;
      const minutes = numberOr(q('sc-minutes').value, 0);
      const countdownTo = minutes > 0 ? Date.now() + Math.round(minutes * 60000) : 0;
      save('scene', { ...baseCfg(), countdownTo }).then(() => {
        setStatus(status, countdownTo ? `counting down ${minutes} min — live in OBS` : 'no countdown set', countdownTo ? 'on' : '');
        toast(countdownTo ? `Countdown started (${minutes} min)` : 'Countdown cleared');
      }, (err) => setStatus(status, errorText(err), 'err'));
    });
    q('sc-count-clear').addEventListener('click', () => {
      save('scene', { countdownTo: 0 }).then(() => { setStatus(status, 'countdown cleared'); toast('Countdown cleared'); },
        (err) => setStatus(status, errorText(err), 'err'));
    });
    q('sc-social-add').addEventListener('click', () => {
      state.socials.push({ icon: 'twitch', handle: '' });
      renderSocials();
      q('sc-socials').lastElementChild.querySelector('input').focus();
    });
    const pick = async (kind) => {
      try {
        return obj(await invoke('pick_alert_media', { kind }));
      } catch (err) {
        setStatus(status, errorText(err), 'err');
        return {};
      }
    };
    q('sc-music').addEventListener('click', async () => {
      const got = await pick('sound');
      if (typeof got.path !== 'string' || !got.path) return;
      state.music = got.path;
      showMedia();
    });
    q('sc-video').addEventListener('click', async () => {
      const got = await pick('video');
      if (got.kind !== 'video' || typeof got.path !== 'string' || !got.path) return;
      state.video = got.path;
      showMedia();
    });
    q('sc-music-clear').addEventListener('click', () => { state.music = ''; showMedia(); q('sc-music').focus(); });
    q('sc-video-clear').addEventListener('click', () => { state.video = ''; showMedia(); q('sc-video').focus(); });
    q('sc-logo').addEventListener('click', async () => {
      try {
        const path = await invoke('import_overlay_asset');
        if (!path) return;
        state.logo = String(path);
        showMedia();
      } catch (err) {
        setStatus(status, errorText(err), 'err');
      }
    });

    const loader = loadedCard(card, {
      load: () => invoke('get_overlay_config', { name: 'scene' }),
      apply: (cfg0) => {
        const c = obj(cfg0);
        if (typeof c.heading === 'string') q('sc-heading').value = c.heading;
        if (typeof c.subheading === 'string') q('sc-sub').value = c.subheading;
        if (typeof c.countdownLabel === 'string') q('sc-count-label').value = c.countdownLabel;
        q('sc-accent').value = hex(c.accent, q('sc-accent').value);
        q('sc-bg').value = hex(c.bg, q('sc-bg').value);
        state.logo = str(c.logo);
        state.music = str(c.music);
        state.video = str(c.video);
        if (Number.isFinite(c.musicVolume)) setSlider('sc-music-vol', clamp(c.musicVolume, 0, 100), percent);
        if (Number.isFinite(c.videoVolume)) setSlider('sc-video-vol', clamp(c.videoVolume, 0, 100), percent);
        if (typeof c.videoLoop === 'boolean') q('sc-video-loop').checked = c.videoLoop;
        if (typeof c.videoMuted === 'boolean') q('sc-video-muted').checked = c.videoMuted;
        state.socials = Array.isArray(c.socials) ? c.socials.map(obj).map((s) => ({ icon: str(s.icon, 'twitch'),
          handle: str(s.handle) })) : [];
        renderSocials();
        showMedia();
      },
      saves: ['sc-preset-soon', 'sc-preset-brb', 'sc-preset-ending', 'sc-waiting', 'sc-save', 'sc-count-start'],
    });
    const start = () => {
      showMedia();
      wireRow('ov-scene', 'scene', 'Scene overlay URL copied');
      loader.load();
    };
    return { card, start };
  }

  // ---- Loading / BRB slideshow --------------------------------------------------------------------------------

  const loadingSeconds = (value) => {
    const n = numberOr(value, 8);
    return clamp(n === 0 ? 8 : n, 2, 60);
  };

  function loadingCard() {
    const card = cardSection({ id: 'card-loading', tab: 'overlays', title: 'Loading / BRB screen',
      head: [make('span', { id: 'ld-count', class: 'tag', text: '0 images' })] });
    card.append(
      make('p', { class: 'muted', text: 'A full-screen slideshow of your own art with a colour grade, film grain and '
        + 'a loading ring. Put .jpg, .png, .webp or .gif images in the loading folder, then rescan.' }),
      overlayUrlRow('ov-load', 'loading'),
      make('div', { class: 'three-col' },
        field('Break text', input('ld-brb', { placeholder: 'BE RIGHT BACK', maxlength: 40 })),
        field('Loading text', input('ld-load', { placeholder: 'LOADING', maxlength: 40 })),
        field('Seconds per image', numberInput('ld-seconds', { min: 2, max: 60, value: 8 })),
        field('Accent', accentInput('ld-accent', '#ffffff'))),
      make('div', { class: 'brk-media' },
        slider('ld-grade', 'Colour grade', { min: 0, max: 100, step: 1, value: 85 }, (n) => String(Math.round(n))),
        make('div', { class: 'brk-pick' }, checkbox('ld-grain', 'Film grain', { checked: true })),
        make('div', { class: 'brk-pick' }, button('ld-music', 'Add music…', 'btn sm'),
          make('span', { id: 'ld-music-name', class: 'brk-file', text: 'none' }),
          button('ld-music-clear', '✕', 'btn ghost xs', { 'aria-label': 'Remove the music' })),
        slider('ld-music-vol', 'Music volume', { min: 0, max: 100, step: 1, value: 50 }, percent)),
      make('p', { class: 'hint brk-note', text: 'Grade 0 shows your art clean, 100 fully graded. Use stream-safe, '
        + 'royalty-free music.' }),
      make('div', { class: 'btn-row' }, button('ld-folder', 'Open images folder', 'btn sm'),
        button('ld-rescan', 'Rescan images', 'btn ghost sm'), statusLine('ld-status')));

    const q = (id) => card.querySelector(`#${id}`);
    const state = { music: '', loaded: false };
    const status = q('ld-status');
    const showMusic = () => {
      q('ld-music-name').textContent = state.music ? fileName(state.music) : 'none';
      q('ld-music-clear').hidden = !state.music;
    };
    const look = () => ({
      brb: q('ld-brb').value,
      load: q('ld-load').value,
      accent: q('ld-accent').value,
      seconds: loadingSeconds(q('ld-seconds').value),
      grain: q('ld-grain').checked,
      grade: numberOr(q('ld-grade').value, 85),
      music: state.music || '',
      musicVolume: numberOr(q('ld-music-vol').value, 0),
    });
    const push = () => { if (state.loaded) livePush(status, 'loading', look()); };
    const typed = debounce(push, 300);
    for (const id of ['ld-brb', 'ld-load']) q(id).addEventListener('input', typed);
    for (const id of ['ld-seconds', 'ld-accent', 'ld-grain', 'ld-grade', 'ld-music-vol']) q(id).addEventListener('change', push);
    q('ld-music').addEventListener('click', async () => {
      try {
        const got = obj(await invoke('pick_alert_media', { kind: 'sound' }));
        if (typeof got.path !== 'string' || !got.path) return;
        state.music = got.path;
        showMusic();
        push();
      } catch (err) {
        setStatus(status, errorText(err), 'err');
      }
    });
    q('ld-music-clear').addEventListener('click', () => { state.music = ''; showMusic(); push(); q('ld-music').focus(); });
    const showCount = (answer) => {
      const n = count(obj(answer).count, 0);
      q('ld-count').textContent = plural(n, 'image');
      return n;
    };
    q('ld-folder').addEventListener('click', () => { invoke('open_loading_folder').catch(() => {}); });
    q('ld-rescan').addEventListener('click', () => invoke('loading_scan').then((answer) => {
      const n = showCount(answer);
      toast(`Found ${plural(n, 'image')}`);
      setStatus(status, 'manifest updated — overlay will refresh', 'on');
    }, (err) => setStatus(status, errorText(err), 'err')));

    const loader = loadedCard(card, {
      load: () => invoke('get_overlay_config', { name: 'loading' }),
      apply: (cfg0) => {
        const c = obj(cfg0);
        if (typeof c.brb === 'string') q('ld-brb').value = c.brb;
        if (typeof c.load === 'string') q('ld-load').value = c.load;
        q('ld-accent').value = hex(c.accent, '#ffffff');
        if (Number.isFinite(c.seconds)) q('ld-seconds').value = String(loadingSeconds(c.seconds));
        if (typeof c.grain === 'boolean') q('ld-grain').checked = c.grain;
        if (Number.isFinite(c.grade)) setSlider('ld-grade', clamp(c.grade, 0, 100), (n) => String(Math.round(n)));
        if (Number.isFinite(c.musicVolume)) setSlider('ld-music-vol', clamp(c.musicVolume, 0, 100), percent);
        state.music = str(c.music);
        showMusic();
        state.loaded = true;
      },
    });
    const start = () => {
      showMusic();
      wireRow('ov-load', 'loading', 'Loading overlay URL copied');
      loader.load();
      invoke('loading_scan').then(showCount, () => {});
    };
    return { card, start };
  }

  // ---- Arcade showcase (pixelcatapult) ------------------------------------------------------------------------

  const ARCADE_TUNING = [
    ['power', 'Launch power', { min: 12, max: 40, step: 1, value: 23 }, (n) => String(n)],
    ['gravity', 'Gravity', { min: 0.2, max: 0.8, step: 0.02, value: 0.42 }, (n) => n.toFixed(2)],
    ['flaps', 'Mid-air flaps', { min: 0, max: 8, step: 1, value: 4 }, (n) => String(n)],
    ['flapPower', 'Flap strength', { min: 4, max: 14, step: 0.5, value: 8.2 }, (n) => n.toFixed(1)],
  ];
  // The showcase is the game's address with its flag joined on as the address's query allows.
  const showcaseUrl = (url) => `${url}${url.includes('?') ? '&' : '?'}mode=showcase`;
  const packCounts = (answer) => {
    const a = obj(answer);
    return `${plural(count(a.skins, 0), 'skin')} · ${plural(count(a.backgrounds, 0), 'background')}`;
  };

  function arcadeCard() {
    const card = cardSection({ id: 'card-arcade', tab: 'overlays', title: 'Arcade Showcase',
      head: [make('span', { id: 'ac-counts', class: 'tag', text: '0 skins · 0 backgrounds' })] });
    card.append(
      make('p', { class: 'muted', text: 'The pixelcatapult minigame: play it as an overlay, or run the showcase in a '
        + 'small window: it plays by itself, submits no scores and shows viewers where to play.' }),
      make('h3', { class: 'subhead', text: 'Game' }),
      overlayUrlRow('ov-sc', 'arcade game'),
      make('h3', { class: 'subhead', text: 'Showcase' }),
      overlayUrlRow('ov-sc-showcase', 'arcade showcase'),
      make('div', { class: 'brk-media' },
        ARCADE_TUNING.map(([key, label, range, show]) => slider(`ac-${key}`, label, range, show)),
        field('Accent', accentInput('ac-accent', '#22d3a0'))),
      make('div', { class: 'btn-row' },
        button('ac-skins', 'Skins folder', 'btn sm'), button('ac-backgrounds', 'Backgrounds folder', 'btn sm'),
        button('ac-music', 'Music folder', 'btn sm'), button('ac-sfx', 'Effects folder', 'btn sm'),
        button('ac-rescan', 'Rescan', 'btn ghost sm')),
      make('p', { class: 'hint brk-note', text: 'Skins meant for everyone belong in the built-in pack '
        + '(overlay/pixelcatapult-pack/skins, shipped with the app); skins and backgrounds in your own folders stay '
        + 'on this PC. Music and effects must be free of rights claims.' }),
      statusLine('ac-status'));

    const q = (id) => card.querySelector(`#${id}`);
    const state = { loaded: false };
    const status = q('ac-status');
    const tuning = () => {
      const t = { accent: q('ac-accent').value };
      for (const [key, , range] of ARCADE_TUNING) t[key] = numberOr(q(`ac-${key}`).value, range.value);
      return t;
    };
    const push = () => { if (state.loaded) livePush(status, 'pixelcatapult', tuning()); };
    const moved = debounce(push, 200);
    for (const [key] of ARCADE_TUNING) q(`ac-${key}`).addEventListener('input', moved);
    q('ac-accent').addEventListener('change', push);
    for (const which of ['skins', 'backgrounds', 'music', 'sfx']) {
      q(`ac-${which}`).addEventListener('click', () => { invoke('open_pixelcatapult_folder', { which }).catch(() => {}); });
    }
    const showCounts = (answer) => {
      const text = packCounts(answer);
      q('ac-counts').textContent = text;
      return text;
    };
    q('ac-rescan').addEventListener('click', () => invoke('pixelcatapult_scan').then((answer) => {
      toast(`Found ${showCounts(answer)}`);
      setStatus(status, 'manifests updated — overlay will refresh', 'on');
    }, (err) => setStatus(status, errorText(err), 'err')));

    const loader = loadedCard(card, {
      load: () => invoke('get_overlay_config', { name: 'pixelcatapult' }),
      apply: (cfg0) => {
        const c = obj(cfg0);
        q('ac-accent').value = hex(c.accent, '#22d3a0');
        for (const [key, , range, show] of ARCADE_TUNING) {
          if (Number.isFinite(c[key])) setSlider(`ac-${key}`, clamp(c[key], range.min, range.max), show);
        }
        state.loaded = true;
      },
    });
    const start = () => {
      wireRow('ov-sc', 'pixelcatapult', 'Arcade game URL copied');
      wireRow('ov-sc-showcase', 'pixelcatapult', 'Showcase URL copied', { derive: showcaseUrl });
      loader.load();
      invoke('pixelcatapult_scan').then(showCounts, () => {});
    };
    return { card, start };
  }

  // ---- Subathon timer -----------------------------------------------------------------------------------------

  const SUBATHON_RULES = [
    ['secPerSub', 'Seconds per sub', 300],
    ['secPerGift', 'Seconds per gifted sub', 300],
    ['secPer100Bits', 'Seconds per 100 bits', 60],
    ['secPerDollar', 'Seconds per 1 of tips', 60],
    ['maxHours', 'Longest run (hours, 0 = none)', 24],
    ['followSec', 'Seconds per follow', 30],
  ];

  function subathonCard() {
    const card = cardSection({ id: 'card-subathon', tab: 'overlays', title: 'Subathon timer' });
    card.append(
      make('p', { class: 'muted', text: 'A countdown that grows with every sub, gift, cheer and tip. The overlay keeps '
        + 'the clock, even across an OBS refresh.' }),
      overlayUrlRow('ov-sub', 'subathon timer'),
      make('div', { class: 'three-col' },
        field('Title', input('sub-label', { placeholder: 'Subathon', maxlength: 40 })),
        field('Text when time is up', input('sub-ended', { placeholder: 'TIME!', maxlength: 40 })),
        field('Accent', accentInput('sub-accent', '#22d3a0'))),
      make('div', { class: 'num-grid' },
        SUBATHON_RULES.map(([key, label, dflt]) => field(label, numberInput(`sub-${key}`, { min: 0, value: dflt })))),
      make('div', { class: 'checks' }, checkbox('sub-includeFollows', 'Follows add time too')),
      make('div', { class: 'btn-row' }, button('sub-save', 'Save settings', 'btn sm')),
      make('h3', { class: 'subhead', text: 'Control' }),
      make('div', { class: 'btn-row' },
        field('Start with (minutes)', numberInput('sub-start-min', { min: 0, value: 60 })),
        button('sub-start', 'Start', 'btn primary sm'),
        button('sub-pause', 'Pause', 'btn sm'),
        button('sub-resume', 'Resume', 'btn sm')),
      make('div', { class: 'btn-row' },
        field('Add (seconds)', make('input', { id: 'sub-add-sec', type: 'number', inputmode: 'numeric', min: '0',
          step: '30', value: '60', autocomplete: 'off' })),
        button('sub-add', '+ Add', 'btn sm'),
        button('sub-reset', 'Reset', 'btn ghost sm')),
      statusLine('sub-status'));

    const q = (id) => card.querySelector(`#${id}`);
    const status = q('sub-status');
    const rules = () => {
      const r = { label: q('sub-label').value.trim() || 'Subathon', accent: q('sub-accent').value };
      for (const [key, , dflt] of SUBATHON_RULES) r[key] = wholeOr(q(`sub-${key}`), dflt);
      r.endedText = q('sub-ended').value.trim() || 'TIME!';
      r.includeFollows = q('sub-includeFollows').checked;
      return r;
    };
    const ctrl = (action, seconds, message) => invoke('subathon_control', { action, seconds: seconds || 0 }).then(() => {
      setStatus(status, message, 'on');
      toast(message);
    }, (err) => {
      setStatus(status, errorText(err), 'err');
      toast(errorText(err), 'err');
    });
    q('sub-save').addEventListener('click', () => {
      if (!loader.loaded) return;
      save('subathon', rules()).then(() => { setStatus(status, 'saved — live in OBS', 'on'); toast('Subathon settings saved'); },
        (err) => setStatus(status, errorText(err), 'err'));
    });
    q('sub-start').addEventListener('click', async () => {
      if (!loader.loaded) return;
      await save('subathon', rules()).catch(() => {});
      const minutes = wholeOr(q('sub-start-min'), 60);
      await ctrl('start', minutes * 60, `subathon started — ${minutes} min on the clock`);
    });
    q('sub-pause').addEventListener('click', () => ctrl('pause', 0, 'timer paused'));
    q('sub-resume').addEventListener('click', () => ctrl('resume', 0, 'timer resumed'));
    q('sub-add').addEventListener('click', () => {
      const seconds = wholeOr(q('sub-add-sec'), 60);
      ctrl('add', seconds, `+${seconds}s added`);
    });
    q('sub-reset').addEventListener('click', () => ctrl('reset', 0, 'timer reset'));

    const loader = loadedCard(card, {
      load: () => invoke('get_overlay_config', { name: 'subathon' }),
      apply: (cfg0) => {
        const c = obj(cfg0);
        const filled = (v) => v !== null && v !== undefined && v !== '';
        if (filled(c.label)) q('sub-label').value = String(c.label);
        if (filled(c.endedText)) q('sub-ended').value = String(c.endedText);
        q('sub-accent').value = hex(c.accent, '#22d3a0');
        for (const [key] of SUBATHON_RULES) if (filled(c[key])) q(`sub-${key}`).value = String(c[key]);
        if (typeof c.includeFollows === 'boolean') q('sub-includeFollows').checked = c.includeFollows;
      },
      saves: ['sub-save', 'sub-start'],
    });
    const start = () => {
      wireRow('ov-sub', 'subathon', 'Subathon timer URL copied', { demo: true });
      loader.load();
    };
    return { card, start };
  }

  registerCards(sceneCard, loadingCard, arcadeCard, subathonCard);
})();
