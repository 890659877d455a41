// Interim stub: the card is still the old page script's builder.
import { legacyCard } from '../../legacy.js';

export const controlCenterCard = legacyCard('controlCenterCard');
export const rememberPlatformSignal = (...args) => window.rememberPlatformSignal(...args);
export const queueControlCenterRefresh = (...args) => window.queueControlCenterRefresh(...args);
export const controlErrorText = (...args) => window.controlErrorText(...args);
