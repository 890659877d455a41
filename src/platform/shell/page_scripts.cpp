/*
 * Builds the JavaScript that connects a dashboard page to the program. A setup script, one for the
 * native web view and one for a browser tab, puts a transport in window.__GC_IPC__ with the same
 * four members; the API script takes that object, deletes the global and builds the frozen
 * window.__GLOWCAST__ on top of it. The setup script therefore has to run first, in the same
 * document. Events travel the other way, through the hook that event_dispatch_script calls or
 * through the browser's event stream, and both end in the one sink the API script registers with
 * onEvent.
 */
#include "platform/shell/page_scripts.hpp"

#include "base/json.hpp"

namespace gc::platform::shell {

// The transport is held in a closure and its global is deleted before the early return, so a
// second run leaves the first bridge and its handlers in place. listen stores the handler before
// it calls the program, because an event may arrive ahead of the call's answer; if the call fails,
// the entry is taken out again. The function listen returns drops the handler first, so events
// already on their way are ignored while the unlisten call is still travelling.
std::string_view page_api_script() {
  static constexpr std::string_view kScript = R"JS((() => {
  const ipc = window.__GC_IPC__;
  try { delete window.__GC_IPC__; } catch (_) {}
  if (!ipc || window.__GLOWCAST__) return;
  const handlers = new Map();
  let nextId = 1;
  const call = (cmd, args) => ipc.call(String(cmd), args === undefined ? {} : args);
  // A refusal the program gave a kind arrives as {err, kind}. invoke rejects with the text alone; invokeWithKind
  // rejects with {message, kind}, which reads as its text wherever a page shows it (other refusals stay the text).
  const kinded = (r) => r !== null && typeof r === 'object' && typeof r.err === 'string' && typeof r.kind === 'string';
  const invoke = (cmd, args) => call(cmd, args).catch((r) => { throw kinded(r) ? r.err : r; });
  const invokeWithKind = (cmd, args) => call(cmd, args).catch((r) => {
    throw kinded(r) ? Object.freeze({ message: r.err, kind: r.kind, toString: () => r.err }) : r;
  });
  const convertFileSrc = (path) => ipc.fileAddress(String(path));
  async function listen(event, handler) {
    const id = nextId++;
    handlers.set(id, { event: String(event), handler });
    try {
      await invoke('plugin:event|listen', { event: String(event), target: { kind: 'Any' }, handler: id });
    } catch (err) {
      handlers.delete(id);
      throw err;
    }
    return () => {
      handlers.delete(id);
      return invoke('plugin:event|unlisten', { event: String(event), eventId: id });
    };
  }
  ipc.onEvent((event, ids, payload) => {
    for (const id of ids) {
      const h = handlers.get(id);
      if (!h || h.event !== event) continue;
      try { h.handler({ event, id, payload }); } catch (err) { setTimeout(() => { throw err; }); }
    }
  });
  const currentWindow = Object.freeze({
    label: ipc.windowLabel,
    close: () => invoke('plugin:window|close', { label: ipc.windowLabel }),
  });
  const bridge = Object.freeze({
    core: Object.freeze({ invoke, invokeWithKind, convertFileSrc }),
    event: Object.freeze({ listen }),
    window: Object.freeze({ getCurrentWindow: () => currentWindow }),
  });
  Object.defineProperty(window, '__GLOWCAST__', { value: bridge, enumerable: false, writable: false, configurable: false });
})();
)JS";
  // An event carries the ids it is meant for: with ids [1, 2] and only handler 1 known here,
  // handler 1 runs and 2 is skipped. The event name has to match as well as the id. A handler's
  // exception is thrown again from a timer, so the remaining handlers still run and the error
  // still reaches the page's global error reporting. The returned view refers to static storage
  // and stays valid.
  return kScript;
}

