// What a streamer reads on the real program's dashboard (browser shell) at 1280x800 and 800x600: on every page no
// text is cut off by its box or broken inside a word, no field is too narrow, nothing lands under a sticky bar, and
// every control has an accessible name, with the program's own overlay addresses and answers.
import { check, equal, fail, kStuckMs } from './lib/check.mjs';
import { readingProblems } from './lib/fit.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { openProgram } from './lib/program_session.mjs';

inOwnNetwork();

const session = await openProgram('fit-e2e');
const { dashboard: page, context } = session;
let passed = false;
try {
  // The first-run card is dismissed as a streamer would, so it does not take the page back to home.
  await page.evaluate(() => localStorage.setItem('gc.onboardDone', '1'));
  await page.reload();
  await page.waitForFunction(() => document.querySelector('.layout-orb') !== null, null, { timeout: kStuckMs });
  // The addresses the cards show come from the program.
  await page.waitForFunction(() => /\/overlay\/pixelcatapult\.html/.test(document.getElementById('ov-sc-url')?.textContent || ''),
    null, { timeout: kStuckMs });
  const settle = () => page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
  const problems = [];
  for (const [width, height] of [[1280, 800], [800, 600]]) {
    await page.setViewportSize({ width, height });
    for (const p of await readingProblems(context, page, settle)) problems.push(`${width}x${height} ${p}`);
  }
  equal(problems, [], 'what the streamer cannot read or name');
  // Every hub address a card shows is in the one loopback form the program answers in.
  const shown = await page.evaluate(() => [...document.querySelectorAll('main.grid code, main.grid .url')]
    .map((el) => el.textContent.trim()).filter((t) => /^https?:\/\/[^/]*(localhost|127\.0\.0\.1|\[::1\])/.test(t)));
  check(shown.length > 10, `hub addresses shown: ${shown.length}`);
  equal(shown.filter((t) => !t.startsWith('http://127.0.0.1:4747/')), [], 'addresses in another loopback form');
  const game = await page.textContent('#ov-sc-url');
  const showcase = await page.textContent('#ov-sc-showcase-url');
  check(game !== showcase && showcase.startsWith(game), `arcade addresses: ${game} / ${showcase}`);
  passed = true;
  console.log('program_fit: ok');
} catch (err) {
  fail(String(err && err.stack ? err.stack : err));
} finally {
  await session.close(passed);
}
