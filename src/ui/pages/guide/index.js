// The Guide page: its cards in the order they stand.
import { guideCard } from './guide.js';
import { guideKeysCard } from './keys.js';

export const cards = [
  guideCard,
  guideKeysCard,
];