// The native transport. Each call posts one JSON text {s, cmd, args}, with the secret in s, and
// the promise from postMessage brings back a JSON text holding either ok or err. The test is
// whether err is present, so an empty error text still rejects. {"err":"busy"} rejects with the
// text "busy"; with a kind beside it the rejection is the object {err, kind}, the shape that the
// API script's kinded() recognises.
std::string native_setup_script(std::string_view window_label, std::string_view secret) {
  // Both values are written as JSON strings, which are valid JavaScript literals, so a quote or
  // backslash in them cannot end the literal early. The function opened here is closed at the end
  // of the raw text below.
  std::string s = "(() => {\n  const label = " + json::write_json_compact(json::Value(std::string(window_label))) +
                  ";\n  const secret = " + json::write_json_compact(json::Value(std::string(secret))) + ";\n";
  // Without the web view's "gc" message handler the script stops before it sets a transport, and
  // the API script then creates no bridge. __GC_EVENT__ is neither writable nor configurable, so
  // running this twice in one document throws at the definition. Events that arrive before onEvent
  // has set the sink are dropped, not queued.
  s += R"JS(  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.gc;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  let sink = null;
  Object.defineProperty(window, '__GC_EVENT__', {
    value: (event, ids, payload) => { if (sink) sink(event, ids, payload); },
    enumerable: false, writable: false, configurable: false,
  });
  window.__GC_IPC__ = {
    windowLabel: label,
    call(cmd, args) {
      return post(JSON.stringify({ s: secret, cmd, args })).then((text) => {
        const r = JSON.parse(text);
        if ('err' in r) throw 'kind' in r ? { err: r.err, kind: r.kind } : r.err;
        return r.ok;
      });
    },
    fileAddress: (path) => 'asset://localhost/' + encodeURIComponent(path),
    onEvent(fn) { sink = fn; },
  };
})();
)JS";
  return s;
}

