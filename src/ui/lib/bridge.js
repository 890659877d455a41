// The page's bridge to the program: commands, shell events, time limits.

const DASHBOARD_INVOKE_TIMEOUT_MS = 5000;
const NO_BRIDGE = 'the desktop bridge is not available';

export const bridge = window.__GLOWCAST__;

// Commands wait until the page's event listeners are registered: events a command emits while it runs (a worker's
// reports, a profile switch) would otherwise reach the backend before anyone listens and be lost.
let listenersReady = Promise.resolve();
const registrations = [];

// A refusal with a kind rejects as {message, kind} (errorText reads its text, errorKind what failed); any other as
// its text.
export const invoke = (name, args) =>
  bridge
    ? listenersReady.then(() => (bridge.core.invokeWithKind || bridge.core.invoke)(name, args === undefined ? {} : args))
    : Promise.reject(NO_BRIDGE);

export const listen = (event, handler) => (bridge ? bridge.event.listen(event, handler) : Promise.reject(NO_BRIDGE));

// A shell event a card answers, with its payload ({} when it has none). Registered while the cards are built; the
// frame holds every command until these registrations are done.
export function onShellEvent(name, handler) {
  registrations.push(listen(name, (e) => handler((e && e.payload) || {})).catch(() => {}));
}

// Called once by the frame after building the cards: commands go out once every registration so far is done.
export function holdCommandsUntilListening(...more) {
  listenersReady = Promise.all([...registrations.splice(0), ...more.map((p) => Promise.resolve(p).catch(() => {}))]);
  return listenersReady;
}

export function withTimeout(promise, ms, label = 'request') {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${label} timed out`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

// A command for a status read that must not hang a card: it fails after 5 s.
export function boundedInvoke(name, args, ms = DASHBOARD_INVOKE_TIMEOUT_MS) {
  return withTimeout(invoke(name, args), ms, name);
}
