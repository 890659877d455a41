// The chat bot, highlight, poll and points-economy cards in Chromium on a scripted bridge: what each save writes
// for what the streamer typed, the bot's start and stop, its events, the hub frames the cards read (song queue,
// recent chat, prediction pots, giveaway entries), the "not loaded" state, keyboard use, and a screenshot of each
// card with data and in its empty or error state.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { check, equal } from './lib/check.mjs';
import { sectionBrowser } from './lib/chromium.mjs';
import { cardShots, keyboardCheck, openCards, runSections } from './lib/cards.mjs';
import { serveUi, setHidden, showPage, watchDrawing } from './lib/dashboard.mjs';

const sourceDir = process.env.GC_SOURCE_DIR;
const binaryDir = process.env.GC_BINARY_DIR;
if (!sourceDir || !binaryDir) throw new Error('GC_SOURCE_DIR and GC_BINARY_DIR must be set');
const artefacts = join(binaryDir, 'e2e-artifacts');
mkdirSync(artefacts, { recursive: true });

const { server, url } = await serveUi(sourceDir);
const context = await sectionBrowser();
const allCalls = [];
const sections = [];
const section = (name, fn) => sections.push({ name, fn });
const open = (opts) => openCards(context, url, allCalls, opts);

const kCommands = {
  enabled: true, prefix: '!',
  commands: [
    { trigger: 'sens', aliases: ['settings'], response: '800 dpi', cooldown: 0, enabled: true, mod_only: false, action: '',
      panel: { title: 'GEAR', lines: ['mouse', 'keyboard'], seconds: 20, accent: '#ff0000' } },
    { trigger: 'so', aliases: [], response: '', cooldown: 10, enabled: false, mod_only: true, action: 'shoutout', panel: null },
  ],
  timers: [{ message: 'follow!', minutes: 0, enabled: true }, { message: 'discord', minutes: 30, enabled: false }],
  greet: { enabled: true, message: '' }, quotes: true,
};
const kAnswers = {
  overlay_url: { ok: 'http://127.0.0.1:4747/overlay/x.html' },
  get_overlay_config: { ok: { accent: '#123456' } },
  set_overlay_config: { ok: null },
  open_external: { ok: null },
  get_commands: { ok: kCommands }, set_commands: { ok: null },
  bot_running: { ok: false }, bot_start: { ok: null }, bot_stop: { ok: null },
  get_clips: { ok: {} }, set_clips: { ok: null },
  get_shoutout: { ok: { enabled: true, min_viewers: 0, message: '' } }, set_shoutout: { ok: null },
  shoutout_now: { ok: null },
  get_songrequests: { ok: { enabled: true, command: '' } }, set_songrequests: { ok: null }, song_control: { ok: null },
  highlight_message: { ok: null }, poll_control: { ok: null },
  get_loyalty: { ok: {} }, set_loyalty: { ok: null },
  get_store: { ok: { enabled: true, items: [{ command: 'airhorn', name: 'Air Horn', cost: 500, action: 'sound:airhorn', cooldown: 30 }] } },
  set_store: { ok: null },
  get_minigames: { ok: {} }, set_minigames: { ok: null },
  get_drops: { ok: { enabled: true, winners: 0 } }, set_drops: { ok: null },
  get_predictions: { ok: {} }, set_predictions: { ok: null }, prediction_control: { ok: null },
  get_giveaway: { ok: { open: false, keyword: '!Enter', prize: 'a mouse' } }, set_giveaway: { ok: null },
  giveaway_draw: { ok: 'Viewer' }, giveaway_clear: { ok: null },
  chat_overlay_url: { ok: 'http://127.0.0.1:4747/overlay/chat.html' }, chat_running: { ok: false },
  youtube_oauth_status: { ok: { linked: false, configured: true } }, get_chatmod: { ok: {} },
  donations_running: { ok: false }, get_moderation: { ok: {} },
};
const loaded = (d, save) => d.until(async () => !(await d.page.locator(save).isDisabled()), `${save} enabled`);
const lastArgs = async (d, cmd) => (await d.calls(cmd)).at(-1)?.args;

