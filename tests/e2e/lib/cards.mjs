// Helpers of the card tests on the scripted bridge: a page opened on one dashboard page with its call log and
// event emitter, the keyboard check of a card and the layout checks (and pictures) of cards in their states.
import { join } from 'node:path';

import { check, fail, kStuckMs } from './check.mjs';
import { contractProblems, exportCommandTable } from './contract.mjs';
import { openMockDashboard } from './dashboard.mjs';
import { readingFaults } from './fit.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// `allCalls` collects every call of every page, for the contract check at the end.
// The page's hub event stream is a stand-in whose frames the test hands over (`frame`); the real stream is driven by
// the whole-program tests.
function scriptedPageHooks() {
  const sources = [];
  window.__sources = sources;
  window.__frame = (f) => { for (const s of sources) if (s.onmessage) s.onmessage({ data: typeof f === 'string' ? f : JSON.stringify(f) }); };
  window.EventSource = class {
    constructor(url) { this.url = url; sources.push(this); }
    close() {}
  };
  // Every toast the page shows, kept after it fades: a toast lives seconds, and a busy machine may let one come and
  // go between two looks of the test.
  window.__toastLog = [];
  new MutationObserver((changes) => {
    for (const c of changes) {
      for (const n of c.addedNodes) if (n.classList?.contains('toast') && n.parentElement?.id === 'toasts') window.__toastLog.push(n.textContent);
    }
  }).observe(document, { childList: true, subtree: true });
}

export async function openCards(context, url, allCalls, { answers = {}, tab = 'home', storage = {}, hub, clock, init } = {}) {
  // The first-run checklist would take the page to home at start: finished unless a test says otherwise (null).
  const stored = Object.fromEntries(Object.entries({ 'gc.tab': tab, 'gc.onboardDone': '1', ...storage }).filter(([, v]) => v !== null));
  const d = await openMockDashboard(context, url, { answers, storage: stored, hub, clock,
    init: [scriptedPageHooks, ...[].concat(init || [])] });
  const p = d.page;
  const until = async (fn, what, ms = kStuckMs) => {
    for (const end = Date.now() + ms; Date.now() < end; await sleep(25)) if (await fn()) return;
    fail(`${what} never happened`);
  };
  return {
    page: p,
    errors: d.errors,
    until,
    text: (sel) => p.locator(sel).first().textContent(),
    texts: (sel) => p.locator(sel).allTextContents(),
    calls: async (cmd) => (await d.calls()).filter((c) => !cmd || c.cmd === cmd),
    emit: async (event, payload) => {
      await p.evaluate(([e, pl]) => window.__mock.emit(e, pl), [event, payload]);
      await p.evaluate(() => new Promise((r) => setTimeout(r, 0)));
    },
    // Lets the page's pending answers and their handlers run.
    settle: () => p.evaluate(() => new Promise((r) => setTimeout(r, 60))),
    frame: async (f) => {
      await p.evaluate((x) => window.__frame(x), f);
      await p.evaluate(() => new Promise((r) => setTimeout(r, 0)));
    },
    feedLines: () => p.locator('#feed .line .text').allTextContents(),
    // Every toast shown since the page opened, in order.
    toasts: () => p.evaluate(() => window.__toastLog.slice()),
    done: async () => {
      allCalls.push(...(await d.calls()));
      if (d.errors.length) fail(`page errors: ${d.errors.join('\n')}`);
      await p.close();
    },
  };
}

// Every control of the card has a name; Tab walks its controls in document order, and each shows a focus mark.
export async function keyboardCheck(page, cardSel) {
  const unlabelled = await page.evaluate((sel) => [...document.querySelectorAll(`${sel} input, ${sel} select, ${sel} textarea`)]
    .filter((el) => el.type !== 'hidden' && !el.closest('label') && !el.getAttribute('aria-label') &&
      !(el.id && document.querySelector(`label[for="${el.id}"]`)))
    .map((el) => el.id || el.outerHTML.slice(0, 60)), cardSel);
  check(unlabelled.length === 0, `${cardSel}: controls without a label: ${unlabelled.join(', ')}`);
  const expected = await page.evaluate((sel) => {
    const card = document.querySelector(sel);
    for (const d of card.querySelectorAll('details')) d.open = true;
    return [...card.querySelectorAll('button, input, select, textarea, a[href], summary')]
      .filter((el) => !el.disabled && el.offsetParent !== null && el.tabIndex >= 0)
      .map((el, i) => { el.dataset.kb = String(i); return String(i); });
  }, cardSel);
  check(expected.length > 0, `${cardSel}: nothing to focus`);
  await page.evaluate((sel) => { const first = document.querySelector(`${sel} [data-kb="0"]`); first.focus(); }, cardSel);
  const seen = ['0'];
  for (let i = 1; i < expected.length; i++) {
    await page.keyboard.press('Tab');
    const state = await page.evaluate(() => {
      const el = document.activeElement;
      const cs = getComputedStyle(el);
      const marked = (cs.outlineStyle !== 'none' && parseFloat(cs.outlineWidth) > 0) || cs.boxShadow !== 'none';
      return { kb: el.dataset.kb ?? `outside: ${el.id || el.tagName}`, marked, id: el.id || el.tagName };
    });
    if (!state.marked) fail(`${cardSel}: focused ${state.id} shows no focus mark`);
    seen.push(state.kb);
  }
  if (seen.join() !== expected.join()) fail(`${cardSel}: tab order ${seen.join()} instead of ${expected.join()}`);
}

