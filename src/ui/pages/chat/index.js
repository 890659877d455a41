// The Chat & bot page: its cards in the order they stand.
import { chatCard } from './chat.js';
import { chatModCard } from './chatmod.js';
import { botCard } from './bot.js';
import { clipsCard } from './clips.js';
import { raidCard } from './raid.js';
import { songsCard } from './songs.js';
import { highlightCard } from './highlight.js';
import { pollCard } from './poll.js';
import { loyaltyCard } from './loyalty.js';
import { storeCard } from './store.js';
import { minigamesCard } from './minigames.js';
import { dropsCard } from './drops.js';
import { predictionsCard } from './predictions.js';

export const cards = [
  chatCard,
  chatModCard,
  botCard,
  clipsCard,
  raidCard,
  songsCard,
  highlightCard,
  pollCard,
  loyaltyCard,
  storeCard,
  minigamesCard,
  dropsCard,
  predictionsCard,
];