section('bot card: what Save writes into the command set', async () => {
  const d = await open({ answers: kAnswers, tab: 'chat' });
  const p = d.page;
  await loaded(d, '#bot-save');
  equal(await p.locator('#bot-cmds .cmd-row').count(), 2, 'command rows');
  equal(await p.locator('#bot-cmds .cmd-row.off').count(), 1, 'an unticked row is dimmed');
  equal(await d.text('#bot-cmds .tag'), '⚙ shoutout', 'built-in action chip');
  // Typed triggers and aliases, a cooldown of 0, a blank timer, an empty prefix.
  const row = p.locator('#bot-cmds .cmd-row').first();
  const cases = [
    ['!sens', '?hi, /yo', 'sens', ['hi', 'yo']],
    ['!!boom', '.x, !', '!boom', ['x']],
    ['  lurk ', '', 'lurk', []],
  ];
  for (const [trigger, aliases, wantTrigger, wantAliases] of cases) {
    await row.locator('.trigger').fill(trigger);
    await row.locator('.aliases').fill(aliases);
    await p.fill('#bot-prefix', '');
    await p.click('#bot-save');
    await d.until(async () => (await d.text('#cmd-status')) === 'saved 2 commands ✓', 'saved status');
    const config = await lastArgs(d, 'set_commands').then((a) => a.config);
    equal([config.commands[0].trigger, config.commands[0].aliases], [wantTrigger, wantAliases], `trigger ${trigger}`);
    equal(config.prefix, '!', 'an empty prefix is saved as !');
  }
  await p.click('#bot-add-cmd');
  await p.click('#bot-add-timer');
  await p.locator('#bot-timers .timer-row').nth(2).locator('input[type="text"]').fill('   ');
  await p.click('#bot-save');
  await d.until(async () => (await d.text('#cmd-status')) === 'saved 3 commands ✓', 'saved status');
  const config = (await lastArgs(d, 'set_commands')).config;
  equal(config.commands[0], { trigger: 'lurk', aliases: [], response: '800 dpi', cooldown: 5, enabled: true, mod_only: false,
    action: '', panel: { title: 'GEAR', lines: ['mouse', 'keyboard'], seconds: 20, accent: '#ff0000' } }, 'a cooldown of 0 is saved as 5');
  equal(config.commands[1], { trigger: 'so', aliases: [], response: '', cooldown: 10, enabled: false, mod_only: true,
    action: 'shoutout', panel: null }, 'the action is kept as loaded');
  equal(config.commands[2], { trigger: 'newcmd', aliases: [], response: '', cooldown: 5, enabled: true, mod_only: false,
    action: '', panel: null }, 'a new row');
  equal(config.timers, [{ message: 'follow!', minutes: 10, enabled: true }, { message: 'discord', minutes: 30, enabled: false }],
    'a blank timer is left out; 0 minutes is written as 10');
  equal([config.greet, config.quotes, config.enabled], [{ enabled: true, message: '' }, true, true], 'greeting and quotes');
  equal(Object.keys(config), ['enabled', 'prefix', 'commands', 'timers', 'greet', 'quotes'], 'only the bot card\'s keys');
  check((await d.toasts()).includes('Chat commands saved'), 'saved toast');

  // The panel box: an empty title gives SETTINGS; unticking and ticking again resets seconds and accent.
  const first = p.locator('#bot-cmds .cmd-row').first();
  const panelBox = first.locator('.cmd-opts .check').last().locator('input');
  await panelBox.uncheck();
  await panelBox.check();
  await first.locator('.panel-edit input').fill('');
  await p.click('#bot-save');
  await d.settle();
  equal((await lastArgs(d, 'set_commands')).config.commands[0].panel,
    { title: 'SETTINGS', lines: ['mouse', 'keyboard'], seconds: 10, accent: '#22d3a0' }, 'a re-ticked panel');
  await panelBox.uncheck();
  await p.click('#bot-save');
  await d.settle();
  equal((await lastArgs(d, 'set_commands')).config.commands[0].panel, null, 'an unticked panel');

  await p.evaluate(() => { window.__mock.answers.set_commands = { err: 'disk full' }; });
  await p.click('#bot-save');
  await d.until(async () => (await d.text('#cmd-status')) === 'disk full', 'refusal status');
  check((await d.toasts()).includes('disk full'), 'refusal toast');
  await d.done();
});

section('bot card: ten thousand commands are drawn where the streamer looks, and all of them are saved', async () => {
  const many = Array.from({ length: 10000 }, (_, i) => ({ trigger: `cmd${i}`, aliases: [], response: `answer ${i}`,
    cooldown: 5, enabled: true, mod_only: false, action: '', panel: null }));
  const d = await open({ answers: { ...kAnswers, get_commands: { ok: { ...kCommands, commands: many } } }, tab: 'chat' });
  const p = d.page;
  await loaded(d, '#bot-save');
  await p.evaluate(() => document.getElementById('bot-cmds').scrollIntoView({ block: 'start' }));
  await d.until(async () => (await p.locator('#bot-cmds .cmd-row').count()) > 0, 'the first rows drawn');
  const drawn = await p.locator('#bot-cmds .cmd-row').count();
  check(drawn < 200, `${drawn} of 10000 rows drawn`);
  equal(await p.locator('#bot-cmds .trigger').first().inputValue(), 'cmd0', 'the list starts at the first command');
  // Scrolled to the end, the last rows are there to edit; the rows scrolled past are let go.
  await p.locator('#bot-cmds > .row-block').last().scrollIntoViewIfNeeded();
  await d.until(async () => (await p.locator('#bot-cmds .trigger').last().inputValue()) === 'cmd9999', 'the last row drawn');
  check(await p.locator('#bot-cmds .cmd-row').count() < 200, 'the rows scrolled past are emptied');
  await p.locator('#bot-cmds .trigger').last().fill('last');
  await p.click('#bot-save');
  await d.until(async () => (await d.text('#cmd-status')) === 'saved 10000 commands ✓', 'saved status');
  const saved = (await lastArgs(d, 'set_commands')).config.commands;
  equal([saved.length, saved[0].trigger, saved[5000].response, saved[9999].trigger], [10000, 'cmd0', 'answer 5000', 'last'],
    'every command saved, the edited one changed');
  await d.done();
});

