// The automations card's state and rules: what triggers and actions exist, how a rule reads in the list, and what
// keeps a rule from running as meant.

export const AU_TRIGGERS = [
  { type: 'follow', label: 'Follow' },
  { type: 'subscribe', label: 'Subscribe' },
  { type: 'gift_sub', label: 'Gift subs' },
  { type: 'bits', label: 'Bits' },
  { type: 'raid', label: 'Raid' },
  { type: 'redeem', label: 'Channel-point reward' },
  { type: 'stream_online', label: 'Stream online' },
  { type: 'stream_offline', label: 'Stream offline' },
];
export const AU_TIERS = [['', 'Any'], ['1000', 'Tier 1'], ['2000', 'Tier 2'], ['3000', 'Tier 3']];
export const AU_ACTIONS = [
  { type: 'sound', label: 'Play sound', word: 'sound', defaults: { id: '' } },
  { type: 'tts', label: 'Speak (TTS)', word: 'TTS', defaults: { text: '' } },
  { type: 'alert', label: 'Fire alert', word: 'alert', defaults: { event: '' } },
  { type: 'counter', label: 'Counter', word: 'counter', defaults: { op: '+1' } },
  { type: 'obs_scene', label: 'OBS scene', word: 'scene', defaults: { scene: '' } },
  { type: 'obs_source', label: 'OBS source', word: 'source', defaults: { scene: '', source: '', visible: true, seconds: 0 } },
  { type: 'discord', label: 'Discord message', word: 'Discord', defaults: { text: '' } },
];
export const AU_TEXT_HINT = 'use {name} {amount} {message}';

// The saved rules; the pickers' lists (sounds, alert events, OBS scenes and each scene's sources); the rule being
// edited and its place in the list (-1: a new one); whether the rules loaded.
export const AU = { rules: [], sounds: [], alerts: [], scenes: [], sources: new Map(), draft: null, index: -1, loaded: false };

// Number fields keep the typed whole number, 0 when empty or unreadable.
export function auNumber(value) {
  const n = parseInt(String(value), 10);
  return Number.isFinite(n) ? n : 0;
}

export function auTriggerSummary(t) {
  const trig = t && typeof t === 'object' ? t : {};
  const atLeast = (v) => (Number.isInteger(v) && v !== 0 ? v : 1);
  switch (trig.type) {
    case 'follow': return 'New follower';
    case 'subscribe': {
      const tiers = { 1000: ' (T1)', 2000: ' (T2)', 3000: ' (T3)' };
      if (!trig.tier) return 'Subscribe';
      return `Subscribe${tiers[trig.tier] || ` (${trig.tier})`}`;
    }
    case 'gift_sub': return `Gift subs ≥ ${atLeast(trig.min)}`;
    case 'bits': return `Bits ≥ ${atLeast(trig.min)}`;
    case 'raid': return `Raid ≥ ${atLeast(trig.minViewers)} viewers`;
    case 'redeem': return `Reward: ${trig.reward ? trig.reward : '(any)'}`;
    case 'stream_online': return 'Stream goes online';
    case 'stream_offline': return 'Stream goes offline';
    default: return String(trig.type ?? '');
  }
}

export function auActionSummary(actions) {
  if (!Array.isArray(actions) || actions.length === 0) return '(no actions)';
  return actions.map((a) => (AU_ACTIONS.find((x) => x.type === a.type) || { word: String(a.type) }).word).join(' + ');
}

// What keeps a rule from running as meant, each text once, in the order first met.
export function auRuleIssues(rule) {
  const issues = [];
  const add = (text) => { if (!issues.includes(text)) issues.push(text); };
  const actions = Array.isArray(rule.actions) ? rule.actions : [];
  if (actions.length === 0) add('no actions');
  for (const a of actions) {
    if (a.type === 'sound' && (!a.id || !AU.sounds.some((s) => s.id === a.id))) add('pick a sound');
    else if (a.type === 'alert' && (!a.event || !AU.alerts.includes(a.event))) add('pick an alert');
    else if (a.type === 'obs_scene' && !a.scene) add('pick an OBS scene');
    else if (a.type === 'obs_source' && (!a.scene || !a.source)) add('pick an OBS source');
    else if (a.type === 'tts' && !String(a.text ?? '').trim()) add('add TTS text');
    else if (a.type === 'discord' && !String(a.text ?? '').trim()) add('add Discord text');
  }
  return issues;
}

export function auNewRule(fields = {}) {
  return { id: `r_${Date.now().toString(36)}`, name: '', enabled: true, trigger: { type: 'follow' }, actions: [],
    cooldownMs: 0, ...fields };
}
