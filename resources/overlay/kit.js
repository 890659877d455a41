// What every overlay page shares: one event stream to the hub that comes back after a drop (with a growing pause),
// the page's settings from /imported/overlays/<name>.json kept live by `overlay` frames, text always inserted as
// text, colours and hub paths checked before use, and reduced motion when the system or ?motion=0 asks for it.
// OBS browser sources run an older Chromium, so nothing here needs a recent one.
(() => {
  'use strict';

  const params = new URLSearchParams(location.search);
  const demo = params.get('demo') === '1';
  const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

  // Reduced motion: the system setting, or ?motion=0 for a streamer who wants a calm scene.
  const motionQuery = window.matchMedia ? window.matchMedia('(prefers-reduced-motion: reduce)') : null;
  function applyMotion() {
    const still = (motionQuery && motionQuery.matches) || params.get('motion') === '0';
    document.documentElement.classList.toggle('gc-still', still);
  }
  applyMotion();
  if (motionQuery && motionQuery.addEventListener) motionQuery.addEventListener('change', applyMotion);
  const still = () => document.documentElement.classList.contains('gc-still');

  // An element with its text set as text: viewer names and messages never become markup.
  function el(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }

  function clear(node) {
    while (node.firstChild) node.removeChild(node.firstChild);
    return node;
  }

  const str = (v, fallback = '') => (typeof v === 'string' ? v : (typeof v === 'number' ? String(v) : fallback));
  const trimmed = (v, fallback = '') => {
    const s = str(v).trim();
    return s === '' ? fallback : s;
  };

  function num(v, fallback) {
    if (typeof v === 'string' && v.trim() === '') return fallback;
    const n = Number(v);
    return v !== null && v !== undefined && typeof v !== 'boolean' && Number.isFinite(n) ? n : fallback;
  }

  // Colours come from settings and frames: only hex, rgb()/hsl() and plain names pass (hex also without "#").
  const probe = document.createElement('span');
  function rgbOf(v) {
    if (typeof v !== 'string') return null;
    let c = v.trim();
    if (/^[0-9a-f]{3}([0-9a-f]{3})?$/i.test(c)) c = '#' + c;
    if (!/^#[0-9a-f]{3,8}$/i.test(c) && !/^(rgb|hsl)a?\([0-9\s.,%/+-]+\)$/i.test(c) && !/^[a-z]{3,20}$/i.test(c)) return null;
    probe.style.color = '';
    probe.style.color = c;
    if (!probe.style.color) return null;
    document.documentElement.appendChild(probe);
    const m = /rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)/.exec(getComputedStyle(probe).color);
    probe.remove();
    return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : null;
  }
  function color(v, fallback) {
    const rgb = rgbOf(v);
    return rgb ? `rgb(${rgb.join(', ')})` : fallback;
  }
  // Sets --<name> and --<name>-rgb ("r, g, b", for rgba(var(--accent-rgb), a)) on an element.
  function setColor(node, name, v, fallback) {
    const rgb = rgbOf(v) || rgbOf(fallback) || [34, 211, 160];
    node.style.setProperty(`--${name}`, `rgb(${rgb.join(', ')})`);
    node.style.setProperty(`--${name}-rgb`, rgb.join(', '));
    return rgb;
  }
  // A name colour that stays readable on the dark cards: too dark a colour is lifted towards white.
  function readable(v, fallback) {
    const rgb = rgbOf(v);
    if (!rgb) return fallback;
    const lum = (0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2]) / 255;
    if (lum >= 0.6) return `rgb(${rgb.join(', ')})`;
    const k = (0.6 - lum) / (1 - lum);
    return `rgb(${rgb.map((c) => Math.round(c + (255 - c) * k)).join(', ')})`;
  }

  // A file on the hub: an absolute path of this server, or a path inside the settings folder. Nothing that could
  // leave the server (scheme, "//", "..", back-slashes) is accepted.
  function hubPath(v) {
    if (typeof v !== 'string') return null;
    let p = v.trim();
    if (p === '' || p.includes('\\') || /[\u0000-\u001f]/.test(p)) return null;
    if (!p.startsWith('/')) {
      if (/^[a-z][a-z0-9+.-]*:/i.test(p)) return null;
      p = '/imported/' + p;
    }
    if (p.startsWith('//')) return null;
    const parts = p.split('?')[0].split('/');
    if (parts.some((s) => s === '..' || s === '.')) return null;
    return p;
  }


  // Small platform marks drawn here (24x24), built as SVG nodes, never from markup.
  const kIcons = {
    twitch: [['path', { d: 'M4 3h16v11l-5 5h-4l-3 3v-3H4zM10 7v5h2V7zm5 0v5h2V7z', 'fill-rule': 'evenodd' }]],
    youtube: [['path', { d: 'M3 7.5C3 5.6 4.6 4 6.5 4h11C19.4 4 21 5.6 21 7.5v9c0 1.9-1.6 3.5-3.5 3.5h-11C4.6 20 3 18.4 3 16.5zM10 8.5v7l6-3.5z', 'fill-rule': 'evenodd' }]],
    kick: [['path', { d: 'M5 3h5v6h2V7h2V5h2V3h5v6h-2v2h-2v2h2v2h2v6h-5v-2h-2v-2h-2v-2h-2v6H5z' }]],
    tiktok: [['path', { d: 'M13.5 3h3.2c.3 2.1 1.7 3.6 4 3.9v3.2c-1.5 0-2.9-.4-4-1.2V15a6 6 0 1 1-6-6h.6v3.3h-.6a2.7 2.7 0 1 0 2.8 2.7z' }]],
    x: [['path', { d: 'M4 4h4.6l11.4 16h-4.6zM18.6 4h-2.3l-4.8 5.5 1.2 1.7zM5.4 20h2.3l4.8-5.5-1.2-1.7z' }]],
    instagram: [['rect', { x: 3.5, y: 3.5, width: 17, height: 17, rx: 5, fill: 'none', stroke: 'currentColor', 'stroke-width': 2 }],
      ['circle', { cx: 12, cy: 12, r: 4, fill: 'none', stroke: 'currentColor', 'stroke-width': 2 }],
      ['circle', { cx: 17.2, cy: 6.8, r: 1.2 }]],
    discord: [['path', { d: 'M6.2 5.8C8 5 10 4.6 12 4.6s4 .4 5.8 1.2c1.6 2.5 2.6 5.5 2.7 9.2-1.6 1.5-3.4 2.5-5.2 3l-1.1-2c-.7.2-1.4.3-2.2.3s-1.5-.1-2.2-.3l-1.1 2c-1.8-.5-3.6-1.5-5.2-3 .1-3.7 1.1-6.7 2.7-9.2zM9.2 10.4a1.6 1.7 0 1 0 0 3.4 1.6 1.7 0 0 0 0-3.4zm5.6 0a1.6 1.7 0 1 0 0 3.4 1.6 1.7 0 0 0 0-3.4z', 'fill-rule': 'evenodd' }]],
    website: [['circle', { cx: 12, cy: 12, r: 8.5, fill: 'none', stroke: 'currentColor', 'stroke-width': 2 }],
      ['ellipse', { cx: 12, cy: 12, rx: 3.6, ry: 8.5, fill: 'none', stroke: 'currentColor', 'stroke-width': 1.6 }],
      ['path', { d: 'M3.5 12h17', stroke: 'currentColor', 'stroke-width': 1.6 }]],
    other: [['path', { d: 'M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1', fill: 'none', stroke: 'currentColor', 'stroke-width': 2, 'stroke-linecap': 'round' }]],
  };
  const kPlatformColours = { twitch: '#9146ff', youtube: '#ff2a3d', kick: '#53fc18', tiktok: '#25f4ee', x: '#e7e9ea',
    instagram: '#e1306c', discord: '#5865f2', website: '#38bdf8', other: '#94a3b8' };
  function icon(platform, className) {
    const key = Object.prototype.hasOwnProperty.call(kIcons, platform) ? platform : 'other';
    const ns = 'http://www.w3.org/2000/svg';
    const svg = document.createElementNS(ns, 'svg');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('aria-hidden', 'true');
    svg.setAttribute('fill', 'currentColor');
    svg.setAttribute('class', className || 'gc-icon');
    for (const [tag, attrs] of kIcons[key]) {
      const part = document.createElementNS(ns, tag);
      for (const [k, v] of Object.entries(attrs)) part.setAttribute(k, String(v));
      svg.appendChild(part);
    }
    return svg;
  }
  const platformColour = (p) => kPlatformColours[p] || kPlatformColours.other;

  const grouping = new Intl.NumberFormat('en-US');
  const fmtInt = (n) => grouping.format(Math.round(num(n, 0)));
  function fmtAmount(n) {
    const v = num(n, 0);
    return Number.isInteger(v) ? grouping.format(v) : v.toFixed(2);
  }
  // h:mm:ss, or m:ss below an hour.
  function clock(ms) {
    const total = Math.max(0, Math.floor(num(ms, 0) / 1000));
    const h = Math.floor(total / 3600), m = Math.floor((total % 3600) / 60), s = total % 60;
    const pad = (x) => String(x).padStart(2, '0');
    return h > 0 ? `${h}:${pad(m)}:${pad(s)}` : `${m}:${pad(s)}`;
  }


  // A bar along a card's foot that runs down over `seconds` (hidden for 0: the card then stays until told).
  function runDown(bar, seconds) {
    bar.style.transition = 'none';
    bar.style.transform = 'scaleX(1)';
    bar.style.display = seconds > 0 ? '' : 'none';
    if (!(seconds > 0)) return;
    void bar.offsetWidth;
    bar.style.transition = `transform ${seconds}s linear`;
    bar.style.transform = 'scaleX(0)';
  }

  // Sets a node's text only when it differs: the same text written again is still laid out and drawn again.
  function text(node, value) {
    if (node.textContent === value) return false;
    node.textContent = value;
    return true;
  }

  // Sets a number's text and gives it a short pop when it changed.
  function bump(node, value) {
    if (!text(node, value)) return;
    node.classList.remove('gc-bump');
    void node.offsetWidth;
    node.classList.add('gc-bump');
    stir(node.closest('.gc-card'));
  }

  // The looks that repeat (a live dot's pulse, a bar's sheen, a spinning disc) run a few turns and rest, so a page at
  // rest draws nothing; stir() plays them again after a change. A finished animation drops out of getAnimations(),
  // so each is kept from its start.
  const looks = new Set();
  document.addEventListener('animationstart', (e) => {
    if (!(e.target instanceof Element)) return;
    for (const a of e.target.getAnimations({ subtree: true }))
      if (a.animationName === e.animationName && a.effect && a.effect.getComputedTiming().iterations > 1) looks.add(a);
  }, true);
  // Played once the page has made its change (a page may stir a card and then hide it): a look inside a hidden card
  // stays as it is, since playing it would set it running there; the card's own animations run when it shows.
  function stir(node) {
    if (!node) return;
    queueMicrotask(() => {
      for (const a of looks) {
        const target = a.effect && a.effect.target;
        if (!target || !target.isConnected) { looks.delete(a); continue; }
        if (node.contains(target) && a.playState === 'finished' && !target.closest('.gc-show.gc-off')) a.play();
      }
    });
  }

  // Per-page memory that survives an OBS refresh (each browser source has an origin of its own).
  function store(name) {
    const prefix = `gc.overlay.${name}.`;
    return {
      get(key, fallback) {
        try {
          const raw = localStorage.getItem(prefix + key);
          return raw === null ? fallback : JSON.parse(raw);
        } catch (e) { return fallback; }
      },
      set(key, value) {
        try {
          if (value === undefined) localStorage.removeItem(prefix + key);
          else localStorage.setItem(prefix + key, JSON.stringify(value));
        } catch (e) { /* a full or blocked storage only loses the memory */ }
      },
    };
  }

  // A frame of the page's own to the hub (the dashboard mirrors some page state this way).
  // One post at a time: posts on parallel connections can reach the hub in either order, and a page's later state
  // must never be overtaken by an earlier one.
  let lastPost = Promise.resolve();
  function publish(frame) {
    const body = JSON.stringify(frame);
    lastPost = lastPost.then(() => fetch('/chat', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body })
      .then((r) => r.ok, () => false));
    return lastPost;
  }

  // The page's stored settings; null when the hub could not be reached (the page then keeps what it has and asks
  // again when its stream opens).
  async function loadConfig(name) {
    let res;
    try {
      res = await fetch(`/imported/overlays/${encodeURIComponent(name)}.json`, { cache: 'no-store' });
    } catch (e) {
      return null;
    }
    if (!res.ok) return res.status === 404 ? {} : null;
    try {
      const v = await res.json();
      return isObject(v) ? v : {};
    } catch (e) {
      return {};
    }
  }

  // A font face that failed to load (the hub was away) stays failed: the page's style sheets are read again. The alert
  // overlay uses it too.
  function repairFonts() {
    if (!document.fonts) return;
    let failed = false;
    document.fonts.forEach((face) => { if (face.status === 'error') failed = true; });
    if (!failed) return;
    for (const link of document.querySelectorAll('link[rel="stylesheet"]')) {
      const fresh = link.cloneNode();
      const url = new URL(link.href);
      url.searchParams.set('again', String(Date.now()));
      fresh.href = url.pathname + url.search;
      fresh.onload = () => link.remove();
      link.after(fresh);
    }
  }

  // A hub that is back (glowcast restarted) is found again within about a second.
  const kFirstPauseMs = 250;
  const kMaxPauseMs = 1000;
  // Frames that come many times a second (the audio level four times a second even in silence, raw input with every
  // key and click): a page that does not read them asks the hub to leave them out, so they never wake it.
  const kFrequentKinds = ['loud', 'input'];

  // Starts the page. `name`: the overlay's settings name (null for none). `defaults`: filled in under the stored
  // settings. `onConfig(config, why)`: at load, on every `overlay` frame for this page and after a reconnect (or
  // at the first open when the hub could not be reached at load). `onFrame(frame)`: every other frame.
  // `onOpen(again)`: each time the stream opens. `reads`: the kinds of frame (`t`) the page shows, which are all the
  // hub then sends it besides its settings and the alerts (frames without a kind); without it, every kind but the
  // frequent ones (kFrequentKinds) it does not name in `uses`. `changes`: those it reads for their value alone, which
  // the hub then sends only when the value changed.
  function start({ name = null, defaults = {}, onConfig = () => {}, onFrame = () => {}, onOpen = () => {}, uses = [],
    changes = [], reads = null }) {
    const only = reads ? ['overlay', ...reads] : [];
    const skip = reads ? [] : kFrequentKinds.filter((k) => !uses.includes(k));
    const query = [only.length ? `only=${only.join(',')}` : '', skip.length ? `skip=${skip.join(',')}` : '',
      changes.length ? `changed=${changes.join(',')}` : ''].filter(Boolean).join('&');
    const streamPath = query ? `/events?${query}` : '/events';
    const page = { name, config: { ...defaults }, connected: false, opens: 0, frames: 0, pauses: [] };
    window.__glowcastPage = page;
    let source = null, attempt = 0, timer = 0, stale = false;
    // The id of the last event the hub gave one (its alerts): a stream opened again names it, and the hub sends
    // first the fresh alerts fired while this page was away. Each id is handled once.
    let lastEventId = '';
    const seen = new Set();

    const applyConfig = (stored, why) => {
      page.config = { ...defaults, ...(isObject(stored) ? stored : {}) };
      try { onConfig(page.config, why); } catch (e) { console.error(e); }
      stir(document.body);
    };
    // A hub that cannot be reached leaves the settings as they are.
    const reload = async (why) => {
      if (!name) return;
      const stored = await loadConfig(name);
      stale = stored === null;
      if (!stale) applyConfig(stored, why);
    };

    function handle(frame) {
      if (!isObject(frame)) return;
      page.frames++;
      if (frame.t === 'overlay') {
        if (name && frame.name === name) applyConfig(frame.config, 'live');
        return;
      }
      try { onFrame(frame); } catch (e) { console.error(e); }
    }

    function connect() {
      timer = 0;
      // Open before and no alert seen yet: "-", which names no alert of the hub's run, so it sends every fresh one.
      const last = lastEventId || (page.opens > 0 ? '-' : '');
      const since = last ? `${query ? '&' : '?'}lastEventId=${encodeURIComponent(last)}` : '';
      source = new EventSource(streamPath + since);
      source.onopen = async () => {
        const again = page.opens > 0;
        page.opens++;
        page.connected = true;
        attempt = 0;
        // Settings and fonts may have changed or failed while the hub was away.
        if (again || stale) await reload('reconnect');
        if (again) repairFonts();
        try { onOpen(again); } catch (e) { console.error(e); }
      };
      source.onmessage = (e) => {
        // A frame without an id of its own repeats the stream's last one.
        const own = e.lastEventId && e.lastEventId !== lastEventId;
        if (own) {
          lastEventId = e.lastEventId;
          if (seen.has(lastEventId)) return;
          seen.add(lastEventId);
          if (seen.size > 100) seen.delete(seen.values().next().value);
        }
        let frame;
        try { frame = JSON.parse(e.data); } catch (err) { return; }
        handle(frame);
      };
      source.onerror = () => {
        // Our own pace instead of the browser's: a closed source is opened again after 0.25, 0.5, then every 1 s.
        page.connected = false;
        source.close();
        if (timer) return;
        const pause = Math.min(kMaxPauseMs, kFirstPauseMs * 2 ** Math.min(attempt, 5));
        attempt++;
        page.pauses.push(pause);
        if (page.pauses.length > 20) page.pauses.shift();
        timer = setTimeout(connect, pause);
      };
    }

    (async () => {
      const stored = name ? await loadConfig(name) : {};
      stale = stored === null;
      applyConfig(stored, 'load');
      connect();
    })();
    return { handle, get config() { return page.config; } };
  }

  window.Glow = {
    params, demo, isObject, el, clear, str, trimmed, num, color, rgbOf, setColor, readable, hubPath,
    fmtInt, fmtAmount, clock, text, store, publish, start, still, icon, platformColour, runDown, bump, stir, repairFonts,
  };
})();