section('bot card: start saves first, refusals stay readable, stop, events', async () => {
  const d = await open({ answers: { ...kAnswers, bot_start: { err: 'enter your Twitch Client ID first' } }, tab: 'chat' });
  const p = d.page;
  await loaded(d, '#bot-save');
  await p.click('#bot-toggle');
  await d.until(async () => (await d.text('#bot-status')) === 'enter your Twitch Client ID first', 'refusal');
  equal(await d.text('#bot-toggle'), 'Start bot', 'button stays');
  const order = (await d.calls()).map((c) => c.cmd).filter((c) => ['set_commands', 'bot_start'].includes(c));
  equal(order, ['set_commands', 'bot_start'], 'the card is saved before the start');
  equal((await lastArgs(d, 'bot_start')), { clientId: 'k8dwz3ntr5ga1qxm9chj2ul6ybe4fo' },
    'the go-live card\'s client id field, which starts with the built-in id');

  await p.evaluate(() => {
    window.__mock.answers.bot_start = { ok: null };
    document.getElementById('client-id').value = ' my-client ';
  });
  await p.click('#bot-toggle');
  await d.until(async () => (await d.text('#bot-toggle')) === 'Stop bot', 'running');
  equal(await lastArgs(d, 'bot_start'), { clientId: 'my-client' }, 'the client id field, trimmed');
  equal(await d.text('#bot-status'), 'live', 'live status');
  const events = [
    [{ kind: 'connected', login: 'streamer' }, 'live as streamer', 'Stop bot', 'chat bot live as streamer'],
    [{ kind: 'replied', trigger: 'sens' }, 'live as streamer', 'Stop bot', 'bot answered !sens'],
    [{ kind: 'clip', url: 'https://clips.example/c' }, 'live as streamer', 'Stop bot', '📎 clip created — https://clips.example/c'],
    [{ kind: 'status', text: 'moderation: deleted x' }, 'moderation: deleted x', 'Stop bot', null],
    [{ kind: 'error', text: 'bot: connection lost' }, 'bot: connection lost', 'Start bot', 'chat bot: bot: connection lost'],
    [{ kind: 'stopped' }, 'off', 'Start bot', 'chat bot stopped'],
  ];
  for (const [payload, status, btn, line] of events) {
    await d.emit('bot', payload);
    equal([await d.text('#bot-status'), await d.text('#bot-toggle')], [status, btn], `after ${payload.kind}`);
    if (line) equal((await d.feedLines())[0], line, `feed after ${payload.kind}`);
  }
  check((await d.toasts()).includes('Clip created'), 'clip toast');
  await p.evaluate(() => { window.__mock.answers.bot_running = { ok: true }; });
  await p.click('#bot-toggle');
  await d.until(async () => (await d.text('#bot-status')) === 'stopping…', 'stopping');
  equal((await d.calls('bot_stop')).length, 1, 'bot_stop');
  // The bot's "connected" can arrive before bot_start answers; the login it named stays on the card.
  await p.evaluate(() => {
    window.__mock.answers.bot_running = { ok: false };
    window.__mock.answers.bot_start = { ok: null, events: [['bot', { kind: 'connected', login: 'streamer' }]] };
  });
  await d.emit('bot', { kind: 'stopped' });
  await p.click('#bot-toggle');
  await d.until(async () => (await d.text('#bot-toggle')) === 'Stop bot', 'running again');
  equal(await d.text('#bot-status'), 'live as streamer', 'the connected login kept after the start answers');
  await d.done();

  // A refused load: "not loaded", the save and the list buttons disabled, the start does not save.
  const bad = await open({ answers: { ...kAnswers, get_commands: { err: 'commands.json: bad JSON' } }, tab: 'chat' });
  await bad.page.waitForSelector('#card-bot .load-failed:not([hidden])');
  check(await bad.page.locator('#bot-save').isDisabled() && await bad.page.locator('#bot-add-cmd').isDisabled(), 'disabled');
  equal((await bad.feedLines())[0], 'commands: commands.json: bad JSON', 'feed line of the failed load');
  await bad.page.click('#bot-toggle');
  await bad.until(() => bad.calls('bot_start').then((c) => c.length === 1), 'start anyway');
  equal((await bad.calls('set_commands')).length, 0, 'nothing saved over the stored commands');
  await bad.done();
});

