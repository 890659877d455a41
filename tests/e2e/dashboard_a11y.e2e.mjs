// The dashboard for a streamer who reads with low contrast, works the keyboard or a screen reader, or asked the system
// for reduced motion, in Chromium on a scripted bridge: axe-core finds no WCAG 2.1 AA fault on any page (contrast
// included, every collapsed section open), the Home activity feed is reached and scrolled from the keyboard, changing
// a new rule's trigger or an action's kind keeps the focus on that choice, a card moved with its reorder handle says
// where it went, and a palette jump lands at once under reduced motion.
import { createRequire } from 'node:module';

import { check, equal } from './lib/check.mjs';
import { sectionBrowser } from './lib/chromium.mjs';
import { openCards, runSections } from './lib/cards.mjs';
import { serveUi } from './lib/dashboard.mjs';

const sourceDir = process.env.GC_SOURCE_DIR;
const binaryDir = process.env.GC_BINARY_DIR;
if (!sourceDir || !binaryDir) throw new Error('GC_SOURCE_DIR and GC_BINARY_DIR must be set');
const axeSource = createRequire(`${sourceDir}/tests/peers/`).resolve('axe-core/axe.min.js');

const { server, url } = await serveUi(sourceDir);
const context = await sectionBrowser();
const allCalls = [];
const sections = [];
const section = (name, fn) => sections.push({ name, fn });
const kTabs = ['home', 'setup', 'alerts', 'overlays', 'chat', 'tools', 'session', 'guide'];

const kAnswers = {
  list_alerts: { ok: { alerts: [{ id: 'a1', event: 'follow', enabled: true, media: null }] } },
  get_rules: { ok: { rules: [] } },
  set_rules: { ok: null },
  get_sounds: { ok: [] },
  obs_scenes: { ok: { scenes: ['Gameplay'], current: 'Gameplay' } },
};

section('axe-core: no WCAG 2.1 AA fault on any page at 1280x800 and 800x600', async () => {
  const d = await openCards(context, url, allCalls, { answers: kAnswers });
  const p = d.page;
  await p.addScriptTag({ path: axeSource });
  const faults = [];
  for (const [width, height] of [[1280, 800], [800, 600]]) {
    await p.setViewportSize({ width, height });
    for (const tab of kTabs) {
      await p.evaluate(async (t) => {
        (await import('./lib/pages.js')).showTab(t);
        for (const det of document.querySelectorAll(`main.grid > section.card[data-tab="${t}"] details`)) det.open = true;
      }, tab);
      await d.settle();
      const found = await p.evaluate(async () => {
        const r = await window.axe.run(document, { runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] } });
        return r.violations.flatMap((v) => v.nodes.map((n) => `${v.id}: ${n.target.join(' ')} ${n.any.map((a) => a.message).join(' ')}`.slice(0, 220)));
      });
      for (const f of found) faults.push(`${width}x${height} ${tab}: ${f}`);
      // axe leaves text over the cards' gradients undecided: no text is drawn in the dots-and-lines colour, whose
      // 3.2:1 on the page's background fails.
      const subtle = await p.evaluate(() => {
        const probe = document.createElement('i');
        probe.style.color = getComputedStyle(document.documentElement).getPropertyValue('--subtle');
        document.body.append(probe);
        const colour = getComputedStyle(probe).color;
        probe.remove();
        return [...document.querySelectorAll('main.grid *')].filter((el) => el.offsetParent !== null &&
          [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim()) &&
          getComputedStyle(el).color === colour).map((el) => `${el.className} "${el.textContent.trim().slice(0, 30)}"`);
      });
      for (const f of subtle) faults.push(`${width}x${height} ${tab}: text in --subtle: ${f}`);
    }
  }
  equal(faults, [], 'axe-core violations');
  await d.done();
});

