#pragma once
// What a shell backend implements and what the shell offers it. For backends and their tests only; the rest of
// the program uses shell.hpp.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "platform/shell/app_context.hpp"
#include "platform/shell/file_dialogs.hpp"
#include "platform/shell/permissions.hpp"
#include "platform/shell/reply.hpp"

namespace gc::platform::shell {

struct BrowserOptions;

using PageId = std::uint64_t;

// One event for one page: the handler ids the page registered for the name, and the payload as JSON text.
struct EventDelivery {
  std::string_view name;
  const std::vector<std::int64_t>& handlers;
  std::string_view payload_json;
};

// The shell's side, handed to the backend by init(). Main thread unless marked.
class BackendHost {
 public:
  virtual ~BackendHost() = default;
  [[nodiscard]] virtual const AppContext& context() const = 0;
  // A page finished loading its document into a window (a reload or navigation is a new page).
  virtual PageId page_opened(std::string window_label, PageOrigin origin) = 0;
  virtual void page_closed(PageId page) = 0;
  // The window is gone; when no window is left the event loop ends.
  virtual void window_closed(std::string_view label) = 0;
  // A call from a page. The reply's sink runs on whatever thread answers.
  virtual void page_call(PageId page, std::string name, json::Value args, Reply reply) = 0;
  // Runs the tasks posted to the main thread.
  virtual void run_pending() = 0;
  // Any thread: ask the shell to end the loop.
  virtual void request_quit() = 0;
  // Any thread: run a task on the main thread.
  virtual void post(std::function<void()> task) = 0;
  // The same as a callable that stays safe to call after the shell is gone (the task is then dropped): for answers
  // that may come from threads outliving the shell.
  virtual std::function<void(std::function<void()>)> poster() = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  [[nodiscard]] virtual std::string_view name() const = 0;
  // Once, before anything else (on the thread that builds the shell).
  [[nodiscard]] virtual Result<void> init(BackendHost& host) = 0;
  // Any thread: have host.run_pending() called on the main thread soon.
  virtual void wake() = 0;
  // Main thread: runs until stop_loop(); returns at once when stop_loop() came first.
  virtual void run_loop() = 0;
  virtual void stop_loop() = 0;
  // Main thread.
  [[nodiscard]] virtual Result<void> create_window(const ShellWindowConfig& window) = 0;
  virtual void focus_window(std::string_view label) = 0;
  // Asks the desktop to draw the user's eye to the window until it is focused; false where there is no window.
  virtual bool request_attention(std::string_view label) {
    (void)label;
    return false;
  }
  [[nodiscard]] virtual Result<void> deliver_event(PageId page, const EventDelivery& event) = 0;
  // Main thread: the program is about to start again (an update); pages that outlive it (a browser tab) are told.
  virtual void announce_restart() {}
  // Main thread: a modal open or save dialog; nothing when it was dismissed.
  [[nodiscard]] virtual Result<std::optional<std::filesystem::path>> run_file_dialog(const FileDialogRequest& request) {
    (void)request;
    return fail(std::string(kNoFileDialogText));
  }
  // Main thread, after the loop has ended: release windows, sockets and threads.
  virtual void shutdown() = 0;
  // The origins the backend's pages send in Origin headers to other local servers (after init).
  [[nodiscard]] virtual std::vector<std::string> page_origins() const { return {"glowcast://localhost"}; }
  // The mark of the data folder a move of the dashboard's address names (after init); empty where pages never move.
  [[nodiscard]] virtual std::string dashboard_folder() const { return {}; }
};

// Loads the native backend's module (native_module.hpp) and makes the backend; no display is an error too.
[[nodiscard]] Result<std::unique_ptr<Backend>> make_native_backend();
[[nodiscard]] Result<std::unique_ptr<Backend>> make_browser_backend(const BrowserOptions& options);

}  // namespace gc::platform::shell
