// Interim stub: the card is still the old page script's builder.
import { legacyCard } from '../../legacy.js';

export const obsControlCard = legacyCard('obsControlCard');
export const rememberReplayPath = (...args) => window.rememberReplayPath(...args);
export const replaySavedMessage = (...args) => window.replaySavedMessage(...args);
