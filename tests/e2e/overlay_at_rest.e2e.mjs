// Overlay pages at rest draw nothing: every animation on a stream page ends (none loops forever while nothing
// changes), no card asks for a backdrop blur the transparent page cannot show, a hidden card's animations wait, and
// a change plays the page's finished looks again. Read from the pages' own animation lists in Chromium, so nothing
// here waits for time to pass.
import { check, equal, fail } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { postFrame } from './lib/overlay_pages.mjs';
import { openOverlayPage, openProgram } from './lib/program_session.mjs';

inOwnNetwork();

const session = await openProgram('overlay-at-rest');
const { context } = session;

// Pages whose whole look is motion (a starting-soon screen, a moving backdrop, a game) are scenes, not stream
// overlays that sit over the game all evening.
const kScenes = new Set(['loading', 'scene', 'pixelcatapult']);
// The soundboard's equalizer moves for as long as its sound plays and goes with its toast (the demo keeps two).
const kWhilePlaying = new Set(['sounds']);
const kPages = ['overlay', 'chat', 'goals', 'nowplaying', 'uptime', 'labels', 'keyboard', 'subathon', 'counter', 'social',
  'banner', 'songs', 'poll', 'prediction', 'giveaway', 'valorant-rr', 'standings', 'cam', 'tourney', 'sounds',
  'leaderboard', 'audience', 'highlight', 'panel', 'mouse', 'drops', 'chest-counter', 'label'];

const endless = () => document.getAnimations()
  .filter((a) => a.effect && a.effect.getComputedTiming().iterations === Infinity)
  .map((a) => `${a.animationName || a.constructor.name} on ${a.effect.target && (a.effect.target.id || a.effect.target.className)}`);
const blurred = () => [...document.querySelectorAll('*')]
  .filter((e) => getComputedStyle(e).backdropFilter !== 'none' && !e.classList.contains('gc-frost'))
  .map((e) => e.id || e.className);

// Asks the page until `fn` holds: for pages on a paused clock, whose own timers and frames do not run.
async function untilShown(page, fn, what, arg) {
  for (let i = 0; i < 300; i++) {
    if (await page.evaluate(fn, arg)) return;
    await new Promise((r) => setTimeout(r, 200));
  }
  fail(`${what} never happened`);
}

// What the page writes into its card from now on: [id, text] of each node whose content changes, [id, attribute] of
// each attribute set.
const watchWrites = () => {
  window.__writes = [];
  new MutationObserver((records) => {
    for (const r of records) {
      const node = r.type === 'characterData' ? r.target.parentNode : r.target;
      window.__writes.push([node.id || node.className, r.type === 'attributes' ? r.attributeName : node.textContent]);
    }
  }).observe(document.getElementById('card'), { subtree: true, childList: true, characterData: true, attributes: true });
};
const takeWrites = () => window.__writes.splice(0);

// Two rendering steps of the page: the animation events of the first are sent by then.
const nextFrames = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));

