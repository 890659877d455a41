// The Tools page: its cards in the order they stand.
import { inputOverlaysCard } from './input.js';
import { messageFilterCard } from './filter.js';
import { readoutCard } from './tts.js';
import { powerCard } from './ptts.js';
import { obsControlCard } from './obs-control.js';
import { sourceColorCard } from './obs-colors.js';
import { streamDeckCard } from './streamdeck.js';
import { automationsCard } from './automations.js';
import { trimmerCard } from './trim.js';
import { verticalCard } from './vertical.js';
import { fnSettingsCard } from './fn-settings.js';
import { sniperCard } from './sniper.js';

export const cards = [
  inputOverlaysCard,
  messageFilterCard,
  readoutCard,
  powerCard,
  obsControlCard,
  sourceColorCard,
  streamDeckCard,
  automationsCard,
  trimmerCard,
  verticalCard,
  fnSettingsCard,
  sniperCard,
];
