// The real program on a fresh data root with the packaged overlays, its outside services pointed at loopback peers
// (GLOWCAST_ENDPOINTS), the dashboard open in Chromium through the browser backend, and a page on the hub that keeps
// every frame of /events. Call inside inOwnNetwork(): the hub has its fixed port 4747 in the test's own network.
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { equal, fail, kStuckMs } from './check.mjs';
import { launchChromium } from './chromium.mjs';
import { checkNoPanics, copyPackagedOverlay, dashboardAddress, launch } from './program.mjs';

export const kHub = 'http://127.0.0.1:4747';

// An overlay page as an OBS browser source shows it, on a host name of its own (`gc-<hex>.localhost`, as OBS gives
// every source): the browser holds at most six connections per host, and every open page keeps one event stream.
// Answers once the page's stream is open.
export async function openOverlayPage(context, name, hex, { width = 960, height = 540 } = {}) {
  const page = await context.newPage();
  await page.setViewportSize({ width, height });
  const u = new URL(kHub);
  u.hostname = `gc-${hex}.localhost`;
  equal((await page.goto(`${u.origin}/overlay/${name}.html`)).status(), 200, `${name} page`);
  await page.waitForFunction(() => window.__glowcastPage && window.__glowcastPage.connected, null, { timeout: kStuckMs });
  return page;
}

