#pragma once
// The desktop shell: windows showing the embedded pages, the page bridge, shell events, state by type.
//
// Backends: "native" (GTK 3 + WebKitGTK window, from a module loaded only when chosen), "browser" (the same pages and bridge on a loopback port with a
// per-run token, for machines without a display) and a fake for tests (fake_backend.hpp).
//
// Threads. The shell runs on the main thread: run() owns it until the last window closes or quit() is called.
// Page calls reach the command handler on the main thread, one at a time. Everything marked "any thread" may be
// called from workers; it is carried out on the main thread in the order each thread asked for it.
//
// The command seam (the dispatcher plugs in here):
//   - A page calls `window.__GLOWCAST__.core.invoke(name, args)`.
//   - The shell checks the call (permissions.hpp). A refused call is rejected with
//     "Command <name> not allowed by ACL" and nothing runs.
//   - Names "plugin:<module>|<operation>" are the shell's own operations; other names go to the CommandHandler as
//     an Invocation, on the main thread.
//   - The handler returns true when the name is one of its commands. It then answers exactly once through
//     `invocation.reply`, at once or later from any thread (its own command thread, a task). It returns false,
//     without answering, when the name is not a command; the shell rejects with "Command <name> not found".
//   - reply.resolve(json) resolves the page's promise with the value; reply.reject(text) rejects it with the text
//     as a plain string.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "platform/shell/app_context.hpp"
#include "platform/shell/file_dialogs.hpp"
#include "platform/shell/reply.hpp"
#include "platform/shell/state_registry.hpp"

namespace gc::platform::shell {

class Shell;
class Backend;

template <class T>
inline constexpr bool is_result_v = false;
template <class T>
inline constexpr bool is_result_v<Result<T>> = true;

// The origin of the embedded pages in the native window, as other local servers see it in Origin headers.
inline constexpr std::string_view kNativePageOrigin = "glowcast://localhost";

struct Invocation {
  std::string name;          // the command name exactly as the page sent it
  json::Value args;          // the page's argument object ({} when it sent none)
  std::string window_label;  // window of the calling page
  Shell* app = nullptr;      // the application handle
  Reply reply;
};

using CommandHandler = std::function<bool(Invocation)>;
// Runs once on the main thread after the configured windows exist, before any page call is handled. An error
// ends the run (exit status 101) with the error's text on standard error.
using SetupHook = std::function<Result<void>(Shell&)>;
// Runs on the main thread after the event loop has ended, before run() returns.
using ExitHook = std::function<void(Shell&)>;

enum class BackendKind {
  automatic,  // GLOWCAST_SHELL=native|browser when set; else native when a display is present, browser otherwise
  native,
  browser,
};

struct BrowserOptions {
  std::string bind_host = "127.0.0.1";
  std::uint16_t port = 0;              // 0: the kept port when it is free, else any free port
  std::FILE* announce = stdout;        // where the address line goes
  // Where the port and token are kept between runs (mode 0600); empty: a new address every run.
  std::filesystem::path address_file;
  // Opens the dashboard's address (token included) once it is served: when `open_at_start` is set, or when the
  // kept port was taken and the address changed. Unset: it is only printed.
  std::function<void(const std::string& address)> open_address;
  bool open_at_start = false;
  // A hub address that answers {"origin": ...} with where the dashboard is served now: a tab whose server went
  // away asks it, and names the new address when the dashboard moved. Empty: not asked.
  std::string locator_url;
  // Times the requests' deadlines (a head 30 s, a whole request 5 minutes); tests move it.
  const Clock* clock = &system_clock();
};

enum class WindowOpened { created, focused };

class ShellBuilder {
 public:
  template <class T>
  ShellBuilder& manage(std::shared_ptr<T> state) {
    states_->manage(std::move(state));
    return *this;
  }
  ShellBuilder& invoke_handler(CommandHandler handler);
  ShellBuilder& setup(SetupHook hook);
  ShellBuilder& on_exit(ExitHook hook);
  ShellBuilder& backend(BackendKind kind);
  ShellBuilder& browser_options(BrowserOptions options);

  // Builds the shell (no window exists yet). Errors: the backend cannot start (no display, no free port).
  [[nodiscard]] Result<std::unique_ptr<Shell>> build(AppContext context);
  // The same with a backend of the caller's (tests).
  [[nodiscard]] Result<std::unique_ptr<Shell>> build_with(AppContext context, std::unique_ptr<Backend> backend);

