// The scene screens' presets, platforms and the card's state.

// Heading, subheading and countdown label of each preset.
export const SCENE_PRESETS = {
  soon: ['Starting Soon', 'Get comfy — we\'re live shortly.', 'Starting in'],
  brb: ['Be Right Back', 'Grabbing a drink — back in a moment.', 'Back in'],
  ending: ['Stream Ending', 'Thanks for hanging out. See you next time!', ''],
  waiting: ['Waiting for Next Game', 'Reset, hydrate, and get ready for the next one.', ''],
};
export const SCENE_PLATS = ['twitch', 'youtube', 'kick', 'tiktok', 'discord', 'x', 'instagram'];
export const PLAT_NAMES = { twitch: 'Twitch', youtube: 'YouTube', kick: 'Kick', tiktok: 'TikTok', discord: 'Discord',
  x: 'X', instagram: 'Instagram' };

// The socials being edited and the picked files (paths on this PC).
export const sceneState = () => ({ socials: [], music: '', video: '', logo: '' });

// The socials as saved: blank handles left out, handles trimmed.
export const savedSocials = (socials) => socials.filter((s) => String(s.handle).trim() !== '')
  .map((s) => ({ icon: s.icon, handle: s.handle.trim() }));