section('clips, raid shoutout, song requests, shout out now', async () => {
  const d = await open({ answers: kAnswers, tab: 'chat' });
  const p = d.page;
  await loaded(d, '#clip-save');
  equal([await p.inputValue('#clip-command'), await p.inputValue('#clip-cooldown'), await p.inputValue('#clip-reply')],
    ['!clip', '30', '📎 Clip created by {user}! {url}'], 'clip defaults');
  await p.fill('#clip-command', ' ');
  await p.fill('#clip-cooldown', '');
  await p.check('#clip-obs');
  await p.click('#clip-save');
  await d.until(async () => (await d.text('#clip-status')) === 'saved — the bot picks it up live.', 'clip saved');
  equal(await lastArgs(d, 'set_clips'), { enabled: false, command: '!clip', cooldown: 30,
    reply: '📎 Clip created by {user}! {url}', alsoObs: true }, 'clip save');

  await loaded(d, '#so-save');
  equal([await p.inputValue('#so-min'), (await p.inputValue('#so-message')).startsWith('📣 Everyone go show {name}')],
    ['0', true], 'raid: a stored 0 shown, the default message');
  await p.fill('#so-min', '');
  await p.click('#so-save');
  await d.settle();
  equal((await lastArgs(d, 'set_shoutout')).minViewers, 1, 'unreadable minimum is 1');
  await p.evaluate(() => { window.__mock.answers.set_shoutout = { err: 'read-only data folder' }; });
  await p.click('#so-save');
  await d.until(async () => (await d.text('#so-status')) === 'read-only data folder', 'refusal in the status line');

  // Shout out now, on the Twitch card's live panel: the at sign dropped, an empty name refused.
  await d.emit('listener', { kind: 'authorized', login: 'streamer' });
  await showPage(p, 'setup');
  check(await p.locator('#tw-live #so-now-btn').isVisible(), 'the row sits in the live panel');
  await p.click('#so-now-btn');
  await d.until(async () => (await d.text('#so-now-status')) === 'Enter a username first.', 'empty name');
  await p.fill('#so-now-login', ' @Raider ');
  await p.press('#so-now-login', 'Enter');
  await d.until(async () => (await d.text('#so-now-status')) === "Popped Raider's avatar on your alerts overlay.", 'shouted');
  equal(await lastArgs(d, 'shoutout_now'), { login: 'Raider' }, 'login');
  equal(await p.inputValue('#so-now-login'), '', 'field cleared');
  await showPage(p, 'chat');

  // Song requests: the queue mirror.
  await loaded(d, '#sr-save');
  equal(await p.inputValue('#sr-command'), '!sr', 'song command default');
  const queues = [
    [{ t: 'songqueue' }, 'queue is empty'],
    [{ t: 'songqueue', current: { title: 'Song A', by: 'ann' }, items: [{ title: 'Song B', by: 'bo' }, { id: 'xyz' }] },
      '▶ Song A · ann1. Song B · bo2. xyz'],
    [{ t: 'songqueue', current: {}, items: [] }, '▶ playing'],
    ['not json', '▶ playing'],
  ];
  for (const [frame, want] of queues) {
    await d.frame(frame);
    const shown = await p.evaluate(() => {
      const box = document.getElementById('sr-queue');
      return [...box.children].map((c) => (c.tagName === 'OL' ? [...c.children].map((li, i) => `${i + 1}. ${li.textContent}`).join('') : c.textContent)).join('');
    });
    equal(shown, want, `queue for ${JSON.stringify(frame)}`);
  }
  await p.click('#sr-clear');
  await d.until(async () => (await d.text('#sr-queue')) === 'queue is empty', 'cleared at once');
  equal(await lastArgs(d, 'song_control'), { action: 'clear' }, 'clear');
  await d.done();
});