// No text of the card is cut off or broken inside a word, no field of it is too narrow, nothing of it is under a
// sticky bar, and nothing sticks out of it.
export async function layoutProblems(page, cardSel) {
  const faults = await page.evaluate(readingFaults, cardSel);
  return faults.concat(await page.evaluate((sel) => {
    const card = document.querySelector(sel);
    const box = card.getBoundingClientRect();
    const problems = [];
    for (const el of card.querySelectorAll('*')) {
      if (el.offsetParent === null || el.closest('.layout-orb, option, .yt-link, .sr-only')) continue;
      const r = el.getBoundingClientRect();
      if (r.width === 0) continue;
      if (r.right > box.right + 1 || r.left < box.left - 1) problems.push(`${el.tagName}#${el.id} sticks out`);
      const cs = getComputedStyle(el);
      if (['BUTTON', 'SPAN', 'B', 'P', 'SUMMARY', 'H2'].includes(el.tagName) && cs.overflow !== 'visible' &&
        el.scrollWidth > el.clientWidth + 1) problems.push(`${el.tagName}#${el.id} "${el.textContent.slice(0, 30)}" clipped`);
    }
    return problems;
  }, cardSel));
}

// The ids of the cards a dashboard page shows, in the order it shows them (the grid's order, then the document's).
export function shownCards(page, tab) {
  return page.evaluate((t) => [...document.querySelectorAll(`main > [data-tab="${t}"]`)]
    .map((card, i) => ({ card, i, order: Number(getComputedStyle(card).order) || 0 }))
    .filter(({ card }) => card.offsetParent !== null)
    .sort((a, b) => a.order - b.order || a.i - b.i)
    .map(({ card }) => card.id), tab);
}

// Pictures that only a person reads are written when asked: GC_SCREENSHOTS=1 (`make screenshots` writes them all).
export const kScreenshots = process.env.GC_SCREENSHOTS === '1';

// Takes the picture of `target` (a page or a locator) into `path` when pictures are asked for.
export async function keepPicture(target, path, options = {}) {
  if (kScreenshots) await target.screenshot({ path, ...options });
}

// Each card in each of its states at 1280x800 and 800x600: no text of it cut off, nothing sticking out of it.
// states: { name: { answers, storage, after(d) } }; cards: [[tab, selector]]. One page per state and dashboard page,
// resized for the second size. With pictures asked for: card-<id>-<state>-<w>x<h>.png.
export async function cardShots(open, dir, states, cards) {
  for (const [state, { answers, storage = {}, after }] of Object.entries(states)) {
    for (const tab of [...new Set(cards.map(([t]) => t))]) {
      const d = await open({ answers, tab, storage });
      let first = true;
      for (const [w, h] of [[1280, 800], [800, 600]]) {
        await d.page.setViewportSize({ width: w, height: h });
        await d.settle();
        if (first && after) await after(d);
        first = false;
        await d.page.evaluate(() => scrollTo(0, 0));
        await d.settle();
        for (const [t, sel] of cards) {
          if (t !== tab) continue;
          const problems = await layoutProblems(d.page, sel);
          if (problems.length) fail(`${sel} ${state} at ${w}x${h}: ${problems.join('; ')}`);
          if (!kScreenshots) continue;
          // The whole page's picture, cut to the card: the sticky top bar stays at the page's top, off the card.
          const clip = await d.page.evaluate((s) => {
            const r = document.querySelector(s).getBoundingClientRect();
            return { x: r.left + scrollX, y: r.top + scrollY, width: r.width, height: r.height };
          }, sel);
          await d.page.screenshot({ path: join(dir, `card-${sel.slice(1)}-${state}-${w}x${h}.png`), fullPage: true, clip });
        }
      }
      await d.done();
    }
  }
}

// Runs every section (a failed one does not stop the others), each in fresh contexts of the `browsers` (from
// `sectionBrowser`), then checks every call the pages made, with its real values, against the program's command table;
// `close` runs last whatever happened. Each section's time is printed beside its verdict.
export async function runSections(sections, allCalls, binaryDir, close, browsers = []) {
  let failed = 0;
  try {
    for (const s of sections) {
      for (const b of browsers) await b.fresh();
      const start = Date.now();
      const took = () => `(${((Date.now() - start) / 1000).toFixed(1)} s)`;
      try {
        await s.fn();
        console.log(`ok   ${s.name} ${took()}`);
      } catch (err) {
        failed += 1;
        console.log(`FAIL ${s.name} ${took()}: ${err.stack || err}`);
      }
    }
    const table = exportCommandTable(binaryDir);
    const { problems } = contractProblems(allCalls.map((c) => ({ ...c, where: `runtime ${c.cmd}` })), table);
    if (problems.length) { failed += 1; console.log(`FAIL contract:\n${problems.join('\n')}`); }
  } finally {
    await close();
  }
  if (failed) fail(`${failed} of ${sections.length} sections failed`);
}
