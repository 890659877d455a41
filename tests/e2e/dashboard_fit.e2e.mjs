// What a streamer reads on every page at 1280x800 and 800x600 in Chromium on a scripted bridge, with addresses as long
// as the program's: no text is cut off by its box (a long address wraps, so two that differ near their end never read
// the same) or broken inside a word, no field is too narrow for what is typed in it, no text is under a sticky bar
// (a jump to a card lands below them), every control has an accessible name, and a card never used shows no error on
// its first, silent load.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { check, equal } from './lib/check.mjs';
import { sectionBrowser } from './lib/chromium.mjs';
import { openCards, runSections } from './lib/cards.mjs';
import { serveUi, showPage } from './lib/dashboard.mjs';
import { readingProblems } from './lib/fit.mjs';

const sourceDir = process.env.GC_SOURCE_DIR;
const binaryDir = process.env.GC_BINARY_DIR;
if (!sourceDir || !binaryDir) throw new Error('GC_SOURCE_DIR and GC_BINARY_DIR must be set');

const { server, url } = await serveUi(sourceDir);
const dir = join(binaryDir, 'e2e-artifacts');
mkdirSync(dir, { recursive: true });
const context = await sectionBrowser();
const allCalls = [];
const sections = [];
const section = (name, fn) => sections.push({ name, fn });

// Each overlay's address as the program answers it: a per-source host name in front of the page.
const kOverlays = ['counter', 'banner', 'goals', 'labels', 'chest-counter', 'scene', 'loading', 'pixelcatapult',
  'subathon', 'tourney', 'standings', 'valorant-rr', 'dropmap', 'social', 'cam', 'label', 'nowplaying', 'uptime',
  'keyboard', 'mouse', 'controller', 'leaderboard', 'songs', 'highlight', 'poll', 'drops', 'predictions', 'giveaway',
  'settings', 'snipers', 'audience', 'panel', 'sounds'];
const address = (name) => `http://gc-5f0c2e9a41d7b3c8.localhost:4747/overlay/${name}.html`;
const kAnswers = {
  overlay_url: { arg: 'name', per: { ...Object.fromEntries(kOverlays.map((n) => [n, { ok: address(n) }])), '*': { ok: address('overlay') } } },
  chat_overlay_url: { ok: address('chat') },
  hub_url: { ok: address('overlay') },
  tournament_service_url: { ok: 'http://127.0.0.1:9/tournaments-api' },
  get_overlay_config: { ok: {} },
  list_alerts: { ok: { alerts: [] } },
};
// Every chat destination connected: the cockpit's "Test destination" names them all.
const kConnected = { ...kAnswers, twitch_running: { ok: true }, twitch_has_auth: { ok: true }, chat_running: { ok: true } };

section('every page at 1280x800 and 800x600: nothing clipped, broken, too narrow or under a bar; every control named', async () => {
  const d = await openCards(context, url, allCalls, { answers: kConnected });
  await d.until(async () => (await d.text('#cc-test-platform option')).includes('TikTok'), 'every destination connected');
  const problems = [];
  for (const [width, height] of [[1280, 800], [800, 600]]) {
    await d.page.setViewportSize({ width, height });
    for (const p of await readingProblems(context.context, d.page, d.settle, `${dir}/fit-${width}x${height}`)) problems.push(`${width}x${height} ${p}`);
  }
  equal(problems, [], 'what the streamer cannot read or name');
  // The arcade's two addresses differ only at their end, and both read whole.
  const [game, showcase] = [await d.text('#ov-sc-url'), await d.text('#ov-sc-showcase-url')];
  check(game !== showcase && showcase.endsWith('mode=showcase'), `arcade addresses ${game} / ${showcase}`);
  await d.done();
});

section('a name with an "x" between digits reads as typed, not as "1920×1080"', async () => {
  const d = await openCards(context, url, allCalls, { answers: kAnswers });
  // In a card's text and in a button, whose style sets the whole font anew.
  for (const where of ['main.grid > section.card', 'main.grid > section.card .btn']) {
    const widths = await d.page.evaluate(async (sel) => {
      await document.fonts.ready;
      const box = [...document.querySelectorAll(sel)].find((e) => e.offsetParent !== null);
      const width = (text) => {
        const s = document.createElement('span');
        s.textContent = text;
        box.append(s);
        const w = s.getBoundingClientRect().width;
        s.remove();
        return w;
      };
      // The web font draws "×" wider than "x": a substituted "x" shows in the width of the whole.
      return { whole: width('8x8'), times: width('8×8'), pieces: 2 * width('8') + width('x') };
    }, where);
    check(widths.times !== widths.pieces, `the font tells "x" from "×" apart: ${JSON.stringify(widths)}`);
    equal(widths.whole, widths.pieces, `"8x8" in ${where} is drawn with the letter x (${JSON.stringify(widths)})`);
  }
  await d.done();
});

section('standings: the silent first load of a card never used shows no error; asking again does', async () => {
  const d = await openCards(context, url, allCalls, { answers: { ...kAnswers, twitch_running: { ok: false } }, tab: 'home' });
  const p = d.page;
  const asked = [];
  await p.route('http://127.0.0.1:9/**', (route) => { asked.push(route.request().url()); return route.abort('connectionrefused'); });
  await showPage(p, 'overlays');
  await d.until(() => asked.some((u) => u.includes('/tournaments?')), 'the silent load of the standings card');
  await d.settle();
  await d.until(async () => !(await p.isDisabled('#ts-load')), 'the silent load over');
  equal([await d.text('#ts-status'), await p.locator('#ts-status.err').count()], ['', 0], 'the status after the silent load');
  await p.click('#ts-load');
  await d.until(async () => (await d.text('#ts-status')) === "couldn't reach the standings service", 'the asked-for load fails');
  equal(await p.locator('#ts-status.err').count(), 1, 'an asked-for failure is shown as an error');
  await d.done();
});

await runSections(sections, allCalls, binaryDir, async () => {
  await context.close();
  server.close();
}, [context]);