section('highlight and poll: validation, recent chat, what is sent', async () => {
  const d = await open({ answers: kAnswers, tab: 'chat' });
  const p = d.page;
  await p.waitForSelector('#hl-recent .empty');
  await p.click('#hl-show');
  await d.until(async () => (await d.toasts()).includes('Type or pick a chat line to highlight'), 'empty highlight');
  equal((await d.calls('highlight_message')).length, 0, 'nothing sent');
  await p.fill('#hl-text', '  gg wp  ');
  await p.fill('#hl-seconds', '');
  await p.press('#hl-text', 'Enter');
  await d.until(async () => (await d.text('#hl-status')) === 'shown on stream', 'shown');
  equal(await lastArgs(d, 'highlight_message'), { user: null, text: 'gg wp', platform: null, accent: '#22d3a0',
    seconds: 12, clear: false }, 'highlight args');
  equal(await p.inputValue('#hl-text'), 'gg wp', 'trimmed text written back');
  await p.click('#hl-hide');
  equal(await lastArgs(d, 'highlight_message'), { text: '', clear: true }, 'hide');

  // Fifteen chat lines keep the fourteen newest, newest first; an empty text is not listed.
  for (let i = 1; i <= 15; i++) await d.frame({ t: 'chat', user: `u${i}`, text: `line ${i}`, platform: 'twitch' });
  await d.frame({ t: 'chat', user: 'quiet', text: '', platform: 'kick' });
  await d.frame({ source: 'twitch', event: 'follow', eventId: 'e1' });
  const lines = await p.locator('#hl-recent .recent-line span').allTextContents();
  equal([lines.length, lines[0], lines.at(-1)], [14, 'line 15', 'line 2'], 'recent list');
  await p.locator('#hl-recent .recent-line').nth(1).click();
  await d.until(async () => (await lastArgs(d, 'highlight_message')).text === 'line 14', 'picked line highlighted');
  equal((await lastArgs(d, 'highlight_message')).user, 'u14', 'picked user');

  // What moderators removed is not offered again: one message, one viewer's lines, every line of a platform.
  await d.frame({ t: 'chat', user: 'spam', text: 'buy followers', platform: 'twitch', messageId: 'x1', userId: '9' });
  await d.frame({ t: 'chat', user: 'spam', text: 'cheap views', platform: 'twitch', messageId: 'x2', userId: '9' });
  await d.frame({ t: 'chat', user: 'kk', text: 'from kick', platform: 'kick', messageId: 'x1', userId: '9' });
  await d.frame({ t: 'chat', user: 'u16', text: 'line 16', platform: 'twitch', messageId: 'x3', userId: '16' });
  const recent = () => p.locator('#hl-recent .recent-line span').allTextContents();
  await d.frame({ t: 'chat_remove', platform: 'twitch', messageId: 'x3' });
  await d.until(async () => !(await recent()).includes('line 16'), 'the deleted message gone');
  await d.frame({ t: 'chat_remove', platform: 'twitch', userId: '9' });
  await d.until(async () => !(await recent()).includes('cheap views'), 'the banned viewer\'s lines gone');
  equal((await recent()).slice(0, 2), ['from kick', 'line 15'], 'the same ids on another platform stay');
  await d.frame({ t: 'chat_remove', platform: 'twitch' });
  await d.until(async () => (await recent()).join() === 'from kick', 'twitch chat cleared');

  // Poll options: two to six, renumbered; blank ones left out.
  equal(await p.locator('#poll-options input').evaluateAll((els) => els.map((e) => e.value)), ['Yes', 'No'], 'initial options');
  for (let i = 0; i < 5; i++) await p.click('#poll-add', { force: true });
  equal(await p.locator('#poll-options .option-row').count(), 6, 'at most six options');
  check(await p.locator('#poll-add').isDisabled(), 'add disabled at six');
  for (let i = 0; i < 4; i++) await p.locator('#poll-options .option-row button').last().click();
  equal(await p.locator('#poll-options .option-row').count(), 2, 'two left');
  await p.locator('#poll-options .option-row button').first().click();
  equal(await p.locator('#poll-options .option-row').count(), 2, 'never fewer than two');
  await p.click('#poll-add');
  const opts = p.locator('#poll-options input');
  await opts.nth(0).fill('A');
  await opts.nth(1).fill('   ');
  await opts.nth(2).fill(' B ');
  equal(await p.locator('#poll-options .num').allTextContents(), ['1', '2', '3'], 'numbers');
  await p.fill('#poll-question', ' Next game? ');
  await p.click('#poll-start');
  await d.until(async () => (await d.text('#poll-status')) === 'poll live — viewers vote in chat', 'poll live');
  const start = await lastArgs(d, 'poll_control');
  equal([start.action, start.question, start.options, start.accent], ['start', 'Next game?', ['A', 'B'], '#22d3a0'], 'poll start');
  check(/^\d{13}$/.test(start.id), `poll id ${start.id}`);
  await opts.nth(2).fill('');
  await p.click('#poll-start');
  await d.until(async () => (await d.toasts()).includes('Add at least 2 options'), 'too few options');
  equal((await d.calls('poll_control')).length, 1, 'nothing sent for one option');
  await p.click('#poll-close');
  await d.until(async () => (await d.text('#poll-status')) === 'poll closed', 'closed');
  await d.done();
});

