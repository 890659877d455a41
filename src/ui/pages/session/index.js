// The Session page: its cards in the order they stand.
import { sessionLogCard } from './slog.js';
import { audienceCard } from './audience.js';
import { sessionCard } from './session.js';

export const cards = [
  sessionLogCard,
  audienceCard,
  sessionCard,
];
