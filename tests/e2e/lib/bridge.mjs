// The real program's dashboard page in Chromium, used the way the dashboard's own script uses its bridge: commands
// through `invoke` (settled to {ok} or {err}) and the named shell events recorded in arrival order as {name: payload}.
import { equal } from './check.mjs';

export async function openBridge(context, address, eventNames) {
  const page = await context.newPage();
  equal((await page.goto(address)).status(), 200, 'dashboard status');
  await page.evaluate(async (names) => {
    window.__events = [];
    for (const name of names)
      await window.__GLOWCAST__.event.listen(name, (e) => window.__events.push({ [name]: e.payload }));
  }, eventNames);
  const invoke = (cmd, args) => page.evaluate(([c, a]) => window.__GLOWCAST__.core.invoke(c, a)
    .then((ok) => ({ ok }), (err) => ({ err })), [cmd, args]);
  const events = () => page.evaluate(() => window.__events);
  return { page, invoke, events };
}
