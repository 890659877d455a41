// The Go live & setup page: its cards in the order they stand.
import { healthCard } from './health.js';
import { goLiveCard } from './golive.js';
import { streamInfoCard } from './streaminfo.js';
import { addToObsCard } from './add-to-obs.js';
import { importCard } from './import.js';
import { packCard } from './pack.js';
import { startupCard } from './startup.js';
import { announceCard } from './announce.js';

export const cards = [
  healthCard,
  goLiveCard,
  streamInfoCard,
  addToObsCard,
  importCard,
  packCard,
  startupCard,
  announceCard,
];
