// Turns a silent failure of the page (an uncaught error while it loads, a burst of them later, an unhandled
// rejection) into a banner with Reload and Copy report. A classic script loaded first, in the head, so it listens
// before any module runs; it exposes nothing.
(() => {
  const RING_MAX = 40;
  const BURST_WINDOW_MS = 15000;
  const LINE_MAX = 400;
  const REPORT_LINES = 20;
  const ring = [];
  let errTimes = [];
  let bannerShown = false;
  let total = 0;
  let banner = null;
  let style = null;

  const log = (text) => {
    ring.push((new Date().toISOString() + '  ' + text).slice(0, LINE_MAX));
    if (ring.length > RING_MAX) ring.shift();
  };

  const report = () => [
    'glowcast — error report',
    'captured: ' + new Date().toISOString(),
    'ua: ' + navigator.userAgent,
    '',
    'recent errors:',
    ...(ring.length ? ring.slice(-REPORT_LINES) : ['(none captured)']),
  ].join('\n');

  const CSS = `
.gc-wd{position:fixed;top:8px;left:50%;transform:translateX(-50%);z-index:2147483647;
  max-width:min(560px,calc(100vw - 32px));display:flex;align-items:center;gap:10px;padding:11px 13px;
  border-radius:10px;background:#1b0d12;color:#f5e6ea;border:1px solid #e25b6a;box-shadow:0 8px 28px rgba(0,0,0,.5);
  font:13px/1.35 system-ui,-apple-system,"Segoe UI",sans-serif;box-sizing:border-box}
.gc-wd b{color:#ff8a98}
.gc-wd .gc-wd-msg{flex:1}
.gc-wd button{border:0;border-radius:6px;padding:6px 10px;font-weight:600;font-size:12.5px;white-space:nowrap;
  cursor:pointer;font-family:inherit}
.gc-wd button:hover{filter:brightness(1.12)}
.gc-wd #gc-wd-reload{background:#e25b6a;color:#fff}
.gc-wd #gc-wd-copy{background:#3a2b30;color:#f5e6ea}
.gc-wd #gc-wd-x{background:transparent;color:#c9b3b9;padding:6px 8px}`;

  const button = (id, text) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.id = id;
    b.textContent = text;
    return b;
  };

  const copyReport = async () => {
    const text = report();
    try {
      await navigator.clipboard.writeText(text);
    } catch (_) {
      // An unavailable or refusing clipboard gets the same feedback; the watchdog never raises errors of its own.
    }
  };

  const dismiss = () => {
    if (banner) banner.remove();
    if (style) style.remove();
    banner = style = null;
    bannerShown = false;
    errTimes = [];
  };

  const show = () => {
    const host = document.body || document.documentElement;
    if (!host) return;
    bannerShown = true;
    style = document.createElement('style');
    style.textContent = CSS;
    (document.head || host).appendChild(style);

    banner = document.createElement('div');
    banner.className = 'gc-wd';
    banner.setAttribute('role', 'alert');
    const msg = document.createElement('span');
    msg.className = 'gc-wd-msg';
    const strong = document.createElement('b');
    strong.textContent = 'Something went wrong.';
    const count = document.createElement('span');
    count.id = 'gc-wd-count';
    msg.append(strong, ' glowcast hit an error', count, '. A reload usually fixes it.');

    const reload = button('gc-wd-reload', 'Reload');
    reload.addEventListener('click', () => location.reload());
    const copy = button('gc-wd-copy', 'Copy report');
    copy.title = 'Copy an error report to paste when reporting the problem';
    copy.addEventListener('click', async () => {
      await copyReport();
      copy.textContent = 'Copied — paste in Discord';
      setTimeout(() => { copy.textContent = 'Copy report'; }, 3000);
    });
    const close = button('gc-wd-x', '✕');
    close.setAttribute('aria-label', 'Dismiss');
    close.addEventListener('click', dismiss);

    banner.append(msg, reload, copy, close);
    host.appendChild(banner);
  };

  const trigger = () => {
    total += 1;
    if (bannerShown) {
      const count = banner && banner.querySelector('#gc-wd-count');
      if (count) count.textContent = total > 1 ? ` (${total})` : '';
      return;
    }
    show();
  };

  window.addEventListener('error', (e) => {
    log(`error: ${e.message} @ ${e.filename}:${e.lineno}:${e.colno}`);
    const now = Date.now();
    errTimes.push(now);
    errTimes = errTimes.filter((t) => now - t <= BURST_WINDOW_MS);
    // An error while the page loads (a module that cannot link, a card that throws while it is built) leaves the
    // page broken: one is enough.
    if (errTimes.length >= 2 || document.readyState !== 'complete') trigger();
  });

  window.addEventListener('unhandledrejection', (e) => {
    const r = e.reason;
    const text = r && typeof r.message === 'string' && r.message !== '' ? r.message : String(r);
    log('unhandledrejection: ' + text);
    trigger();
  });
})();