section('economy: loyalty, store, minigames and drops defaults and what they save', async () => {
  const d = await open({ answers: kAnswers, tab: 'chat' });
  const p = d.page;
  await loaded(d, '#ly-save');
  equal(await Promise.all(['#ly-name', '#ly-per', '#ly-interval', '#ly-claim'].map((s) => p.inputValue(s))),
    ['points', '10', '5', '!points'], 'loyalty defaults');
  await p.fill('#ly-per', '0');
  await p.fill('#ly-name', '  ');
  await p.click('#ly-save');
  await d.until(async () => (await d.text('#ly-status')) === 'saved — the bot picks it up live.', 'loyalty saved');
  equal(await lastArgs(d, 'set_loyalty'), { enabled: false, name: 'points', perInterval: 10, intervalMin: 5,
    claimCommand: '!points' }, '"Award per interval" 0 is saved as 10');

  await loaded(d, '#mg-save');
  await p.fill('#mg-max', '0');
  await p.fill('#mg-min', '0');
  await p.fill('#mg-win', '');
  await p.click('#mg-save');
  await d.settle();
  equal((await lastArgs(d, 'set_minigames')).config, { enabled: false, gamble_command: '!gamble', slots_command: '!slots',
    duel_command: '!duel', min_bet: 10, max_bet: 0, win_chance: 47, cooldown: 20 }, 'minigames: max bet 0 kept, min 0 → 10');

  await loaded(d, '#dr-save');
  equal(await p.inputValue('#dr-winners'), '0', 'a stored 0 winners is shown as 0');
  await p.fill('#dr-keyword', '');
  await p.fill('#dr-amount', '0');
  await p.click('#dr-save');
  await d.until(async () => (await d.text('#dr-status')) === 'saved — drops run while the bot is on.', 'drops saved');
  equal((await lastArgs(d, 'set_drops')).config, { enabled: true, interval_min: 20, keyword: '!grab', amount: 100, winners: 0,
    window_sec: 60 }, 'drops: winners 0 kept');
  const order = (await d.calls()).map((c) => `${c.cmd}:${c.args.name ?? ''}`).filter((c) => /set_drops|set_overlay_config:drops/.test(c));
  equal(order, ['set_overlay_config:drops', 'set_drops:'], 'the accent is written before the section');
  equal((await d.calls('set_overlay_config')).at(-1).args, { name: 'drops', config: { accent: '#123456' } }, 'stored accent');

  // Store: blank commands dropped, leading ! removed, counts.
  await loaded(d, '#st-save');
  await p.click('#st-add');
  await p.click('#st-add');
  const rows = p.locator('#st-items .store-row');
  await rows.nth(0).locator('input').first().fill('!airhorn');
  await rows.nth(1).locator('input').first().fill('   ');
  await rows.nth(2).locator('input').nth(2).fill('');
  equal(await rows.nth(0).locator('.cell > span').allTextContents(), ['command', 'name', 'Cost', 'action', 'CD'],
    'the captions a narrow card shows over each cell');
  await p.click('#st-save');
  await d.until(async () => (await d.text('#st-status')) === 'saved 2 items ✓', 'store saved');
  equal((await lastArgs(d, 'set_store')).items, [
    { command: 'airhorn', name: 'Air Horn', cost: 500, action: 'sound:airhorn', cooldown: 30, enabled: true },
    { command: 'reward', name: '', cost: 0, action: '', cooldown: 5, enabled: true }], 'store items');
  for (let i = 0; i < 3; i++) await p.locator('#st-items .store-row button').first().click();
  equal(await d.text('#st-items'), 'No items yet — add a reward viewers can buy with points.', 'empty store');
  await p.click('#st-save');
  await d.until(async () => (await d.text('#st-status')) === 'saved 0 items ✓', 'empty save');
  await d.done();
});

