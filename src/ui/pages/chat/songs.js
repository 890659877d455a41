// Interim stub: the card is still the old page script's builder.
import { legacyCard } from '../../legacy.js';

export const songsCard = legacyCard('songsCard');
