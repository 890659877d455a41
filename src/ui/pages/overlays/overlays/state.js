// The stream overlays card's state and the pure pieces of its saves, kept apart from the page so their rules read
// at a glance.

export const GOAL_TYPES = [['follow', 'Followers'], ['subscription', 'Subs'], ['bits', 'Bits'], ['tip', 'Tips']];
export const LABEL_TYPES = [['latest_follow', 'Latest follower'], ['latest_sub', 'Latest sub'], ['top_gifter', 'Top gifter'],
  ['latest_tip', 'Latest tip']];
export const blankBannerItem = () => ({ name: '', tag: '', accent: '#a855f7', glow: '#c98bff', logo: '' });
export const firstGoal = () => ({ type: 'follow', label: 'Follower Goal', target: 100, start: 0, accent: '#22d3a0' });

// The logos picked, the banner's items and the goal rows being edited.
export const overlaysState = () => ({ counterLogo: '', brandLogo: '', items: [blankBannerItem()], goals: [firstGoal()] });

export const overlayLooks = {
  // The counts are the back end's: a look never carries them, so the merge keeps them.
  counter: (v) => ({ title: v.title, streamLabel: v.streamLabel, allLabel: v.allLabel, streamColor: v.streamColor,
    totalColor: v.totalColor, logo: v.logo || '' }),
  banner: (brand, items) => ({ brand: { name: brand.name, sub: brand.sub, logo: brand.logo || '' },
    items: items.filter((it) => String(it.name).trim() !== '') }),
  // A target that is not a whole number above 0 is 1; a start that is not a whole number ≥ 0 is 0.
  goal: (g) => {
    const target = parseInt(String(g.target), 10);
    const start = parseInt(String(g.start), 10);
    return { type: g.type, label: g.label, target: Number.isFinite(target) && target >= 1 ? target : 1,
      start: Number.isFinite(start) && start >= 0 ? start : 0, accent: g.accent };
  },
  // Stored items tick exactly their types; no `items` key leaves every box ticked.
  labelTicks: (cfg) => (Array.isArray(cfg.items)
    ? LABEL_TYPES.map(([t]) => cfg.items.some((it) => it && it.type === t)) : LABEL_TYPES.map(() => true)),
};
