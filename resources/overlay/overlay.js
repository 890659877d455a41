// The alert overlay: listens on the hub's /events and plays each alert frame with the design that alerts.json holds
// for its event, one alert at a time (the others wait in a queue). Text from viewers is always inserted as text;
// an alert's custom code runs only when the streamer has switched it on, inside a sandboxed frame.
(() => {
  'use strict';

  const params = new URLSearchParams(location.search);
  const visualOnly = params.get('preview') === '1';  // the dashboard's preview: no sound, no read-out
  const voiceEngine = 'http://127.0.0.1:4748';
  const noPanelColour = '#2ca865';
  const defaultDurationMs = 6000;
  const leaveMs = 450;

  const state = { designs: [], currency: null, muted: false, queue: [], current: null, sync: { enabled: false, seconds: 0 } };
  // What the overlay did, newest last: a streamer's console (and the browser tests) can read it.
  const log = [];
  window.__glowcastOverlay = { log, state };
  const stage = document.getElementById('stage');

  function note(entry) {
    log.push({ ...entry, at: Date.now() });
    if (log.length > 200) log.shift();
  }

  async function fetchJson(path) {
    const res = await fetch(path, { cache: 'no-store' });
    if (!res.ok) throw new Error(`${path}: ${res.status}`);
    return res.json();
  }

  // A fresh copy of the designs. An answer without the file (404: none yet) empties the list; a hub that cannot be
  // reached keeps the list as it was, and the next open of the stream asks again.
  async function loadAlerts() {
    let res;
    try {
      res = await fetch('/imported/alerts.json', { cache: 'no-store' });
    } catch (e) {
      note({ kind: 'designs', count: state.designs.length, stale: true });
      return false;
    }
    let doc = null;
    try { doc = res.ok ? await res.json() : null; } catch (e) { doc = null; }
    if (res.ok || res.status === 404) {
      state.designs = doc && Array.isArray(doc.alerts) ? doc.alerts : [];
      state.currency = doc && doc.currency && typeof doc.currency === 'object' ? doc.currency : null;
    }
    note({ kind: 'designs', count: state.designs.length });
    preloadFonts();
    return res.ok || res.status === 404;
  }

  // The designs' fonts are fetched while the hub answers, not when an alert first needs them.
  function preloadFonts() {
    if (!document.fonts || !document.fonts.load) return;
    const families = new Set();
    for (const d of state.designs)
      if (isObject(d) && isObject(d.style) && typeof d.style.font === 'string' && d.style.font) families.add(d.style.font);
    for (const f of families) document.fonts.load(`700 42px ${fontStack(f)}`).catch(() => {});
  }

  async function loadSync() {
    try {
      const s = await fetchJson('/imported/sync.json');
      state.sync = { enabled: s && s.enabled === true, seconds: Number(s && s.seconds) || 0 };
    } catch (e) {
      state.sync = { enabled: false, seconds: 0 };
    }
  }

  // A file of the settings folder as a URL; anything that could leave it is refused.
  function importedUrl(path) {
    if (typeof path !== 'string' || path === '' || path.startsWith('/') || path.includes('..') ||
        path.includes('\\') || path.includes(':')) return null;
    return '/imported/' + path.split('/').map(encodeURIComponent).join('/');
  }

  const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

  function amountOf(vars) {
    for (const key of ['amount', 'bits', 'viewers', 'count', 'months']) {
      const n = Number(vars[key]);
      if (vars[key] !== undefined && vars[key] !== null && vars[key] !== '' && Number.isFinite(n)) return n;
    }
    return null;
  }

  // Twitch sends sub tiers as "1000", "2000", "3000"; "Prime" counts as tier 1.
  function tierOf(vars) {
    const t = vars.tier;
    if (t === undefined || t === null) return null;
    if (String(t).toLowerCase() === 'prime') return 1;
    const n = Number(t);
    if (!Number.isFinite(n)) return null;
    return n >= 1000 ? Math.round(n / 1000) : n;
  }

  // The design for a frame: the first enabled one of its event, with the tier and variation that fit its amount.
  function designFor(event, vars) {
    const base = state.designs.find((d) => isObject(d) && d.event === event && d.enabled !== false);
    if (!base) return null;
    let design = { ...base };
    const amount = amountOf(vars);
    if (amount !== null && Array.isArray(base.tiers)) {
      const tier = base.tiers
        .filter((t) => isObject(t) && Number(t.min_amount) <= amount)
        .sort((a, b) => Number(b.min_amount) - Number(a.min_amount))[0];
      if (tier && isObject(tier.alert_override)) design = { ...design, ...tier.alert_override };
    }
    if (Array.isArray(base.variations)) {
      const subTier = tierOf(vars);
      const byTier = base.variations.filter((v) => isObject(v) && 'tier' in v && (v.tier === subTier && subTier !== null));
      const anyTier = base.variations.filter((v) => isObject(v) && 'tier' in v && v.tier === null);
      const byAmount = amount === null ? [] : base.variations
        .filter((v) => isObject(v) && typeof v.min === 'number' && v.min <= amount)
        .sort((a, b) => b.min - a.min);
      const chosen = byAmount[0] || byTier[0] || anyTier[0];
      if (chosen) {
        if (typeof chosen.message === 'string' && chosen.message !== '') design.message = chosen.message;
        if (isObject(chosen.media)) design.media = chosen.media;
        if (isObject(chosen.sound)) design.sound = chosen.sound;
      }
    }
    return design;
  }

  // A tip's amount in the file's currency: two decimals, and the currency's symbol where the message does not
  // write one itself ("{name} tipped ${amount}!" reads "$10.00", never "$$10.00").
  function displayVars(event, vars) {
    const c = state.currency;
    if (event !== 'tip' || typeof vars.amount !== 'number') return { vars, symbol: '' };
    return { vars: { ...vars, amount: vars.amount.toFixed(2) }, symbol: c && typeof c.symbol === 'string' ? c.symbol : '' };
  }

  // The variables with the symbol in front of the amount, for code that fills them in itself.
  function withSymbol(shown) {
    return shown.symbol ? { ...shown.vars, amount: shown.symbol + shown.vars.amount } : shown.vars;
  }

  // The text beside the amount already names a currency: a symbol right before it, or right after it ("10.00 €").
  const writesSymbol = (before, after, symbol) => /\p{Sc}\s*$/u.test(before) || /^\s*\p{Sc}/u.test(after) ||
    (symbol.trim() !== '' && (before.trimEnd().endsWith(symbol.trim()) || after.trimStart().startsWith(symbol.trim())));

  // The message as parts: plain text and filled placeholders. Unknown placeholders stay as written.
  function messageParts(message, shown) {
    const { vars, symbol } = shown;
    const parts = [];
    const re = /\{(\w+)\}/g;
    let last = 0, m;
    while ((m = re.exec(message)) !== null) {
      const before = message.slice(last, m.index);
      if (m.index > last) parts.push({ text: before });
      const v = vars[m[1]];
      if (v === undefined || v === null || typeof v === 'object') parts.push({ text: m[0] });
      else if (m[1] === 'amount' && symbol && !writesSymbol(before, message.slice(re.lastIndex), symbol))
        parts.push({ text: symbol + String(v), filled: true });
      else parts.push({ text: String(v), filled: true });
      last = re.lastIndex;
    }
    if (last < message.length) parts.push({ text: message.slice(last) });
    return parts;
  }

  // A design's font as a quoted family (any name, quotes and back-slashes escaped), then the page's own fallback.
  function fontStack(font) {
    return `"${font.replace(/["\\]/g, '\\$&')}", sans-serif`;
  }

  function appendText(el, text, wave) {
    if (!wave) { el.appendChild(document.createTextNode(text)); return; }
    for (const ch of text) {
      const span = document.createElement('span');
      span.className = 'gc-char';
      span.textContent = ch;
      el.appendChild(span);
    }
  }

  function textBlock(design, shown) {
    const style = isObject(design.style) ? design.style : {};
    const layout = isObject(design.layout) ? design.layout : {};
    const panel = document.createElement('div');
    panel.className = 'gc-panel';
    const bg = typeof style.container_bg === 'string' ? style.container_bg : '';
    if (bg && bg.toLowerCase() !== noPanelColour) panel.style.background = bg;
    const p = document.createElement('p');
    p.className = 'gc-alert-text';
    if (typeof style.font === 'string' && style.font) p.style.fontFamily = fontStack(style.font);
    p.style.fontSize = `${Number(style.size) > 0 ? Number(style.size) : 42}px`;
    if (typeof style.color === 'string' && style.color) p.style.color = style.color;
    const wave = layout.animation === 'wave-text';
    for (const part of messageParts(typeof design.message === 'string' ? design.message : '', shown)) {
      if (!part.filled) { appendText(p, part.text, wave); continue; }
      const span = document.createElement('span');
      span.className = 'gc-var';
      if (typeof style.color_secondary === 'string' && style.color_secondary) span.style.color = style.color_secondary;
      appendText(span, part.text, wave);
      p.appendChild(span);
    }
    const dy = Number(layout.text_position) || 0, dx = Number(layout.horizontal_text_position) || 0;
    if (dx || dy) panel.style.transform = `translate(${dx}px, ${dy}px)`;
    panel.appendChild(p);
    return { panel, text: p.textContent };
  }

  // The streamer's own markup, style and script, in a frame that cannot reach this page. The alert's variables are
  // handed over as data and filled into text nodes, never into markup.
  function customBlock(custom, vars) {
    const frame = document.createElement('iframe');
    frame.className = 'gc-custom';
    frame.setAttribute('sandbox', 'allow-scripts');
    const data = JSON.stringify(vars).replace(/</g, '\\u003c');
    const fill = `<script>window.GC_VARS=${data};(function(){var w=document.createTreeWalker(document.body,4);` +
      `var n;while((n=w.nextNode())){n.nodeValue=n.nodeValue.replace(/\\{(\\w+)\\}/g,function(m,k){` +
      `var v=window.GC_VARS[k];return v===undefined||v===null||typeof v==='object'?m:String(v);});}})();<\/script>`;
    const css = String(custom.css || '').replace(/<\/style/gi, '<\\/style');
    frame.srcdoc = `<!doctype html><html><head><style>html,body{margin:0;background:transparent}${css}</style></head>` +
      `<body>${String(custom.html || '')}${fill}<script>${String(custom.js || '').replace(/<\/script/gi, '<\\/script')}<\/script></body></html>`;
    return frame;
  }

  // A video's own volume, else the alert's (its sound's volume as the editor sets it), else full.
  function videoVolume(media, sound) {
    for (const v of [media.volume, isObject(sound) ? sound.volume : undefined]) {
      if (v !== undefined && v !== null && v !== '' && Number.isFinite(Number(v))) return Math.max(0, Math.min(Number(v), 100));
    }
    return 100;
  }

  function mediaBlock(media, sound) {
    if (!isObject(media)) return null;
    const url = importedUrl(media.path);
    if (!url) return null;
    if (media.kind === 'video') {
      const v = document.createElement('video');
      v.className = 'gc-media';
      v.src = url;
      v.autoplay = true;
      v.playsInline = true;
      const volume = videoVolume(media, sound);
      v.muted = visualOnly || volume === 0;
      v.volume = volume / 100;
      return v;
    }
    const img = document.createElement('img');
    img.className = 'gc-media';
    img.alt = '';
    img.src = url;
    return img;
  }

  let speech = Promise.resolve();

  // Speaks through the local voice engine, else the browser's own voices; one read-out at a time.
  function speak(text, voice, volume) {
    if (visualOnly || !text) return;
    const level = Math.max(0, Math.min(Number.isFinite(Number(volume)) ? Number(volume) : 100, 100)) / 100;
    speech = speech.then(async () => {
      try {
        const q = new URLSearchParams({ text });
        if (voice) q.set('voice_id', voice);
        const res = await fetch(`${voiceEngine}/speak?${q}`, { signal: AbortSignal.timeout(8000) });
        if (!res.ok) throw new Error(String(res.status));
        const audio = new Audio(URL.createObjectURL(await res.blob()));
        audio.volume = level;
        await new Promise((done) => { audio.onended = done; audio.onerror = done; audio.play().catch(done); });
      } catch (e) {
        if (!('speechSynthesis' in window)) return;
        await new Promise((done) => {
          const u = new SpeechSynthesisUtterance(text);
          u.volume = level;
          u.onend = done;
          u.onerror = done;
          speechSynthesis.speak(u);
          setTimeout(done, 30000);
        });
      }
    });
  }

  function enqueue(item) {
    state.queue.push(item);
    note({ kind: 'queued', event: item.event, waiting: state.queue.length });
    if (!state.current) playNext();
  }

  function playNext() {
    const item = state.queue.shift();
    if (!item) { state.current = null; return; }
    play(item);
  }

  function stopCurrent() {
    const cur = state.current;
    if (!cur) return;
    clearTimeout(cur.timer);
    finish(cur, 0);
  }

  function finish(cur, delay) {
    if (cur.finished) return;
    cur.finished = true;
    cur.root.classList.add('before');
    setTimeout(() => {
      if (cur.audio) { cur.audio.pause(); cur.audio.src = ''; }
      cur.root.remove();
      note({ kind: 'end', event: cur.event });
      if (state.current === cur) { state.current = null; playNext(); }
    }, delay);
  }

  function play(item) {
    const { design, vars, event } = item;
    const layout = isObject(design.layout) ? design.layout : {};
    const root = document.createElement('div');
    const transition = ['fade', 'slide', 'none'].includes(layout.transition) ? layout.transition : 'fade';
    const disposition = layout.disposition === 'external-view' ? 'external-view' : 'center-view';
    root.className = `gc-alert ${transition} ${disposition} before`;
    if (typeof layout.animation === 'string' && /^[a-z-]+$/.test(layout.animation)) root.classList.add(`anim-${layout.animation}`);
    root.dataset.event = event;

    const media = mediaBlock(design.media, design.sound);
    if (media) root.appendChild(media);
    const shown = displayVars(event, vars);
    let text = '';
    if (isObject(design.custom) && design.custom.enabled === true) {
      root.appendChild(customBlock(design.custom, withSymbol(shown)));
    } else {
      const block = textBlock(design, shown);
      text = block.text;
      const delay = Number(layout.text_delay);
      if (delay > 0) {
        block.panel.style.visibility = 'hidden';
        setTimeout(() => { block.panel.style.visibility = ''; }, delay);
      }
      root.appendChild(block.panel);
    }

    const cur = { root, event, text, audio: null, timer: 0, finished: false };
    state.current = cur;
    stage.appendChild(root);
    // Its entry starts from the 'before' state at once: the style is read in that state, then left.
    void root.getBoundingClientRect();
    root.classList.remove('before');

    if (!visualOnly && isObject(design.sound)) {
      const url = importedUrl(design.sound.path);
      if (url) {
        cur.audio = new Audio(url);
        const v = Number(design.sound.volume);
        cur.audio.volume = Number.isFinite(v) ? Math.max(0, Math.min(v, 100)) / 100 : 1;
        cur.audio.play().catch(() => {});
      }
    }
    if (isObject(design.tts) && design.tts.enabled === true) {
      const spoken = messageParts(typeof design.message === 'string' ? design.message : '', shown).map((p) => p.text).join('');
      speak(spoken, design.tts.voice, design.tts.volume);
    }
    note({ kind: 'start', event, text });

    const duration = Number(layout.duration_ms) > 0 ? Number(layout.duration_ms) : defaultDurationMs;
    cur.timer = setTimeout(() => finish(cur, transition === 'none' ? 0 : leaveMs), duration);
  }

  // While a fresh copy of the designs or of the sync setting is on its way, alerts wait for it, in the order they came.
  let designsReady = Promise.resolve();
  let syncReady = Promise.resolve();
  function reloadSync() { syncReady = loadSync(); }
  let alertChain = Promise.resolve();

  function reloadDesigns() {
    const load = loadAlerts();
    designsReady = designsReady.then(() => load);
  }

  function onAlert(frame) {
    alertChain = alertChain.then(() => Promise.all([designsReady, syncReady])).then(() => takeAlert(frame));
  }

  function takeAlert(frame) {
    const vars = isObject(frame.vars) ? frame.vars : {};
    if (state.muted) { note({ kind: 'dropped', event: frame.event, why: 'muted' }); return; }
    const design = designFor(frame.event, vars);
    if (!design) { note({ kind: 'dropped', event: frame.event, why: 'no design' }); return; }
    const item = { design, vars, event: frame.event };
    // Tests and replays play at once; live alerts wait out the stream's broadcast delay. The setting is read at load,
    // at each reconnect and when the dashboard changes it (a reload control), not for every alert.
    if (vars.__test || vars.__replay) { enqueue(item); return; }
    const hold = state.sync.enabled ? state.sync.seconds * 1000 : 0;
    if (hold > 0) setTimeout(() => { if (!state.muted) enqueue(item); }, hold);
    else enqueue(item);
  }

  function onFrame(frame) {
    if (!isObject(frame)) return;
    if (frame.t === undefined) {
      if (typeof frame.event === 'string') onAlert(frame);
      return;
    }
    switch (frame.t) {
      case 'alertPreview':
        if (isObject(frame.alert))
          enqueue({ design: frame.alert, vars: isObject(frame.vars) ? frame.vars : {}, event: String(frame.alert.event || 'preview') });
        break;
      case 'control':
        if (typeof frame.mute === 'boolean') {
          state.muted = frame.mute;
          note({ kind: frame.mute ? 'muted' : 'unmuted' });
          if (frame.mute) { state.queue.length = 0; stopCurrent(); }
        }
        if (frame.reload === 'alerts') reloadDesigns();
        // A profile switch or an import replaces sync.json with the designs.
        if (frame.reload === 'alerts' || frame.reload === 'sync') reloadSync();
        break;
      case 'say':
        if (!state.muted && typeof frame.text === 'string') speak(frame.text, typeof frame.voice_id === 'string' ? frame.voice_id : '', 100);
        break;
      default:
        break;
    }
  }

  // The stream to the hub. Each open after the first (the hub restarted, or the designs could not be read at load)
  // reads the designs, the sync setting and failed fonts again: the hub may have been down or changed meanwhile.
  // A hub that is back (glowcast restarted) is found again within about a second, and the stream names the last
  // alert this page got: the hub sends first the fresh alerts fired while it was away. Each id plays once.
  const kFirstPauseMs = 250;
  const kMaxPauseMs = 1000;
  let opens = 0, attempt = 0, timer = 0, lastEventId = '';
  const played = new Set();

  function connect(loaded) {
    timer = 0;
    // Only what plays an alert: the alerts themselves (frames without a kind reach every stream), previews, the
    // mute and reload controls and read-outs. Chat, the audio level and raw input never wake this page.
    // Open before and no alert seen yet: "-", which names no alert of the hub's run, so it sends every fresh one.
    const last = lastEventId || (opens > 0 ? '-' : '');
    const since = last ? `&lastEventId=${encodeURIComponent(last)}` : '';
    const source = new EventSource(`/events?only=alertPreview,control,say${since}`);
    source.onopen = () => {
      opens++;
      attempt = 0;
      note({ kind: 'connected', opens });
      if (opens > 1 || !loaded) {
        reloadDesigns();
        reloadSync();
        Glow.repairFonts();
      }
    };
    source.onmessage = (e) => {
      // A frame without an id of its own repeats the stream's last one.
      if (e.lastEventId && e.lastEventId !== lastEventId) {
        lastEventId = e.lastEventId;
        if (played.has(lastEventId)) return;
        played.add(lastEventId);
        if (played.size > 100) played.delete(played.values().next().value);
      }
      let frame;
      try { frame = JSON.parse(e.data); } catch (err) { return; }
      onFrame(frame);
    };
    // Our own pace instead of the browser's (which gives up on an answer that is not a stream): the stream is
    // opened again after 0.25, 0.5, then every 1 s.
    source.onerror = () => {
      source.close();
      if (timer) return;
      const pause = Math.min(kMaxPauseMs, kFirstPauseMs * 2 ** Math.min(attempt, 5));
      attempt++;
      timer = setTimeout(() => connect(false), pause);
    };
  }

  Promise.all([loadAlerts(), loadSync()]).then(([ok]) => connect(ok));
})();
