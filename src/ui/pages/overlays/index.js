// The Overlays page: its cards in the order they stand.
import { streamOverlaysCard } from './overlays.js';
import { sceneCard } from './scene.js';
import { loadingCard } from './loading.js';
import { arcadeCard } from './arcade.js';
import { subathonCard } from './subathon.js';
import { tourneyCard } from './tourney.js';
import { standingsCard } from './standings.js';
import { valorantCard } from './valorant.js';
import { dropmapCard } from './dropmap.js';
import { leaderboardCard } from './leaderboard.js';
import { socialCard } from './social.js';
import { camCard } from './cam.js';
import { labelCard } from './label.js';
import { nowPlayingCard } from './nowplaying.js';
import { uptimeCard } from './uptime.js';
import { giveawayCard } from './giveaway.js';

export const cards = [
  streamOverlaysCard,
  sceneCard,
  loadingCard,
  arcadeCard,
  subathonCard,
  tourneyCard,
  standingsCard,
  valorantCard,
  dropmapCard,
  leaderboardCard,
  socialCard,
  camCard,
  labelCard,
  nowPlayingCard,
  uptimeCard,
  giveawayCard,
];
