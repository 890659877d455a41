// Global shortcuts on X11: passive key grabs on the root window, so the X server hands the combination to this
// program whichever window has the focus. Each combination is grabbed four times, with and without Caps Lock and
// Num Lock, because the server compares the whole modifier state and a lit Num Lock would otherwise hide the
// shortcut. XCB rather than Xlib: its checked requests report a refused grab to the caller that made it, where
// Xlib's error handler is one for the whole process (the native window's toolkit has its own).
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <X11/keysym.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/thread_name.hpp"
#include "platform/hotkeys/global_shortcuts.hpp"
#include "platform/hotkeys/xcb_library.hpp"
#include "platform/x11_display.hpp"

namespace gc::platform::hotkeys {

namespace {

// Event and error codes of the X11 core protocol, compared below with response_type and
// error_code.
constexpr std::uint8_t kKeyPress = 2;
constexpr std::uint8_t kKeyRelease = 3;
constexpr std::uint8_t kMappingNotify = 34;
constexpr std::uint8_t kBadAccess = 10;

// One registered combination with the keycode and X modifier mask worked out at registration. The
// mask leaves out Caps Lock and Num Lock; the lock variants are added when grabbing and
// ungrabbing.
struct Grab {
  Shortcut shortcut;
  xcb_keycode_t keycode;
  std::uint16_t modifiers;
};

// Callers' threads and one event thread share this object. Methods ending in _locked expect mutex_
// to be held; it guards the keymap, the masks and the grabs. The handler has a mutex of its own,
// and the event thread calls a copy of it with neither lock held.
class X11Shortcuts final : public GlobalShortcuts {
 public:
  explicit X11Shortcuts(std::string display) : display_(std::move(display)) {}
  ~X11Shortcuts() override;

  Result<void> available() override {
    std::lock_guard lock(mutex_);
    return usable_locked();
  }
  Result<void> unregister_all() override;
  Result<void> register_shortcut(const Shortcut& shortcut) override;
  void set_press_handler(PressHandler handler) override {
    std::lock_guard lock(handler_mutex_);
    handler_ = std::move(handler);
  }

 private:
  Result<void> usable_locked();
  Result<void> open_locked();
  void load_keymap_locked();
  xcb_keysym_t keysym_at_locked(xcb_keycode_t keycode, int column) const;
  xcb_keycode_t keycode_for_locked(xcb_keysym_t keysym) const;
  std::uint16_t x_modifiers_locked(std::uint8_t modifiers) const;
  std::vector<std::uint16_t> lock_variants_locked() const;
  void ungrab_locked(const Grab& grab, std::uint16_t variant, std::optional<std::uint8_t>* error);
  void wake_event_thread();
  void event_loop();
  void handle_event(const xcb_generic_event_t* event);

  const std::string display_;
  std::mutex mutex_;
  // The outcome of the one attempt to open; a failure is kept too and returned to each later call.
  std::optional<Result<void>> opened_;
  const XcbApi* x_ = nullptr;
  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_keycode_t min_keycode_ = 0;
  int keysyms_per_keycode_ = 0;
  std::vector<xcb_keysym_t> keysyms_;
  std::uint16_t num_lock_mask_ = XCB_MOD_MASK_2;
  std::uint16_t alt_mask_ = XCB_MOD_MASK_1;
  std::uint16_t super_mask_ = XCB_MOD_MASK_4;
  std::vector<Grab> grabs_;

  std::mutex handler_mutex_;
  PressHandler handler_;