// `endpoints`: the GLOWCAST_ENDPOINTS object. `events`: dashboard event names the page records (`eventsFromStart`:
// from the page's first moment, not only once it has loaded). `prepare({root,
// home})` writes files before the program starts. `env`: more environment (GLOWCAST_CA_FILE, say). `keepDisplay`: the
// program keeps the test's X display (the dashboard is still served in the browser). `clock`: the dashboard runs on
// Playwright's clock, which goes as the wall's until the test pauses it.
export async function openProgram(label,
  { endpoints = {}, events = [], eventsFromStart = false, prepare, env: extraEnv = {}, keepDisplay = false,
    clock = false } = {}) {
  const bin = process.env.GLOWCAST_BIN;
  const sourceDir = process.env.GC_SOURCE_DIR;
  if (!bin || !sourceDir) throw new Error('GLOWCAST_BIN and GC_SOURCE_DIR must be set');
  const scratch = mkdtempSync(join(tmpdir(), `gc-${label}-`));
  const root = join(scratch, 'root');
  const home = join(scratch, 'home');
  const tools = join(scratch, 'bin');
  for (const dir of [root, home, tools]) mkdirSync(dir);
  copyPackagedOverlay(join(root, 'overlay'));
  // The streamer's browser: addresses the program opens are written to a file instead.
  const opened = join(scratch, 'opened.txt');
  writeFileSync(join(tools, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(join(tools, 'xdg-open'), 0o755);
  const endpointsFile = join(scratch, 'endpoints.json');
  writeFileSync(endpointsFile, JSON.stringify(endpoints));
  if (prepare) prepare({ root, home });

  const env = { ...process.env, HOME: home, GC_ROOT: root, GLOWCAST_SHELL: 'browser',
    GLOWCAST_ENDPOINTS: endpointsFile, PATH: `${tools}:${process.env.PATH}`, ...extraEnv };
  delete env.XDG_CONFIG_HOME;
  if (!keepDisplay) delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  let program = launch(bin, [], { env, name: 'glowcast' });
  let context;
  try {
    const address = await dashboardAddress(program, 60000);
    context = await launchChromium(join(scratch, 'profile'));
    const dashboard = await context.newPage();
    const pageErrors = [];
    dashboard.on('pageerror', (e) => pageErrors.push(String(e)));
    // With `eventsFromStart`, the events are recorded where the bridge hands them to the page, from its first one:
    // the dashboard's own cards listen before they start anything, and what they start (a saved Twitch sign-in
    // connecting by itself, say) may report before a listener added after the page loaded is registered.
    if (eventsFromStart) {
      await dashboard.addInitScript((names) => {
        window.__events = [];
        let ipc;
        Object.defineProperty(window, '__GC_IPC__', {
          configurable: true,
          get: () => ipc,
          set: (value) => {
            ipc = value;
            const onEvent = value.onEvent.bind(value);
            value.onEvent = (sink) => onEvent((event, ids, payload) => {
              if (names.includes(event)) window.__events.push({ name: event, payload });
              sink(event, ids, payload);
            });
          },
        });
      }, events);
    }
    if (clock) await dashboard.clock.install();
    equal((await dashboard.goto(address)).status(), 200, 'dashboard status');
    // Listening here too makes sure the page is sent every named event, whoever else listens.
    await dashboard.evaluate(([names, fromStart]) => {
      if (!fromStart) window.__events = [];
      return Promise.all(names.map((n) => window.__GLOWCAST__.event.listen(n, (e) => {
        if (!fromStart) window.__events.push({ name: n, payload: e.payload });
      })));
    }, [events, eventsFromStart]);

    // Frames as an overlay receives them. The browser opens the stream again by itself after a restart, naming the
    // last alert it got; `__opens` counts the opens.
    const frames = await context.newPage();
    equal((await frames.goto(`${kHub}/overlay/overlay.html?preview=1`)).status(), 200, 'hub page status');
    await frames.evaluate(() => new Promise((resolve) => {
      window.__frames = [];
      window.__opens = 0;
      const source = new EventSource('/events');
      source.onopen = () => {
        window.__opens++;
        resolve();
      };
      source.onmessage = (e) => window.__frames.push(JSON.parse(e.data));
    }));

    const invoke = (name, args = {}) => dashboard.evaluate(([n, a]) => window.__GLOWCAST__.core.invoke(n, a)
      .then((ok) => ({ ok }), (err) => ({ err })), [name, args]);
    // Waits until `fn(list, arg)` is truthy for the recorded dashboard events / hub frames and returns its value.
    // `fn` runs in the page: it sees only its parameters, and `arg` must be JSON.
    const waitIn = async (page, key, fn, what, arg = null, ms = kStuckMs) => {
      const expression = `(${fn.toString()})(window.${key}, ${JSON.stringify(arg)}) || false`;
      const handle = await page.waitForFunction(expression, null, { timeout: ms }).catch(async () => {
        const seen = await page.evaluate((k) => window[k], key);
        fail(`${what} never happened; seen:\n${JSON.stringify(seen, null, 1).slice(0, 6000)}`);
      });
      return handle.jsonValue();
    };
    // Ends the program with Ctrl-C; after a test that passed (`passed`), checks that it ended cleanly.
    const close = async (passed) => {
      await context.close();
      program.child.kill('SIGINT');
      const outcome = await program.exited;
      try {
        if (!passed) return;
        equal(outcome, { code: 0, signal: null }, 'exit after Ctrl-C');
        checkNoPanics(root);
        equal(pageErrors, [], 'dashboard page errors');
      } finally {
        rmSync(scratch, { recursive: true, force: true });
      }
    };
    // Ends the program with `signal` (SIGINT: Ctrl-C, which must end cleanly; SIGKILL: a crash) and starts it again
    // on the same data root, the tab and every page left open. Answers once the new run serves the same dashboard
    // address and the tab has loaded again by itself.
    const restart = async (signal) => {
      await dashboard.evaluate(() => { window.__beforeRestart = true; });
      program.child.kill(signal);
      const outcome = await program.exited;
      if (signal === 'SIGINT') equal(outcome, { code: 0, signal: null }, 'exit after Ctrl-C');
      program = launch(bin, [], { env, name: `glowcast after ${signal}` });
      equal(await dashboardAddress(program, 60000), address, `the dashboard address after ${signal}`);
      await dashboard.waitForFunction(() => window.__beforeRestart === undefined && window.__GLOWCAST__ !== undefined,
        null, { timeout: kStuckMs }).catch(() => fail(`the tab never loaded again by itself after ${signal}`));
    };
    return {
      root, opened, context, dashboard, frames, invoke, close, restart,
      get program() { return program; },
      dashboardEvents: () => dashboard.evaluate(() => window.__events),
      hubFrames: () => frames.evaluate(() => window.__frames),
      waitEvent: (fn, what, arg, ms) => waitIn(dashboard, '__events', fn, what, arg, ms),
      waitFrame: (fn, what, arg, ms) => waitIn(frames, '__frames', fn, what, arg, ms),
    };
  } catch (err) {
    if (context) await context.close().catch(() => {});
    program.child.kill('SIGKILL');
    await program.exited;
    rmSync(scratch, { recursive: true, force: true });
    throw err;
  }
}
