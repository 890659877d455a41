// The Home page: its cards in the order they stand.
import { homeCard } from './quick-actions.js';
import { controlCenterCard } from './cockpit.js';
import { onboardCard } from './onboard.js';
import { activityCard } from './activity.js';
import { markersCard } from './markers.js';

export const cards = [
  homeCard,
  controlCenterCard,
  onboardCard,
  activityCard,
  markersCard,
];
