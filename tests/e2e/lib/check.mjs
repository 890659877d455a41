// Checks for the e2e scripts: a failed one throws, with a message that says what differed.

export function fail(message) {
  throw new Error(message);
}

export function check(cond, message) {
  if (!cond) fail(message);
}

// Compares as JSON text, so arrays and objects compare by content.
export function equal(actual, expected, what) {
  const a = JSON.stringify(actual), e = JSON.stringify(expected);
  if (a !== e) fail(`${what}: got ${a}, expected ${e}`);
}

// How long a wait for an expected state may last before the test counts as stuck: waits end as soon as the state is
// there, so the limit only ends a test that would never get on, and is generous for a busy machine.
export const kStuckMs = 60000;

// Asks `fn` every 200 ms until it gives something truthy, which is returned; fails after a minute.
export async function until(fn, what) {
  for (let i = 0; i < 300; i++) {
    const v = fn();
    if (v) return v;
    await new Promise((r) => setTimeout(r, 200));
  }
  fail(`${what} never happened`);
}