section('keyboard: the activity feed is reached by Tab and scrolls with the arrow keys', async () => {
  const d = await openCards(context, url, allCalls, { answers: kAnswers });
  const p = d.page;
  await p.setViewportSize({ width: 1280, height: 800 });
  await p.evaluate(async () => {
    const { feed } = await import('./lib/notify.js');
    for (let i = 0; i < 60; i++) feed(`status line ${i}`);
  });
  check(await p.evaluate(() => { const f = document.getElementById('feed'); return f.scrollHeight > f.clientHeight; }),
    'the feed has more lines than it shows');
  // Tab from the card's reorder handle, the control before it, lands on the feed.
  await p.focus('#activity .layout-orb');
  await p.keyboard.press('Tab');
  equal(await p.evaluate(() => document.activeElement.id), 'feed', 'Tab reaches the feed');
  equal(await p.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Activity feed', 'its name');
  const top = await p.evaluate(() => document.getElementById('feed').scrollTop);
  await p.keyboard.press('PageDown');
  await d.until(() => p.evaluate((t) => document.getElementById('feed').scrollTop > t, top), 'the feed scrolled');
  await d.done();
});

section('automations: a new rule\'s trigger and action kinds keep the focus when changed from the keyboard', async () => {
  const d = await openCards(context, url, allCalls, { answers: kAnswers, tab: 'tools' });
  const p = d.page;
  await d.until(() => p.locator('#au-new').isEnabled(), 'the rules loaded');
  await p.click('#au-new');
  await p.focus('#au-trig-type');
  for (const want of ['bits', 'raid', 'follow']) {
    await p.selectOption('#au-trig-type', want);
    equal(await p.evaluate(() => [document.activeElement.id, document.activeElement.value]), ['au-trig-type', want],
      `the trigger choice keeps the focus after ${want}`);
  }
  await p.click('#au-add');
  await d.until(() => p.locator('#au-act-0-type').isVisible(), 'an action');
  await p.focus('#au-act-0-type');
  await p.selectOption('#au-act-0-type', 'tts');
  await d.until(() => p.evaluate(() => document.activeElement.id === 'au-act-0-type' && document.activeElement.value === 'tts'),
    'the action kind keeps the focus');
  await d.done();
});

section('reorder handle: a keyboard move is said in a live region', async () => {
  const d = await openCards(context, url, allCalls, { answers: kAnswers, tab: 'home' });
  const p = d.page;
  const orb = p.locator('#activity .layout-orb');
  await orb.focus();
  await p.keyboard.press('Home');
  const said = () => p.evaluate(() => {
    const r = document.getElementById('layout-status');
    return r && [r.getAttribute('role'), r.getAttribute('aria-live'), r.textContent];
  });
  const count = await p.evaluate(() => document.querySelectorAll('main > section.card[data-tab="home"]').length);
  equal(await said(), ['status', 'polite', `Activity card: place 1 of ${count}`], 'moved first');
  await p.keyboard.press('ArrowDown');
  equal((await said())[2], `Activity card: place 2 of ${count}`, 'one place later');
  equal(await p.evaluate(() => document.activeElement.closest('section')?.id), 'activity', 'the handle keeps the focus');
  await d.done();
});

section('palette: under reduced motion a jump to a card lands at once, below the sticky bars', async () => {
  const d = await openCards(context, url, allCalls, { answers: kAnswers, tab: 'home' });
  const p = d.page;
  await p.setViewportSize({ width: 1280, height: 800 });
  for (const [motion, smooth] of [['reduce', false], ['no-preference', true]]) {
    await p.emulateMedia({ reducedMotion: motion });
    await p.evaluate(async () => (await import('./lib/pages.js')).showTab('home'));
    await p.keyboard.press('Control+k');
    await p.fill('#palette-input', 'chest tracker');
    // Every scroll position from the jump on, frame by frame.
    await p.evaluate(() => {
      window.__scrolls = [];
      const look = () => { window.__scrolls.push(scrollY); if (window.__scrolls.length < 400) requestAnimationFrame(look); };
      requestAnimationFrame(look);
    });
    await p.keyboard.press('Enter');
    await d.until(() => p.evaluate(() => {
      const s = window.__scrolls;
      return s.length > 20 && s.at(-1) > 0 && s.slice(-10).every((y) => y === s.at(-1));
    }), 'the jump came to rest');
    const positions = await p.evaluate(() => [...new Set(window.__scrolls.filter((y) => y > 0))]);
    equal(positions.length > 1, smooth, `${motion}: positions on the way ${JSON.stringify(positions.slice(0, 5))}`);
    const [head, bars] = await p.evaluate(() => [document.querySelector('#chest-tracker').getBoundingClientRect().top,
      Math.max(...['.topbar', '.ov-sublist'].map((s) => document.querySelector(s).getBoundingClientRect().bottom))]);
    check(head >= bars, `${motion}: the card (${head}) lands below the top bar and the chip row (${bars})`);
  }
  await d.done();
});

await runSections(sections, allCalls, binaryDir, async () => {
  await context.close();
  server.close();
}, [context]);
