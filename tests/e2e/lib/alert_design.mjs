// An alert design as the dashboard's alert editor saves it, for the tests that play alerts on the overlay page.
// `durationMs` is how long it stays on screen; `extra` replaces whole members.
export const alertDesign = (id, event, message, { durationMs = 2500, ...extra } = {}) => ({
  id, platform: 'twitch', event, source_event: event, enabled: true, message, media: null, sound: null,
  tts: { enabled: false, voice: 'en-us', volume: 80 },
  layout: { transition: 'fade', animation: '', disposition: 'center-view', theme: 'Compact', duration_ms: durationMs,
    text_position: 0, horizontal_text_position: 0, text_delay: null },
  style: { font: 'sans-serif', size: 48, color: '#ffffff', color_secondary: '#ffcc00', container_bg: '#1e1b4b',
    extra_color: '' },
  custom: null, tiers: [], ...extra,
});
