#pragma once
// A headless backend for tests: windows are records, each window holds one page, and the test plays the page.
// Everything the shell does in front of a backend (permission check, built-in operations, listeners, event order,
// window bookkeeping) runs for real.

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/backend.hpp"

namespace gc::platform::shell {

class FakeBackend final : public Backend {
 public:
  struct Delivered {
    std::string window;
    std::string name;
    std::vector<std::int64_t> handlers;
    std::string payload;
  };
  // Filled by whichever thread answers the call.
  struct CallResult {
    std::mutex mutex;
    std::optional<Answer> answer;
    [[nodiscard]] std::optional<Answer> get() {
      std::lock_guard lock(mutex);
      return answer;
    }
  };

  std::string_view name() const override { return "fake"; }
  Result<void> init(BackendHost& host) override;
  void wake() override;
  void run_loop() override;
  void stop_loop() override;
  Result<void> create_window(const ShellWindowConfig& window) override;
  void focus_window(std::string_view label) override;
  bool request_attention(std::string_view label) override {
    attention.emplace_back(label);
    return true;
  }
  std::vector<std::string> attention;  // labels asked for attention, in order
  Result<void> deliver_event(PageId page, const EventDelivery& event) override;
  void shutdown() override {}

  // ---- the test's side; main thread unless marked ----

  // Runs the tasks posted to the main thread until none is left.
  void drain();
  // The page in `window` calls `name`: the call is queued for the main loop like a real page message; its answer
  // arrives in the result once drain() (or the loop) has handled it.
  std::shared_ptr<CallResult> call(const std::string& window, std::string name, json::Value args = {});
  // The page of `window` is replaced by a new document (reload or navigation).
  void load_page(const std::string& window, PageOrigin origin = {true, "glowcast://localhost/index.html"});
  // The user closes the window.
  void close_window(const std::string& window);
  // Blocks until wake() has been called since the last drain (for tests with worker threads). Any thread.
  void wait_for_wake();

  std::vector<Delivered> delivered;
  std::vector<ShellWindowConfig> created;
  std::vector<std::string> focused;
  bool fail_create = false;
  bool loop_stopped = false;

 private:
  BackendHost* host_ = nullptr;
  std::map<std::string, PageId> pages_;  // window label -> current page
  std::mutex wake_mutex_;
  std::condition_variable wake_cv_;
  bool woken_ = false;
  bool stop_ = false;
};

}  // namespace gc::platform::shell