  int wake_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::atomic<bool> lost_{false};
  std::thread thread_;
};

X11Shortcuts::~X11Shortcuts() {
  if (thread_.joinable()) {
    // The flag must be set before the wake byte, or the thread could wake, see no stop and sleep
    // again. The join comes before the pipe and connection are closed because the thread uses
    // both.
    stop_ = true;
    wake_event_thread();
    thread_.join();
  }
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
  if (conn_) x_->xcb_disconnect(conn_);
}

Result<void> X11Shortcuts::usable_locked() {
  GC_TRY_VOID(open_locked());
  // lost_ is never reset, so once the connection breaks every later registration or release fails
  // with this text.
  if (lost_) return fail("the connection to the X display was lost");
  return {};
}

Result<void> X11Shortcuts::open_locked() {
  if (opened_) return *opened_;
  opened_ = [&]() -> Result<void> {
    const std::string name = GC_TRY(x11_display_name(display_, "global shortcuts need"));
    const auto& api = xcb_api();
    if (!api) return std::unexpected(api.error());
    x_ = *api;
    int screen_number = 0;
    xcb_connection_t* conn = x_->xcb_connect(name.c_str(), &screen_number);
    // xcb_connect returns a connection object even on failure, so the error has to be asked for,
    // and the failed object still has to be disconnected.
    if (x_->xcb_connection_has_error(conn)) {
      x_->xcb_disconnect(conn);
      return fail("could not connect to the X display " + name);
    }
    conn_ = conn;
    auto screens = x_->xcb_setup_roots_iterator(x_->xcb_get_setup(conn_));
    // Steps to the screen the display name selects: screen 1 of 2 takes one step. The rem check
    // stops at the last screen if the number is too high.
    for (int i = 0; i < screen_number && screens.rem > 1; ++i) x_->xcb_screen_next(&screens);
    root_ = screens.data->root;
    load_keymap_locked();
    // Non-blocking at both ends: the event thread can drain the pipe until it is empty, and a
    // writer holding mutex_ never stalls on a full one.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return fail("could not create the key listener's pipe");
    try {
      // Started last because event_loop reads conn_ and wake_ without a lock; both are set by now
      // and stay unchanged until the thread is joined.
      thread_ = std::thread([this] { event_loop(); });
    } catch (const std::system_error& e) {
      return fail(std::string("could not start the key listener: ") + e.what());
    }
    return {};
  }();
  return *opened_;
}

void X11Shortcuts::load_keymap_locked() {
  const xcb_setup_t* setup = x_->xcb_get_setup(conn_);
  min_keycode_ = setup->min_keycode;
  // Keycodes 8 to 255, for example, give a count of 248.
  const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  keysyms_.clear();
  keysyms_per_keycode_ = 0;
  auto cookie = x_->xcb_get_keyboard_mapping(conn_, min_keycode_, count);
  // Without a reply the table stays empty, and keycode_for_locked then finds no key at all. XCB
  // replies are allocated with malloc and belong to the caller, hence std::free.
  if (auto* reply = x_->xcb_get_keyboard_mapping_reply(conn_, cookie, nullptr)) {
    keysyms_per_keycode_ = reply->keysyms_per_keycode;
    const xcb_keysym_t* syms = x_->xcb_get_keyboard_mapping_keysyms(reply);
    keysyms_.assign(syms, syms + x_->xcb_get_keyboard_mapping_keysyms_length(reply));
    std::free(reply);
  }
  // Which of Mod1..Mod5 carry Num Lock, Alt and Super is the keyboard's choice; the usual ones stay otherwise.
  auto modifier_cookie = x_->xcb_get_modifier_mapping(conn_);
  if (auto* reply = x_->xcb_get_modifier_mapping_reply(conn_, modifier_cookie, nullptr)) {
    const int per_modifier = reply->keycodes_per_modifier;
    const xcb_keycode_t* codes = x_->xcb_get_modifier_mapping_keycodes(reply);
    // Rows 0 to 2 are Shift, Lock and Control, whose meaning is fixed; rows 3 to 7 are Mod1 to
    // Mod5. The row number is also the bit number: Num Lock in row 4 gives 1 << 4 = 16, which is
    // Mod2.
    for (int modifier = 3; modifier < 8; ++modifier) {
      for (int j = 0; j < per_modifier; ++j) {
        const xcb_keycode_t code = codes[modifier * per_modifier + j];
        // Zero fills the unused places of a row.
        if (code == 0) continue;
        for (int column = 0; column < keysyms_per_keycode_; ++column) {
          const xcb_keysym_t sym = keysym_at_locked(code, column);
          const auto mask = static_cast<std::uint16_t>(1u << modifier);
          if (sym == XK_Num_Lock) num_lock_mask_ = mask;
          if (sym == XK_Alt_L || sym == XK_Alt_R) alt_mask_ = mask;
          if (sym == XK_Super_L || sym == XK_Super_R) super_mask_ = mask;
        }
      }
    }
    std::free(reply);
  }
}

xcb_keysym_t X11Shortcuts::keysym_at_locked(xcb_keycode_t keycode, int column) const {
  if (keycode < min_keycode_ || keysyms_per_keycode_ == 0) return 0;
  // The table is flat, one row per keycode. With min_keycode_ 8 and 7 symbols per keycode, keycode
  // 38 in column 1 is at (38 - 8) * 7 + 1 = 211.
  const std::size_t at = static_cast<std::size_t>(keycode - min_keycode_) * keysyms_per_keycode_ + column;
  return at < keysyms_.size() ? keysyms_[at] : 0;
}

// Answers 0 when no key carries the symbol; X keycodes start at 8, so 0 cannot be mistaken for a
// key. A match in row 30 with min_keycode_ 8 gives keycode 38.
xcb_keycode_t X11Shortcuts::keycode_for_locked(xcb_keysym_t keysym) const {
  if (keysym == 0 || keysyms_per_keycode_ == 0) return 0;
  const std::size_t count = keysyms_.size() / keysyms_per_keycode_;
  // The key whose plain symbol it is first (the letter keys list the capital second).
  for (int column = 0; column < keysyms_per_keycode_; ++column)
    for (std::size_t i = 0; i < count; ++i)
      if (keysyms_[i * keysyms_per_keycode_ + column] == keysym) return static_cast<xcb_keycode_t>(min_keycode_ + i);
  return 0;
}

// Control and Alt (1 | 4) become 4 | 8 = 12 when Alt is on Mod1.
std::uint16_t X11Shortcuts::x_modifiers_locked(std::uint8_t modifiers) const {
  std::uint16_t mask = 0;
  if (modifiers & kControl) mask |= XCB_MOD_MASK_CONTROL;
  if (modifiers & kShift) mask |= XCB_MOD_MASK_SHIFT;
  if (modifiers & kAlt) mask |= alt_mask_;
  if (modifiers & kSuper) mask |= super_mask_;
  return mask;
}

std::vector<std::uint16_t> X11Shortcuts::lock_variants_locked() const {
  std::vector<std::uint16_t> variants;
  // With Num Lock on Mod2 these are 0, 2, 16 and 18.
  for (std::uint16_t v : {std::uint16_t{0}, std::uint16_t{XCB_MOD_MASK_LOCK}, num_lock_mask_,
                          static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | num_lock_mask_)}) {
    bool seen = false;
    for (auto w : variants) seen = seen || w == v;
    if (!seen) variants.push_back(v);
  }
  return variants;
}

void X11Shortcuts::ungrab_locked(const Grab& grab, std::uint16_t variant, std::optional<std::uint8_t>* error) {
  auto cookie = x_->xcb_ungrab_key_checked(conn_, grab.keycode, root_, grab.modifiers | variant);
  if (auto* e = x_->xcb_request_check(conn_, cookie)) {
    // Only the first error is kept; a null `error` means the caller does not want it.
    if (error && !*error) *error = e->error_code;
    std::free(e);
  }
}

Result<void> X11Shortcuts::register_shortcut(const Shortcut& shortcut) {
  std::lock_guard lock(mutex_);
  GC_TRY_VOID(usable_locked());
  for (const auto& g : grabs_)
    if (g.shortcut == shortcut) return {};
  const std::string text = shortcut_text(shortcut);
  const xcb_keycode_t keycode = keycode_for_locked(key_keysym(shortcut.key));
  if (keycode == 0) return fail(text + " cannot be registered: its key is not on this keyboard");
  const Grab grab{shortcut, keycode, x_modifiers_locked(shortcut.modifiers)};

  // All requests are sent before the first check, so they reach the server together instead of
  // each waiting for the answer to the one before.
  std::vector<std::pair<std::uint16_t, xcb_void_cookie_t>> sent;
  for (auto variant : lock_variants_locked())
    sent.emplace_back(variant, x_->xcb_grab_key_checked(conn_, 1, root_, grab.modifiers | variant, keycode,
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  std::optional<std::uint8_t> refused;
  std::vector<std::uint16_t> granted;
  // Every cookie is checked even after a refusal, because the rollback needs to know which
  // variants were granted.
  for (auto [variant, cookie] : sent) {
    if (auto* e = x_->xcb_request_check(conn_, cookie)) {
      if (!refused) refused = e->error_code;
      std::free(e);
    } else {
      granted.push_back(variant);
    }
  }
  if (refused) {
    // A combination is held in all its lock variants or not at all; otherwise it would work or
    // fail depending on the lock lights.
    for (auto variant : granted) ungrab_locked(grab, variant, nullptr);
    // Waiting for the checks can move key events from the socket into XCB's queue, where poll()
    // does not see them. The byte makes the event thread look there.
    wake_event_thread();
    if (*refused == kBadAccess) return fail(text + " is already taken by another program");
    return fail("the X display refused " + text + " (error " + std::to_string(*refused) + ")");
  }
  // The server may already be sending presses, but handle_event needs mutex_ to match them, so it
  // sees the list with this grab in it.
  grabs_.push_back(grab);
  wake_event_thread();
  return {};
}

Result<void> X11Shortcuts::unregister_all() {
  std::lock_guard lock(mutex_);
  GC_TRY_VOID(usable_locked());
  std::optional<std::string> failure;
  for (const auto& grab : grabs_) {
    std::optional<std::uint8_t> error;
    for (auto variant : lock_variants_locked()) ungrab_locked(grab, variant, &error);
    // A refusal does not stop the loop: the remaining grabs are still released, the first failure
    // is reported, and the list is emptied either way.
    if (error && !failure)
      failure = "the X display refused to release " + shortcut_text(grab.shortcut) + " (error " +
                std::to_string(*error) + ")";
  }
  grabs_.clear();
  wake_event_thread();
  if (failure) return fail(*failure);
  return {};
}

void X11Shortcuts::wake_event_thread() {
  if (wake_[1] < 0) return;
  const char byte = 1;
  // The result can be ignored: if the pipe is full, bytes are already waiting and the thread will
  // wake anyway.
  [[maybe_unused]] auto n = ::write(wake_[1], &byte, 1);
}

void X11Shortcuts::event_loop() {
  set_current_thread_name("gc-x11-shortcuts");
  pollfd fds[2] = {{x_->xcb_get_file_descriptor(conn_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
  while (!stop_) {
    // Replies read by a registering thread may have queued events on the way: take what is queued first.
    while (xcb_generic_event_t* event = x_->xcb_poll_for_event(conn_)) {
      handle_event(event);
      std::free(event);
    }
    // Checked after the queue is empty, so events that arrived before the connection broke are
    // still delivered. The thread then ends, and usable_locked reports the loss.
    if (x_->xcb_connection_has_error(conn_)) {
      lost_ = true;
      return;
    }
    // No timeout: a stop, and events queued by a registering thread's replies, come with a byte on the wake pipe, and
    // a lost X connection makes its socket readable; a thread that looked every 250 ms woke the program 4 times a
    // second at rest.
    if (::poll(fds, 2, -1) > 0 && (fds[1].revents & POLLIN)) {
      char buffer[64];
      // Reads until the pipe is empty, so several wake-ups cost one round; bytes left behind would
      // make the next poll() return at once.
      while (::read(wake_[0], buffer, sizeof buffer) > 0) {
      }
    }
  }
}

void X11Shortcuts::handle_event(const xcb_generic_event_t* event) {
  // The top bit only marks an event sent by another client with SendEvent; the rest is the event
  // type.
  const std::uint8_t type = event->response_type & 0x7f;
  if (type == kMappingNotify) {
    std::lock_guard lock(mutex_);
    load_keymap_locked();
    return;
  }
  if (type != kKeyPress && type != kKeyRelease) return;
  const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
  std::optional<Shortcut> matched;
  {
    std::lock_guard lock(mutex_);
    const std::uint16_t relevant = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | alt_mask_ | super_mask_;
    // Drops Caps Lock, Num Lock and the mouse buttons from the state. Control with Num Lock on
    // Mod2 arrives as 4 | 16 = 20 and is reduced to 4, the mask stored in the grab.
    const std::uint16_t held = key->state & relevant;
    for (const auto& g : grabs_)
      if (g.keycode == key->detail && g.modifiers == held) matched = g.shortcut;
    // A release after a modifier was let go first still ends the press of that key.
    if (!matched && type == kKeyRelease)
      for (const auto& g : grabs_)
        if (!matched && g.keycode == key->detail) matched = g.shortcut;
  }
  if (!matched) return;
  // Calling a copy lets the handler register shortcuts or replace itself without deadlocking on
  // either mutex.
  PressHandler handler;
  {
    std::lock_guard lock(handler_mutex_);
    handler = handler_;
  }
  if (handler) handler(*matched, type == kKeyPress ? ShortcutState::pressed : ShortcutState::released);
}

}  // namespace

std::shared_ptr<GlobalShortcuts> make_x11_global_shortcuts(std::string display) {
  return std::make_shared<X11Shortcuts>(std::move(display));
}

}  // namespace gc::platform::hotkeys