// The browser transport: calls go out as POST requests and answers come back on one EventSource.
// Requests go under the first path segment, so "/abc/index.html" gives the base "/abc/". The page
// id, 16 random bytes as 32 hex digits, is new on each load and is sent with the stream and with
// each call, which ties the two together. A call waits for the first ready event and is put in the
// calls map before its fetch starts, since its answer can overtake the fetch's own response.
std::string browser_setup_script(std::string_view locator_url, std::string_view folder) {
  // The folder is compared with the one the locator's reply names, so a page never follows a
  // program that serves other data. An empty locator turns this search off; the stream's own
  // reconnecting still works.
  std::string s = "(() => {\n  const locator = " + json::write_json_compact(json::Value(std::string(locator_url))) +
                  ";\n  const folder = " + json::write_json_compact(json::Value(std::string(folder))) + ";\n";
  // Status 202 means the answer will follow on the stream; any other status rejects the call.
  // Whoever removes the id from the map settles the call, so a late fetch failure after an answer
  // does nothing. A stream error rejects all waiting calls at once. The asking flag keeps a single
  // search loop going, repeated after 2 seconds until the stream is open or a new address was
  // shown. Silence is checked once a second against 3500 ms, so a freeze is normally reported
  // after about 3.5 to 4.5 seconds, and gc-link fires only when the state changes.
  s += R"JS(  const path = location.pathname;
  const base = path.slice(0, path.indexOf('/', 1) + 1);
  const label = new URLSearchParams(location.search).get('window') || 'main';
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  const page = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  let sink = null;
  const stream = new EventSource(base + '__bridge/events?page=' + page + '&window=' + encodeURIComponent(label));
  const ready = new Promise((resolve) => stream.addEventListener('ready', resolve, { once: true }));
  // Calls waiting for their answer. Answers travel on this stream, so a call never holds one of the few
  // connections a browser opens to one server while it waits (a picker's upload needs one).
  const calls = new Map();
  let lastCall = 0;
  const dropCalls = (why) => {
    const waiting = [...calls.values()];
    calls.clear();
    for (const c of waiting) c.reject(why);
  };
  stream.addEventListener('answer', (e) => {
    const m = JSON.parse(e.data);
    const c = calls.get(m.id);
    if (!c) return;
    calls.delete(m.id);
    if ('err' in m) c.reject('kind' in m ? { err: m.err, kind: m.kind } : m.err);
    else c.resolve(m.ok);
  });
  // A stream opens once per load. Opened again, the page starts again: a page of an earlier run had that run's
  // listeners, and one whose stream was cut in this run (it fell too far behind, or the connection broke) lost its
  // listeners with that stream, and the events sent meanwhile; loading again registers them anew and reads the
  // current state, so nothing is left missing without a sign.
  let opened = false;
  stream.addEventListener('ready', () => {
    if (opened) location.reload();
    opened = true;
  });
  // The stream reconnects by itself, but an answer sent while it was down is gone. While it is down, the hub is
  // asked now and then where the dashboard runs: a new start that had to take another port is named here, and a
  // stream the browser gave up on (another server answered at this address meanwhile) is opened again by a reload.
  let asking = false;
  const ask = () => {
    if (stream.readyState === EventSource.OPEN) { asking = false; return; }
    fetch(locator, { cache: 'no-store' }).then((r) => (r.ok ? r.json() : null)).then((m) => {
      if (!m || typeof m.origin !== 'string' || !/^http:\/\/[^/]+$/.test(m.origin)) return true;
      // The glowcast of another data folder: not this page's. It keeps looking for its own.
      if (m.folder !== folder) return true;
      if (m.origin === location.origin) {
        if (stream.readyState === EventSource.CLOSED) location.reload();
        return true;
      }
      stream.close();
      const address = m.origin + location.pathname + location.search;
      notice('glowcast moved to a new address', 'The dashboard now runs at ', address,
        '. glowcast opened it in a new tab; you can close this one.');
      return false;
    }, () => true).then((again) => { if (again) setTimeout(ask, 2000); else asking = false; });
  };
  stream.addEventListener('error', () => {
    dropCalls('the connection to glowcast was lost');
    if (locator && !asking) {
      asking = true;
      ask();
    }
  });
  stream.addEventListener('event', (e) => {
    const m = JSON.parse(e.data);
    if (sink) sink(m.event, m.handlers, m.payload);
  });
  // The stream carries an "alive" event each quiet second: silence for a few seconds, or a lost stream, means
  // glowcast stopped or froze. The page hears of each change as the window event "gc-link" ({answering}).
  let heard = Date.now();
  let answering = true;
  const tell = (now) => {
    if (now === answering) return;
    answering = now;
    window.dispatchEvent(new CustomEvent('gc-link', { detail: { answering: now } }));
  };
  const hear = () => { heard = Date.now(); tell(true); };
  for (const name of ['ready', 'alive', 'answer', 'event']) stream.addEventListener(name, hear);
  stream.addEventListener('error', () => tell(false));
  setInterval(() => { if (Date.now() - heard > 3500) tell(false); }, 1000);
  stream.addEventListener('open-window', (e) => {
    const m = JSON.parse(e.data);
    window.open(base + m.url + (m.url.includes('?') ? '&' : '?') + 'window=' + encodeURIComponent(m.label), m.label);
  });
  stream.addEventListener('focus-window', () => window.focus());

  // A notice over the whole page; `address`, when given, is shown as a link between the two texts.
  function notice(title, text, address, after) {
    const box = document.createElement('div');
    box.id = 'gc-restarted';
    box.setAttribute('role', 'alert');
    box.style.cssText = 'position:fixed;inset:0;z-index:2147483647;display:flex;flex-direction:column;' +
      'align-items:center;justify-content:center;gap:10px;background:#0a0a1a;color:#fbefff;' +
      'font:15px/1.5 system-ui,sans-serif;text-align:center;padding:24px';
    const head = document.createElement('b');
    head.style.fontSize = '20px';
    head.textContent = title;
    const line = document.createElement('span');
    line.style.color = '#9d8bbf';
    line.append(text);
    if (address) {
      const link = document.createElement('a');
      link.href = address;
      link.textContent = address;
      link.style.cssText = 'color:#fbefff;word-break:break-all';
      line.append(link, after || '');
    }
    box.append(head, line);
    document.body.appendChild(box);
  }

  // The program starts again (an update) and opens the dashboard in a new tab.
  stream.addEventListener('restarting', () => {
    stream.close();
    dropCalls('glowcast restarted');
    notice('glowcast restarted', 'The dashboard opens again in a new tab. You can close this one.');
  });

  // The file picker of this window: the program asks, the streamer picks here, the file goes to the program.
  const pickers = new Map();
  const css = {
    box: 'border:1px solid #463473;border-radius:14px;padding:20px;background:#1a1338;color:#fbefff;' +
      'font:14px/1.45 system-ui,sans-serif;width:min(440px,calc(100vw - 32px));box-shadow:0 14px 50px rgba(0,0,0,.5)',
    button: 'padding:8px 14px;border:1px solid #34265e;border-radius:10px;background:#241a4e;color:#fbefff;' +
      'font:600 13px system-ui,sans-serif;cursor:pointer',
    primary: 'padding:8px 14px;border:0;border-radius:10px;background:#7c3aed;color:#fff;' +
      'font:600 13px system-ui,sans-serif;cursor:pointer',
  };
  const answer = (id, body) => fetch(base + '__bridge/dialog', {
    method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ dialog: id, ...body }),
  });
  const el = (tag, props = {}, ...kids) => {
    const e = document.createElement(tag);
    Object.assign(e, props);
    e.append(...kids);
    return e;
  };
  stream.addEventListener('file-dialog', (e) => {
    const m = JSON.parse(e.data);
    if (!document.getElementById('gc-file-dialog-style')) {
      const style = el('style', { id: 'gc-file-dialog-style', textContent: '.gc-file-dialog::backdrop{background:' +
        'rgba(5,4,14,.6);backdrop-filter:blur(4px)}.gc-file-dialog button:disabled{opacity:.5;cursor:not-allowed}' });
      document.head.appendChild(style);
    }
    const dialog = el('dialog', { className: 'gc-file-dialog' });
    dialog.style.cssText = css.box;
    dialog.dataset.dialog = m.id;
    const title = el('h2', { textContent: m.title || (m.save ? 'Save a file' : 'Pick a file') });
    title.style.cssText = 'margin:0 0 12px;font-size:17px;color:#fff';
    title.id = 'gc-file-title-' + m.id;
    dialog.setAttribute('aria-labelledby', title.id);
    const status = el('p', { className: 'gc-file-status' });
    status.setAttribute('role', 'status');
    status.style.cssText = 'margin:10px 0 0;min-height:1.4em;color:#ffc2cb;font-size:13px';
    const cancel = el('button', { type: 'button', textContent: 'Cancel' });
    cancel.style.cssText = css.button;
    const ok = el('button', { type: 'submit', textContent: m.save ? 'Save' : 'Upload', disabled: !m.save });
    ok.style.cssText = css.primary;
    const row = el('div', {}, cancel, ok);
    row.style.cssText = 'display:flex;justify-content:flex-end;gap:8px;margin-top:16px';
    const form = el('form', { method: 'dialog' });
    let field;
    if (m.save) {
      field = el('input', { type: 'text', value: m.proposedName, name: 'name', spellcheck: false });
      field.setAttribute('aria-label', 'File name');
    } else {
      const exts = (m.filter && m.filter.extensions) || [];
      field = el('input', { type: 'file', name: 'file' });
      if (exts.length && !exts.includes('*')) field.accept = exts.map((x) => '.' + x).join(',');
      field.setAttribute('aria-label', (m.filter && m.filter.name) || 'File');
      field.addEventListener('change', () => { ok.disabled = !field.files.length; status.textContent = ''; });
    }
    field.style.cssText = 'width:100%;box-sizing:border-box;padding:8px 10px;border:1px solid #34265e;' +
      'border-radius:10px;background:#0a0a1a;color:#fbefff;font:13px ui-monospace,monospace';
    const hint = el('p', { textContent: m.save ? 'The file is saved by glowcast, then offered as a download.'
      : ((m.filter && m.filter.name) ? m.filter.name + ': ' + ((m.filter.extensions || []).join(', ')) : '') });
    hint.style.cssText = 'margin:0 0 8px;color:#9d8bbf;font-size:12.5px';
    form.append(title, hint, field, status, row);
    dialog.append(form);
    let settled = false;
    const close = () => { settled = true; pickers.delete(m.id); if (dialog.open) dialog.close(); dialog.remove(); };
    cancel.addEventListener('click', () => { answer(m.id, { cancel: true }); close(); });
    dialog.addEventListener('cancel', () => { if (!settled) answer(m.id, { cancel: true }); settled = true; });
    dialog.addEventListener('close', () => { if (!settled) answer(m.id, { cancel: true }); close(); });
    form.addEventListener('submit', async (ev) => {
      ev.preventDefault();
      if (m.save) {
        settled = true;
        await answer(m.id, { name: field.value });
        close();
        return;
      }
      const file = field.files[0];
      if (!file) return;
      if (file.size > m.maxBytes) { status.textContent = 'This file is too large (at most 1 GiB).'; return; }
      ok.disabled = true;
      cancel.disabled = true;
      status.style.color = '#9d8bbf';
      status.textContent = 'Sending ' + file.name + '…';
      try {
        const res = await fetch(base + '__bridge/upload?dialog=' + encodeURIComponent(m.id) + '&name=' +
          encodeURIComponent(file.name), { method: 'POST', body: file });
        if (!res.ok) throw new Error(await res.text());
        settled = true;
        close();
      } catch (err) {
        status.style.color = '#ffc2cb';
        status.textContent = 'Could not send the file: ' + (err && err.message ? err.message : err);
        ok.disabled = false;
        cancel.disabled = false;
      }
    });
    pickers.set(m.id, close);
    document.body.appendChild(dialog);
    dialog.showModal();
    field.focus();
  });
  // Answered in another tab, or the program gave up waiting.
  stream.addEventListener('file-dialog-done', (e) => {
    const m = JSON.parse(e.data);
    const close = pickers.get(m.id);
    if (close) close();
  });
  // A file a save dialog chose, now written: the browser saves it where the streamer keeps downloads.
  stream.addEventListener('download', (e) => {
    const m = JSON.parse(e.data);
    const a = el('a', { href: base + m.url, download: m.name, textContent: m.name });
    a.style.display = 'none';
    document.body.appendChild(a);
    a.click();
    a.remove();
  });
  window.__GC_IPC__ = {
    windowLabel: label,
    // The answer comes on the event stream; the request itself ends at once (see answers above).
    call(cmd, args) {
      return ready.then(() => new Promise((resolve, reject) => {
        const id = ++lastCall;
        calls.set(id, { resolve, reject });
        fetch(base + '__bridge/call', {
          method: 'POST',
          headers: { 'content-type': 'application/json' },
          body: JSON.stringify({ page, id, cmd, args }),
        }).then(async (res) => {
          if (res.status === 202) return;
          const text = await res.text();
          let refused = null;
          try { refused = JSON.parse(text).err; } catch { /* a plain-text refusal */ }
          throw refused || text || 'the call was refused (' + res.status + ')';
        }).catch((err) => {
          if (!calls.delete(id)) return;
          reject(typeof err === 'string' ? err : 'glowcast cannot be reached');
        });
      }));
    },
    fileAddress: (p) => location.origin + base + '__asset/' + encodeURIComponent(p),
    onEvent(fn) { sink = fn; },
  };
})();
)JS";
  // In the file picker, settled stops a second reply. Escape fires cancel, which answers and sets
  // it, and then close, which only tidies up. Saving sets it before the reply is awaited, so
  // closing meanwhile sends no cancel. An upload sets it only after success, because a failed one
  // leaves the dialog open for another try. The upload request carries the dialog id itself, so no
  // separate answer follows. file-dialog-done closes through the same function, found in pickers,
  // and thus sends nothing back. Extensions mp3 and wav become ".mp3,.wav" in accept; a "*" leaves
  // the choice open.
  return s;
}

// All three arguments must already be JSON, since they are pasted into the script as they are; a
// bare event name would be read as a variable. The handlers have to be an array, because the API
// script loops over them. "tick", [1,3] and {"n":2} give the call
// __GC_EVENT__("tick",[1,3],{"n":2}).
std::string event_dispatch_script(std::string_view name_json, std::string_view handlers_json,
                                  std::string_view payload_json) {
  // The check in front makes the script do nothing in a document where the native setup script has
  // not defined the hook, instead of throwing.
  std::string s = "window.__GC_EVENT__ && window.__GC_EVENT__(";
  s.append(name_json).append(",").append(handlers_json).append(",").append(payload_json).append(");");
  return s;
}

}  // namespace gc::platform::shell
