// Interim stub: the card is still the old page script's builder.
import { legacyCard } from '../../legacy.js';

export const chatCard = legacyCard('chatCard');
// The channels the live viewer count reads besides Twitch.
export function liveViewerChannels() {
  const text = (id) => { const el = document.getElementById(id); return el ? String(el.value).trim() : ''; };
  return { kickSlug: text('chat-in-kick'), youtubeInput: text('yt-channel'), youtubeKey: text('yt-key') };
}
