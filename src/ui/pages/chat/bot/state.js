// The bot card's command set: the records the rows edit, and what Save writes of them.
import { splitList, str, stripTrigger } from '../../../lib/values.js';

export const PANEL_ACCENT = '#22d3a0';

export function newPanel(title, linesText) {
  return { title: title.trim() || 'SETTINGS', lines: splitList(linesText, /\n/), seconds: 10, accent: PANEL_ACCENT };
}
export const hasPanel = (panel) => !!panel && (str(panel.title) !== '' || (Array.isArray(panel.lines) && panel.lines.length > 0));

// What Save writes: the bot's own keys of the command set; set_commands merges them, so the other cards' sections
// stay as stored.
export function commandSetToSave({ enabled, prefix, cmds, timers, greetOn, greetMsg, quotes }) {
  return {
    enabled,
    prefix: prefix.trim() || '!',
    commands: cmds.map((c) => ({
      trigger: stripTrigger(c.trigger),
      aliases: c.aliases.map(stripTrigger).filter(Boolean),
      response: c.response,
      cooldown: c.cooldown > 0 ? c.cooldown : 5,
      enabled: c.enabled !== false,
      mod_only: c.mod_only === true,
      action: str(c.action),
      panel: hasPanel(c.panel) ? c.panel : null,
    })),
    timers: timers.filter((t) => String(t.message).trim() !== '').map((t) => ({
      message: t.message, minutes: t.minutes > 0 ? t.minutes : 10, enabled: t.enabled !== false,
    })),
    greet: { enabled: greetOn, message: greetMsg },
    quotes,
  };
}