section('predictions: 2 to 4 outcomes, open, resolve, refusals, live pots', async () => {
  const d = await open({ answers: kAnswers, tab: 'chat' });
  const p = d.page;
  await loaded(d, '#pr-save');
  equal(await d.text('#pr-status'), 'No prediction running.', 'initial status');
  await p.click('#pr-open');
  await d.until(async () => (await d.toasts()).includes('Add a question'), 'no question');
  await p.fill('#pr-question', 'Win?');
  await p.locator('#pr-outcomes input').first().fill('Yes');
  await p.click('#pr-open');
  await d.until(async () => (await d.toasts()).includes('Need at least 2 outcomes'), 'one outcome');
  equal((await d.calls('prediction_control')).length, 0, 'nothing sent');
  equal(await p.locator('#pr-outcomes button').count(), 0, 'no remove buttons at two');
  await p.click('#pr-add');
  await p.click('#pr-add');
  await p.click('#pr-add');
  await d.until(async () => (await d.toasts()).includes('Up to 4 outcomes'), 'fifth refused');
  equal(await p.locator('#pr-outcomes input').evaluateAll((e) => e.map((x) => x.placeholder)),
    ['Outcome 1', 'Outcome 2', 'Outcome 3', 'Outcome 4'], 'four rows');
  await p.locator('#pr-outcomes input').nth(2).fill(' No ');
  await p.click('#pr-open');
  await d.until(async () => (await d.text('#pr-status')) === 'open — viewers are betting.', 'opened');
  equal(await lastArgs(d, 'prediction_control'), { action: 'open', question: 'Win?', outcomes: ['Yes', 'No'], outcome: null }, 'open');
  equal(await p.locator('#pr-resolve-btns button').allTextContents(), ['Yes', 'No'], 'resolve buttons');

  const pots = [
    [{ t: 'prediction', action: 'update', pots: [{ label: 'Yes', total: 0, bettors: 0 }, { label: 'No', total: 0, bettors: 0 }], total: 0 },
      ['0%', '0%'], 'open — viewers are betting.'],
    [{ t: 'prediction', action: 'update', pots: [{ label: 'Yes', total: 150, bettors: 2 }, { label: 'No', total: 50, bettors: 1 }], total: 0, locked: true },
      ['75%', '25%'], 'betting locked.'],
    [{ t: 'prediction', action: 'resolve', pots: [{ label: 'Yes', total: 1, bettors: 1 }, { label: 'No', total: 2, bettors: 1 }], total: 3, winner: 1 },
      ['33%', '67%'], 'resolved — "No" won.'],
  ];
  for (const [frame, pcts, status] of pots) {
    await d.frame(frame);
    equal(await p.locator('#pr-pots .pct').allTextContents(), pcts, `percentages ${JSON.stringify(frame.pots)}`);
    equal(await d.text('#pr-status'), status, 'status');
  }
  equal(await p.locator('#pr-pots .hint').first().textContent(), '1 pts · 1 bettors', 'pot line');
  await p.locator('#pr-resolve-btns button').nth(1).click();
  await d.until(async () => (await lastArgs(d, 'prediction_control')).action === 'resolve', 'resolve');
  equal(await lastArgs(d, 'prediction_control'), { action: 'resolve', question: null, outcomes: null, outcome: 1 }, 'resolve args');
  check(!(await p.locator('#pr-resolve').isVisible()), 'resolve row hidden');

  const refusal = 'Start the chat bot first (Chat tab) — it runs the prediction.';
  await p.evaluate((t) => { window.__mock.answers.prediction_control = { err: t }; }, refusal);
  await p.click('#pr-lock');
  await d.until(async () => (await d.text('#pr-status')) === refusal, 'lock refusal in the status');
  check((await d.toasts()).includes(refusal), 'lock refusal toast');
  await d.frame({ t: 'prediction', action: 'clear' });
  equal([await d.text('#pr-status'), await p.locator('#pr-pots .pot').count()], ['No prediction running.', 0], 'clear frame');

  await p.fill('#pr-bet', ' ');
  await p.click('#pr-save');
  await d.until(async () => (await d.text('#pr-status')) === 'saved.', 'settings saved');
  equal(await lastArgs(d, 'set_predictions'), { enabled: false, betCommand: '!bet' }, 'prediction settings');
  equal((await d.calls('set_overlay_config')).at(-1).args, { name: 'prediction', config: { accent: '#123456', betCommand: '!bet' } },
    'accent and bet command to the overlay');
  await d.done();
});

section('giveaway: keyword entries, one per lower-cased name, closed adds nobody, draw', async () => {
  const d = await open({ answers: kAnswers, tab: 'overlays' });
  const p = d.page;
  await loaded(d, '#gv-open');
  equal([await p.inputValue('#gv-keyword'), await p.inputValue('#gv-prize'), await d.text('#gv-status')],
    ['!Enter', 'a mouse', 'Closed.'], 'loaded giveaway');
  await d.frame({ t: 'chat', user: 'Early', text: '!enter' });
  await p.click('#gv-draw');
  await d.until(async () => (await d.text('#gv-status')) === 'no entries yet', 'closed adds nobody');
  equal((await d.calls('giveaway_draw')).length, 0, 'nothing drawn');
  await p.click('#gv-open');
  await d.until(async () => (await d.text('#gv-open')) === 'Close giveaway', 'opened');
  equal(await lastArgs(d, 'set_giveaway'), { open: true, keyword: '!enter', prize: 'a mouse' }, 'open args');
  equal(await d.text('#gv-status'), 'open — type !enter in chat to enter', 'open status');
  const frames = [
    { t: 'chat', user: 'Viewer', text: '!ENTER please' },
    { t: 'chat', user: 'viewer', text: '!enter' },
    { t: 'chat', user: 'Other', text: 'I want to !enter' },
    { t: 'chat', user: 'Third', text: '!entering' },
    { t: 'giveaway', action: 'entry', user: 'Relayed' },
    { t: 'giveaway', action: 'draw', user: 'Nobody' },
  ];
  for (const f of frames) await d.frame(f);
  equal(await d.text('#gv-count'), 'Entries: 2', 'entries');
  await p.click('#gv-draw');
  await d.until(async () => (await d.text('#gv-status')) === '🎉 winner: Viewer', 'winner');
  equal(await lastArgs(d, 'giveaway_draw'), { entrants: ['Viewer', 'Relayed'] }, 'display names as first seen');
  equal(await d.text('#gv-open'), 'Open giveaway', 'closed after the draw');
  await d.frame({ t: 'chat', user: 'Late', text: '!enter' });
  equal(await d.text('#gv-count'), 'Entries: 2', 'no entries after the draw');
  await p.click('#gv-clear');
  await d.until(async () => (await d.text('#gv-count')) === 'Entries: 0', 'cleared');
  equal(await d.text('#gv-status'), '🎉 winner: Viewer', 'the drawn winner stays shown after Clear');
  await d.done();
});

