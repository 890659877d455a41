// The overlay hub: its address and the page's one event stream to it.
import { sessionStore } from './storage.js';

// The hub's port: every page and message that names it reads it here.
export const HUB_PORT = 4747;
export const HUB = `http://localhost:${HUB_PORT}`;
// The form of every hub address the streamer reads or copies: the program's own answers use the numeric host, so
// an address the page builds uses it too, and no card shows the other form beside it.
export const HUB_SHOWN = `http://127.0.0.1:${HUB_PORT}`;

// Browsers allow six connections per host: one stream for the whole page, every card subscribes to it. No card reads
// the audio level or raw input, which come many times a second: the hub leaves them out of this stream.
// The last alert id the tab got is kept for this tab alone: a page loaded again (a reload, or glowcast restarted)
// names it, and the hub sends first the fresh alerts fired while the tab was loading, as it does for an overlay.
const LAST_EVENT_KEY = 'gc.hub.lastEventId';
export const hubStream = (() => {
  const subscribers = new Set();
  const openers = new Set();
  let source = null;
  const open = () => {
    if (source || typeof EventSource !== 'function') return;
    const last = sessionStore.get(LAST_EVENT_KEY);
    source = new EventSource(`${HUB}/events?skip=loud,input${last ? `&lastEventId=${encodeURIComponent(last)}` : ''}`);
    // Each time the stream opens, the first time and after every reconnect: what it missed is asked for there.
    source.onopen = () => {
      for (const fn of openers) {
        try { fn(); } catch (err) { setTimeout(() => { throw err; }); }
      }
    };
    source.onmessage = (e) => {
      if (e.lastEventId) sessionStore.set(LAST_EVENT_KEY, e.lastEventId);
      let frame;
      try { frame = JSON.parse(e.data); } catch (_) { return; }
      for (const fn of subscribers) {
        try { fn(frame); } catch (err) { setTimeout(() => { throw err; }); }
      }
    };
  };
  return {
    subscribe(fn) {
      subscribers.add(fn);
      open();
      return () => subscribers.delete(fn);
    },
    onOpen(fn) {
      openers.add(fn);
      return () => openers.delete(fn);
    },
  };
})();
