// The live events the home page shows: the last twenty alert events and the newest one, for the heartbeats of the
// home page and the Twitch card.
import { $, showText } from './dom.js';
import { errorText } from './text.js';
import { feed, toast } from './notify.js';
import { invoke } from './bridge.js';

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

// A heartbeat line (`id`): the newest live event and its age. Answers whether it moves on with time (there is an
// age to count), as everySecondWhileShown asks.
export function updateHeartbeat(id) {
  const { text, recent } = heartbeatText();
  showText($(id), text, recent ? 'heartbeat recent' : 'heartbeat');
  return recent;
}

// The home page's "Replay last" and the Twitch card's "Replay last alert".
export async function replayLastAlert() {
  try {
    const event = await invoke('replay_last_alert');
    toast(`Replayed last alert: ${spaced(event)}`);
    feed(`↻ replayed ${spaced(event)}`, 'fire');
  } catch (err) {
    toast(errorText(err), 'err');
  }
}
