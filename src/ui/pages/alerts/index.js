// The Alerts page: its cards in the order they stand.
import { packsCard } from './packs.js';
import { alertsCard } from './alerts.js';
import { alertTestsCard } from './alert-tests.js';
import { soundboardCard } from './sounds.js';
import { loudnessCard } from './loudness.js';
import { delayCard } from './delay.js';
import { tipsCard } from './tips.js';

export const cards = [
  packsCard,
  alertsCard,
  alertTestsCard,
  soundboardCard,
  loudnessCard,
  delayCard,
  tipsCard,
];
