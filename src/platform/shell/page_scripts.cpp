#include "platform/shell/page_scripts.hpp"

#include "base/json.hpp"

namespace gc::platform::shell {

std::string_view page_api_script() {
  static constexpr std::string_view kScript = R"JS((() => {
  const ipc = window.__GC_IPC__;
  try { delete window.__GC_IPC__; } catch (_) {}
  if (!ipc || window.__GLOWCAST__) return;
  const handlers = new Map();
  let nextId = 1;
  const invoke = (cmd, args) => ipc.call(String(cmd), args === undefined ? {} : args);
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
    core: Object.freeze({ invoke, convertFileSrc }),
    event: Object.freeze({ listen }),
    window: Object.freeze({ getCurrentWindow: () => currentWindow }),
  });
  Object.defineProperty(window, '__GLOWCAST__', { value: bridge, enumerable: false, writable: false, configurable: false });
})();
)JS";
  return kScript;
}

std::string native_setup_script(std::string_view window_label, std::string_view secret) {
  std::string s = "(() => {\n  const label = " + json::write_json_compact(json::Value(std::string(window_label))) +
                  ";\n  const secret = " + json::write_json_compact(json::Value(std::string(secret))) + ";\n";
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
        if ('err' in r) throw r.err;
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

std::string_view browser_setup_script() {
  static constexpr std::string_view kScript = R"JS((() => {
  const path = location.pathname;
  const base = path.slice(0, path.indexOf('/', 1) + 1);
  const label = new URLSearchParams(location.search).get('window') || 'main';
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  const page = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  let sink = null;
  const stream = new EventSource(base + '__bridge/events?page=' + page + '&window=' + encodeURIComponent(label));
  const ready = new Promise((resolve) => stream.addEventListener('ready', resolve, { once: true }));
  stream.addEventListener('event', (e) => {
    const m = JSON.parse(e.data);
    if (sink) sink(m.event, m.handlers, m.payload);
  });
  stream.addEventListener('open-window', (e) => {
    const m = JSON.parse(e.data);
    window.open(base + m.url + (m.url.includes('?') ? '&' : '?') + 'window=' + encodeURIComponent(m.label), m.label);
  });
  stream.addEventListener('focus-window', () => window.focus());
  window.__GC_IPC__ = {
    windowLabel: label,
    call(cmd, args) {
      return ready
        .then(() => fetch(base + '__bridge/call', {
          method: 'POST',
          headers: { 'content-type': 'application/json' },
          body: JSON.stringify({ page, cmd, args }),
        }))
        .then((res) => res.json())
        .then((r) => {
          if ('err' in r) throw r.err;
          return r.ok;
        });
    },
    fileAddress: (p) => location.origin + base + '__asset/' + encodeURIComponent(p),
    onEvent(fn) { sink = fn; },
  };
})();
)JS";
  return kScript;
}

std::string event_dispatch_script(std::string_view name_json, std::string_view handlers_json,
                                  std::string_view payload_json) {
  std::string s = "window.__GC_EVENT__ && window.__GC_EVENT__(";
  s.append(name_json).append(",").append(handlers_json).append(",").append(payload_json).append(");");
  return s;
}

}  // namespace gc::platform::shell
