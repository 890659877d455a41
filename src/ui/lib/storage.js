// Page storage (persistent, keys prefixed "gc.") and session storage (this run of the application only:
// credentials). A refused or full storage reads as empty and drops the write.
const store = (area) => ({
  get(key) { try { return area().getItem(key); } catch (_) { return null; } },
  set(key, value) { try { area().setItem(key, value); } catch (_) { /* storage full or off */ } },
});
export const pageStore = store(() => localStorage);
export const sessionStore = store(() => sessionStorage);