section('hidden: recent chat and giveaway entries keep up with the frames and are drawn when shown again', async () => {
  const d = await open({ answers: kAnswers, tab: 'overlays' });
  const p = d.page;
  await loaded(d, '#gv-open');
  await p.click('#gv-open');
  await d.until(async () => (await d.text('#gv-open')) === 'Close giveaway', 'opened');
  await p.waitForSelector('#hl-recent .empty', { state: 'attached' });
  await setHidden(p, true);
  const giveawayDrawn = await watchDrawing(p, '#card-giveaway');
  const recentDrawn = await watchDrawing(p, '#hl-recent');
  for (const f of [{ t: 'chat', user: 'Ann', text: '!enter', platform: 'twitch' }, { t: 'chat', user: 'Bob', text: 'hello', platform: 'kick' },
    { t: 'giveaway', action: 'entry', user: 'Dee' }, { t: 'chat', user: 'Cy', text: '!Enter now', platform: 'twitch' }]) await d.frame(f);
  equal([await giveawayDrawn(), await recentDrawn()], [0, 0], 'nothing drawn while hidden');
  await setHidden(p, false);
  equal([await d.text('#gv-count'), await d.texts('#hl-recent .recent-line span')],
    ['Entries: 3', ['!Enter now', 'hello', '!enter']], 'the current entries and lines at once when shown');
  await d.frame({ t: 'chat', user: 'Eve', text: '!enter', platform: 'twitch' });
  equal([await d.text('#gv-count'), (await d.texts('#hl-recent .recent-line span'))[0]], ['Entries: 4', '!enter'],
    'shown: each frame drawn at once');
  await p.click('#gv-draw');
  await d.until(async () => (await d.calls('giveaway_draw')).length === 1, 'drawn');
  equal(await lastArgs(d, 'giveaway_draw'), { entrants: ['Ann', 'Dee', 'Cy', 'Eve'] }, 'the entries taken while hidden count');
  await d.done();
});

section('keyboard: every input labelled, tab order, visible focus', async () => {
  for (const [tab, cards] of [['chat', ['#card-bot', '#card-clips', '#card-raid', '#card-songs', '#card-highlight', '#card-poll',
    '#card-loyalty', '#card-store', '#card-games', '#card-drops', '#card-predictions']], ['overlays', ['#card-giveaway']]]) {
    const d = await open({ answers: kAnswers, tab });
    await loaded(d, tab === 'chat' ? '#st-save' : '#gv-open');
    for (const card of cards) await keyboardCheck(d.page, card);
    await d.done();
  }
});

section('layout: each card with data and in its empty or error state, 1280x800 and 800x600', async () => {
  const failing = Object.fromEntries(['get_commands', 'get_clips', 'get_shoutout', 'get_songrequests', 'get_loyalty', 'get_store',
    'get_minigames', 'get_drops', 'get_predictions', 'get_giveaway'].map((g) => [g, { err: 'settings file unreadable' }]));
  const states = {
    data: { answers: kAnswers, after: async (d) => {
      if (!(await d.page.locator('#pr-question').isVisible())) return;
      await d.emit('bot', { kind: 'connected', login: 'streamer' });
      await d.frame({ t: 'songqueue', current: { title: 'Darude - Sandstorm', by: 'ann' }, items: [{ title: 'Song B', by: 'bo' }] });
      for (const [u, t] of [['ann', 'that clutch was insane'], ['bo', 'gg'], ['cy', 'what mouse is that?']]) {
        await d.frame({ t: 'chat', user: u, text: t, platform: 'twitch' });
      }
      await d.page.fill('#pr-question', 'Do we win this round?');
      const outs = d.page.locator('#pr-outcomes input');
      await outs.nth(0).fill('Yes');
      await outs.nth(1).fill('No');
      await d.page.click('#pr-open').catch(() => {});
      await d.settle();
      await d.frame({ t: 'prediction', action: 'update', pots: [{ label: 'Yes', total: 1200, bettors: 9 }, { label: 'No', total: 400, bettors: 3 }], total: 1600 });
    } },
    error: { answers: { ...kAnswers, ...failing } },
    empty: { answers: { ...kAnswers, get_commands: { ok: {} }, get_store: { ok: {} } } },
  };
  const cards = [['chat', '#card-bot'], ['chat', '#card-clips'], ['chat', '#card-raid'], ['chat', '#card-songs'],
    ['chat', '#card-highlight'], ['chat', '#card-poll'], ['chat', '#card-loyalty'], ['chat', '#card-store'],
    ['chat', '#card-games'], ['chat', '#card-drops'], ['chat', '#card-predictions'], ['overlays', '#card-giveaway']];
  await cardShots(open, artefacts, states, cards);
});

await runSections(sections, allCalls, binaryDir, async () => {
  await context.close();
  server.close();
}, [context]);
