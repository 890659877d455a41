/*
 * Stands in for a window system in memory, recording what the shell asks for and turning the
 * test's actions into calls on the host. The host is stored by init, which must therefore run
 * before anything that loads, calls or drains. A page call is posted to the host, handled when
 * drain or run_loop runs the pending tasks, and answered through a shared result. One mutex guards
 * the two wake flags, but not the page map.
 */
#include "platform/shell/fake_backend.hpp"

namespace gc::platform::shell {

Result<void> FakeBackend::init(BackendHost& host) {
  host_ = &host;
  return {};
}

void FakeBackend::wake() {
  {
    std::lock_guard lock(wake_mutex_);
    woken_ = true;
  }
  wake_cv_.notify_all();
}

void FakeBackend::wait_for_wake() {
  std::unique_lock lock(wake_mutex_);
  // Leaves the flag set, so further waits return at once until drain or the loop clears it.
  wake_cv_.wait(lock, [&] { return woken_; });
}

void FakeBackend::drain() {
  {
    std::lock_guard lock(wake_mutex_);
    // Cleared before the tasks run, so that a wake raised by one of them is not wiped out
    // afterwards.
    woken_ = false;
  }
  host_->run_pending();
}

void FakeBackend::run_loop() {
  while (true) {
    {
      std::unique_lock lock(wake_mutex_);
      wake_cv_.wait(lock, [&] { return woken_ || stop_; });
      // Stopping wins over a pending wake: the loop ends here without another run of the tasks.
      if (stop_) break;
      woken_ = false;
    }
    // Runs outside the lock, because a task may itself call wake or stop_loop, which take the same
    // mutex.
    host_->run_pending();
  }
}

void FakeBackend::stop_loop() {
  loop_stopped = true;
  {
    std::lock_guard lock(wake_mutex_);
    stop_ = true;
  }
  wake_cv_.notify_all();
}

Result<void> FakeBackend::create_window(const ShellWindowConfig& window) {
  if (fail_create) return fail("cannot create window " + window.label);
  created.push_back(window);
  load_page(window.label, {true, "glowcast://localhost/" + window.url});
  return {};
}

void FakeBackend::focus_window(std::string_view label) { focused.emplace_back(label); }

Result<void> FakeBackend::deliver_event(PageId page, const EventDelivery& event) {
  // Pages are keyed by window, so the id is found by a scan; a page that load_page has replaced no
  // longer matches.
  for (const auto& [window, id] : pages_) {
    if (id != page) continue;
    delivered.push_back({window, std::string(event.name), event.handlers, std::string(event.payload_json)});
    return {};
  }
  return fail("page not reachable");
}

std::shared_ptr<FakeBackend::CallResult> FakeBackend::call(const std::string& window, std::string name,
                                                           json::Value args) {
  auto result = std::make_shared<CallResult>();
  auto it = pages_.find(window);
  // The id is fixed now, not when the task runs, so a reload in between leaves the call with the
  // old page. A window without a page gives 0.
  PageId page = it == pages_.end() ? 0 : it->second;
  // A page's message arrives as an event of the main loop, as in the real backends.
  host_->post([this, page, result, name = std::move(name), args = std::move(args)]() mutable {
    host_->page_call(page, std::move(name), std::move(args), Reply([result](Answer a) {
                       std::lock_guard lock(result->mutex);
                       result->answer = std::move(a);
                     }));
  });
  return result;
}

void FakeBackend::load_page(const std::string& window, PageOrigin origin) {
  // The old page is reported closed before its successor opens.
  if (auto it = pages_.find(window); it != pages_.end()) host_->page_closed(it->second);
  pages_[window] = host_->page_opened(window, std::move(origin));
}

void FakeBackend::close_window(const std::string& window) {
  if (auto it = pages_.find(window); it != pages_.end()) {
    host_->page_closed(it->second);
    pages_.erase(it);
  }
  host_->window_closed(window);
}

}  // namespace gc::platform::shell
