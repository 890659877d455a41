// What a streamer reads on every page at 1280x800 in Chromium on a scripted bridge, with addresses as long as the
// program's: no text is cut off by its box (a long address wraps, so two that differ near their end never read the
// same), every control has an accessible name, and a card never used shows no error on its first, silent load.
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { check, equal } from './lib/check.mjs';
import { launchChromium } from './lib/chromium.mjs';
import { openCards, runSections } from './lib/cards.mjs';
import { serveUi } from './lib/dashboard.mjs';

const sourceDir = process.env.GC_SOURCE_DIR;
const binaryDir = process.env.GC_BINARY_DIR;
if (!sourceDir || !binaryDir) throw new Error('GC_SOURCE_DIR and GC_BINARY_DIR must be set');

const { server, url } = await serveUi(sourceDir);
const context = await launchChromium(mkdtempSync(join(tmpdir(), 'gc-fit-')));
const allCalls = [];
const sections = [];
const section = (name, fn) => sections.push({ name, fn });
const kTabs = ['home', 'setup', 'alerts', 'overlays', 'chat', 'tools', 'session', 'guide'];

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

// Elements whose own text (or chosen option) is wider than the box that shows it.
const clippedTexts = (page) => page.evaluate(() => {
  const out = [];
  const ruler = document.createElement('canvas').getContext('2d');
  for (const el of document.querySelectorAll('main.grid *')) {
    if (el.offsetParent === null || el.closest('.layout-orb')) continue;
    const cs = getComputedStyle(el);
    const what = `${el.tagName.toLowerCase()}${el.id ? `#${el.id}` : ''}`;
    if (el.tagName === 'SELECT') {
      const option = el.selectedOptions[0];
      if (!option) continue;
      ruler.font = cs.font;
      const room = el.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
      if (ruler.measureText(option.textContent).width > room + 1) out.push(`${what} "${option.textContent}"`);
      continue;
    }
    if (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA') continue;  // typed text scrolls in its field
    const ownText = [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim());
    if (!ownText || cs.overflowX === 'visible') continue;
    if (el.scrollWidth > el.clientWidth + 1) out.push(`${what} "${el.textContent.trim().slice(0, 60)}"`);
  }
  return out;
});

// Controls of the page's accessibility tree without a name.
const kControlRoles = new Set(['button', 'textbox', 'combobox', 'checkbox', 'slider', 'spinbutton', 'radio', 'switch',
  'searchbox', 'listbox', 'link', 'menuitem', 'tab']);
async function unnamedControls(page) {
  const cdp = await context.newCDPSession(page);
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  const out = [];
  for (const n of nodes) {
    if (n.ignored || !kControlRoles.has(n.role?.value) || String(n.name?.value ?? '').trim()) continue;
    const { node } = await cdp.send('DOM.describeNode', { backendNodeId: n.backendDOMNodeId });
    const attrs = node.attributes || [];
    const id = attrs[attrs.indexOf('id') + 1];
    out.push(`${n.role.value} ${node.nodeName.toLowerCase()}${attrs.includes('id') ? `#${id}` : ''}`);
  }
  await cdp.detach();
  return out;
}

section('every page at 1280x800: no clipped text, every control named', async () => {
  const d = await openCards(context, url, allCalls, { answers: kConnected });
  await d.page.setViewportSize({ width: 1280, height: 800 });
  await d.until(async () => (await d.text('#cc-test-platform option')).includes('TikTok'), 'every destination connected');
  const problems = [];
  for (const tab of kTabs) {
    await d.page.evaluate((t) => {
      showTab(t);
      for (const det of document.querySelectorAll(`main.grid > section.card[data-tab="${t}"] details`)) det.open = true;
    }, tab);
    await d.settle();
    for (const p of await clippedTexts(d.page)) problems.push(`${tab}: clipped ${p}`);
    for (const p of await unnamedControls(d.page)) problems.push(`${tab}: no name for ${p}`);
  }
  equal(problems, [], 'what the streamer cannot read or name');
  // The arcade's two addresses differ only at their end, and both read whole.
  const [game, showcase] = [await d.text('#ov-sc-url'), await d.text('#ov-sc-showcase-url')];
  check(game !== showcase && showcase.endsWith('mode=showcase'), `arcade addresses ${game} / ${showcase}`);
  await d.done();
});

section('standings: the silent first load of a card never used shows no error; asking again does', async () => {
  const d = await openCards(context, url, allCalls, { answers: { ...kAnswers, twitch_running: { ok: false } }, tab: 'home' });
  const p = d.page;
  const asked = [];
  await p.route('http://127.0.0.1:9/**', (route) => { asked.push(route.request().url()); return route.abort('connectionrefused'); });
  await p.evaluate(() => showTab('overlays'));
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
});