let passed = false;
try {
  let hex = 0;
  for (const name of kPages) {
    if (kScenes.has(name)) continue;
    // The demo content shows each page with something on it, the state a streamer's scene has for hours.
    const page = await context.newPage();
    await page.setViewportSize({ width: 1920, height: 1080 });
    equal((await page.goto(`http://gc-${(++hex).toString(16)}.localhost:4747/overlay/${name}.html?demo=1`)).status(),
      200, `${name} page`);
    await page.waitForFunction(() => document.readyState === 'complete' &&
      (!window.__glowcastPage || window.__glowcastPage.connected));
    if (!kWhilePlaying.has(name)) equal(await page.evaluate(endless), [], `${name}: animations that never end`);
    equal(await page.evaluate(blurred), [], `${name}: backdrop blur on a transparent page`);
    await page.close();
  }

  // Uptime: the live dot pulses for a while, then rests; a new session plays it again.
  const uptime = await openOverlayPage(context, 'uptime', 'a0');
  await postFrame('http://127.0.0.1:4747', '/chat', { t: 'session', startedAt: Date.now() - 60000 });
  await uptime.waitForFunction(() => document.getElementById('card').dataset.state === 'live');
  check(await uptime.evaluate(() => {
    const a = document.querySelector('.gc-dot').getAnimations()[0];
    return Boolean(a) && a.playState === 'running';
  }), 'the live dot pulses when the session starts');
  // The page keeps a look from its animationstart, sent at the next rendering step: ended before it, it is never seen.
  await uptime.evaluate(nextFrames);
  await uptime.evaluate(() => document.querySelector('.gc-dot').getAnimations()[0].finish());
  equal(await uptime.evaluate(() => document.querySelector('.gc-dot').getAnimations().length), 0, 'the pulse rests');
  await postFrame('http://127.0.0.1:4747', '/chat', { t: 'session', startedAt: Date.now() - 30000 });
  await uptime.waitForFunction(() => document.querySelector('.gc-dot').getAnimations()
    .some((a) => a.playState === 'running'));

  // Goals: the bars' sheen ends, and the next counted event plays it again.
  const goals = await context.newPage();
  await goals.goto('http://gc-a1.localhost:4747/overlay/goals.html?demo=1');
  await goals.waitForFunction(() => document.getAnimations().some((a) => a.animationName === 'gc-sheen'));
  await goals.evaluate(nextFrames);
  await goals.evaluate(() => {
    for (const a of document.getAnimations()) if (a.animationName === 'gc-sheen') a.finish();
  });
  await postFrame('http://127.0.0.1:4747', '/fire', { capability: 'alert', event: 'follow', source: 'twitch',
    vars: { name: 'fan' } });
  await goals.waitForFunction(() => document.getAnimations()
    .some((a) => a.animationName === 'gc-sheen' && a.playState === 'running'));

  // Now playing with no track: the card is hidden and its equalizer waits.
  const nowplaying = await openOverlayPage(context, 'nowplaying', 'a2');
  equal(await nowplaying.evaluate(() => [document.getElementById('card').classList.contains('gc-off'),
    document.getAnimations().filter((a) => a.playState === 'running').map((a) => a.animationName)]), [true, []],
  'a hidden now-playing card animates nothing');

  // Song requests with no song: the hidden card's dot and disc wait, though the page's own rule spins the disc.
  const songs = await openOverlayPage(context, 'songs', 'a3');
  await songs.waitForFunction(() => document.getElementById('how').textContent !== '');
  equal(await songs.evaluate(() => [document.getElementById('card').classList.contains('gc-off'),
    document.getAnimations().filter((a) => a.playState === 'running').map((a) => a.animationName)]), [true, []],
  'a hidden song card animates nothing');

  // Uptime writes only what changed, on the page's own clock: offline nothing at all (and nothing moves), live the
  // time once a second, in clock mode the time when the minute turns.
  const ticking = await context.newPage();
  await ticking.setViewportSize({ width: 960, height: 540 });
  await ticking.clock.install();
  await ticking.goto('http://gc-a4.localhost:4747/overlay/uptime.html');
  await untilShown(ticking, () => window.__glowcastPage && window.__glowcastPage.connected &&
    document.getElementById('card').dataset.state === 'offline', 'the offline uptime card');
  const second = Math.ceil(await ticking.evaluate(() => Date.now()) / 1000) * 1000 + 1000;
  await ticking.clock.pauseAt(second);
  await ticking.evaluate(watchWrites);
  await ticking.clock.runFor(10000);
  equal(await ticking.evaluate(() => [window.__writes.splice(0), document.getElementById('time').textContent,
    document.getAnimations().filter((a) => a.playState === 'running').map((a) => a.animationName)]),
  [[], 'Offline', []], 'an offline uptime card over ten seconds');
  await postFrame('http://127.0.0.1:4747', '/chat', { t: 'session', startedAt: second + 10000 - 60000 });
  await untilShown(ticking, () => document.getElementById('card').dataset.state === 'live', 'the live uptime card');
  await ticking.evaluate(takeWrites);
  await ticking.clock.runFor(3005);
  equal(await ticking.evaluate(takeWrites), [['time', '1:01'], ['time', '1:02'], ['time', '1:03']],
    'a live uptime card over three seconds');
  await postFrame('http://127.0.0.1:4747', '/chat', { t: 'overlay', name: 'uptime', config: { mode: 'clock' } });
  await untilShown(ticking, () => document.getElementById('card').dataset.state === 'clock', 'the uptime clock');
  await ticking.evaluate(takeWrites);
  const minute = () => document.getElementById('time').textContent;
  const before = await ticking.evaluate(minute);
  await ticking.clock.runFor(60000);
  equal((await ticking.evaluate(takeWrites)).map(([id]) => id), ['time'], 'the uptime clock over a minute');
  check(await ticking.evaluate(minute) !== before, 'the uptime clock turns to the next minute');
  await ticking.close();

  // A busy chat comes in by groups, with motion and without, on the page's own clock: a line after a quiet spell
  // shows at the next frame, the lines that come within a second of it wait and show together, and each group rises
  // in once, as one (reduced motion: at once).
  for (const [host, query, rise] of [['a5', '', '0.2s'], ['a6', '?motion=0', '0.001s']]) {
    const chat = await context.newPage();
    await chat.clock.install();
    await chat.goto(`http://gc-${host}.localhost:4747/overlay/chat.html${query}`);
    await untilShown(chat, () => window.__glowcastPage && window.__glowcastPage.connected, 'the chat page');
    await chat.clock.pauseAt(Math.ceil(await chat.evaluate(() => Date.now()) / 1000) * 1000 + 1000);
    const lines = () => [...document.querySelectorAll('#chat .msg .text')].map((e) => e.textContent);
    const say = async (text) => {
      const seen = await chat.evaluate(() => window.__glowcastPage.frames);
      await postFrame('http://127.0.0.1:4747', '/chat', { t: 'chat', platform: 'twitch', user: 'Ann', text });
      await untilShown(chat, (n) => window.__glowcastPage.frames > n, `the chat line "${text}" arriving`, seen);
    };
    const what = query || 'with motion';
    await say('one');
    await chat.clock.runFor(20);
    equal(await chat.evaluate(lines), ['one'], `${what}: a line after a quiet spell`);
    await say('two');
    await say('three');
    await chat.clock.runFor(500);
    equal(await chat.evaluate(lines), ['one'], `${what}: lines half a second later`);
    await chat.clock.runFor(520);
    equal(await chat.evaluate(lines), ['one', 'two', 'three'], `${what}: lines a second later`);
    const groups = () => [...document.querySelectorAll('#chat > .group')].map((g) => [
      [...g.querySelectorAll('.msg .text')].map((e) => e.textContent), getComputedStyle(g).animationName,
      getComputedStyle(g).animationDuration, [...g.querySelectorAll('.msg')].some((m) => m.getAnimations().length > 0)]);
    equal(await chat.evaluate(groups), [[['one'], 'gc-chat-rise', rise, false],
      [['two', 'three'], 'gc-chat-rise', rise, false]], `${what}: one rise-in per group, none per line`);
    // A group right after the last one waits its second too, and rises in on its own.
    await say('four');
    await chat.clock.runFor(500);
    equal(await chat.evaluate(lines), ['one', 'two', 'three'], `${what}: a line just after a group`);
    await chat.clock.runFor(520);
    equal((await chat.evaluate(groups)).map(([texts]) => texts), [['one'], ['two', 'three'], ['four']],
      `${what}: the next group a second after the last`);
    // Fewer lines kept: the oldest go, across groups, and a group left empty goes with them.
    await postFrame('http://127.0.0.1:4747', '/chat', { t: 'overlay', name: 'chat', config: { max: 2 } });
    await untilShown(chat, () => document.querySelectorAll('#chat .msg').length === 2, `${what}: two lines kept`);
    equal((await chat.evaluate(groups)).map(([texts]) => texts), [['three'], ['four']], `${what}: the two newest kept`);
    await chat.close();
  }
  passed = true;
} finally {
  await session.close(passed);
}