 private:
  friend class Shell;
  std::shared_ptr<StateRegistry> states_ = std::make_shared<StateRegistry>();
  CommandHandler handler_;
  SetupHook setup_;
  ExitHook exit_;
  BackendKind kind_ = BackendKind::automatic;
  BrowserOptions browser_;
};

// The application handle. One per process; lives until run() has returned.
class Shell {
 public:
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Main thread. Creates the configured windows, runs the setup hook, runs the event loop, then the exit hook.
  // Returns the exit status: 0 after a normal end, 101 when setup failed.
  int run();
  // Main thread: the first part of run() alone (windows and setup), for callers that drive the loop themselves.
  [[nodiscard]] Result<void> start();

  // Any thread: ends the event loop.
  void quit();
  // Any thread: delivers the event to every open page that listens for `name`; the payload is JSON text.
  // Errors: a name with a refused character. The call does not wait for the pages.
  [[nodiscard]] Result<void> emit(std::string_view name, std::string payload_json);
  // Any thread: focuses the window with this label when it exists, else creates it. Waits for the main thread.
  [[nodiscard]] Result<WindowOpened> open_window(const ShellWindowConfig& window);
  // Any thread: asks the desktop to draw the user's eye to the window with this label (nothing when it does not
  // exist or the backend has no windows). Does not wait.
  void request_attention(std::string_view label);
  // Any thread: the backend's modal open or save dialog (file_dialogs.hpp), on the main thread; waits for it.
  [[nodiscard]] Result<std::optional<std::filesystem::path>> file_dialog(FileDialogRequest request);
  // Any thread: tells the pages that the program is about to start again (a browser tab shows "glowcast
  // restarted"). Does not wait.
  void announce_restart();
  // Any thread: runs `task` on the main thread, after everything posted before it.
  void post(std::function<void()> task);
  // Any thread: runs `task` on the window's thread and waits for its answer; on that thread it runs at once. For
  // work that must touch windows or dialogs. `task` returns a Result; when the loop ends before the task ran, the
  // answer is the error "the shell has stopped" (nothing waits forever).
  template <class F>
    requires is_result_v<std::invoke_result_t<F&>>
  [[nodiscard]] std::invoke_result_t<F&> run_on_main_and_wait(F task);

  [[nodiscard]] bool on_main_thread() const;
  [[nodiscard]] const AppContext& context() const { return context_; }
  [[nodiscard]] std::string_view backend_name() const;
  // The origins of this shell's pages as other local servers see them.
  [[nodiscard]] std::vector<std::string> page_origins() const;
  // The mark of this shell's data folder that a move of its address names (browser backend; empty otherwise).
  [[nodiscard]] std::string dashboard_folder() const;
  [[nodiscard]] StateRegistry& states() { return *states_; }
  template <class T>
  [[nodiscard]] std::shared_ptr<T> state() const {
    return states_->get<T>();
  }
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    return states_->manage(std::move(state));
  }

 private:
  friend class ShellBuilder;
  class Host;
  Shell(AppContext context, ShellBuilder& builder, std::unique_ptr<Backend> backend);

  AppContext context_;
  std::shared_ptr<StateRegistry> states_;
  CommandHandler handler_;
  SetupHook setup_;
  ExitHook exit_;
  std::unique_ptr<Host> host_;
  std::unique_ptr<Backend> backend_;
  std::thread::id main_thread_;
  bool started_ = false;
};

// Builds the shell and runs it: the whole of the desktop side of start-up. A shell that cannot be built ends the
// process with "error while building glowcast: <reason>" on standard error and exit status 101.
int run_shell(ShellBuilder builder, AppContext context);

inline constexpr std::string_view kShellStoppedText = "the shell has stopped";

template <class F>
  requires is_result_v<std::invoke_result_t<F&>>
std::invoke_result_t<F&> Shell::run_on_main_and_wait(F task) {
  using R = std::invoke_result_t<F&>;
  if (on_main_thread()) return task();
  auto done = std::make_shared<std::promise<R>>();
  auto answer = done->get_future();
  // A task dropped unrun (the queue closed) destroys the promise, which wakes the waiter with a broken promise.
  post([done = std::move(done), task = std::move(task)]() mutable { done->set_value(task()); });
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return fail(std::string(kShellStoppedText));
  }
}

// The backend the automatic choice makes for this environment (GLOWCAST_SHELL, DISPLAY, WAYLAND_DISPLAY).
[[nodiscard]] BackendKind choose_backend();

}  // namespace gc::platform::shell
