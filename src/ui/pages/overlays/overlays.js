// Interim stub: the card is still the old page script's builder.
import { legacyCard } from '../../legacy.js';

export const streamOverlaysCard = legacyCard('streamOverlaysCard');
export const cDisp = (...args) => window.cDisp(...args);
