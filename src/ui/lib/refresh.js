// The page's bus between pages: a page never imports another page's module; it says what happened (`tell`) or
// asks for what another page holds (`ask`), and the page that owns it listens (`on`) or answers (`answer`).
// Handlers run at once, in the order they were registered, so a caller sees the same order of effects as a call.
//
// The names and their owners are listed in src/ui/README.md ("The bus").

const listeners = new Map();
const answers = new Map();

// `fn` runs at every `tell(name, ...)`.
export function on(name, fn) {
  if (!listeners.has(name)) listeners.set(name, []);
  listeners.get(name).push(fn);
}

// Runs every listener of `name` with `args`; the promise settles with their results once all have settled.
export function tell(name, ...args) {
  return Promise.all((listeners.get(name) || []).map((fn) => fn(...args)));
}

// The one answer to `ask(name, ...)`; a later one replaces it.
export function answer(name, fn) { answers.set(name, fn); }

// The owner's answer as it returns it (a value or a promise), undefined while no page answers.
export function ask(name, ...args) {
  const fn = answers.get(name);
  return fn ? fn(...args) : undefined;
}
