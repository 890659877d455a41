// The live events the home page shows: the last twenty alert events and the newest one, for the heartbeat.

const HOME_EVENTS_MAX = 20;
export const HOME_EVENTS = [];
let lastLive = null;

export const spaced = (name) => String(name ?? '').replace(/_/g, ' ');

// The newest live event ({ event, at }), or null before the first.
export const lastLiveEvent = () => lastLive;

export function rememberLiveEvent(event, now = Date.now()) {
  lastLive = { event: String(event ?? 'alert'), at: now };
  HOME_EVENTS.unshift(lastLive);
  HOME_EVENTS.length = Math.min(HOME_EVENTS.length, HOME_EVENTS_MAX);
}

export function heartbeatText(now = Date.now()) {
  if (!lastLive) return { text: 'listening — no events yet', recent: false };
  const age = now - lastLive.at;
  const ago = age < 1000 ? 'just now' : age < 60000 ? `${Math.floor(age / 1000)}s ago` : `${Math.round(age / 60000)}m ago`;
  return { text: `last event: ${spaced(lastLive.event)} · ${ago}`, recent: true };
}
