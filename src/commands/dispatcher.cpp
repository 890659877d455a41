/*
 * Takes calls from the shell, queues each on one of three lanes and answers it from that lane's
 * thread. invoke_handler picks the lane by the command's execution kind, lane_loop takes calls off
 * the queue, and run_one runs the body and delivers the answer. Each lane has its own mutex
 * guarding its queue and stopping flag, while the command table is fixed before the threads start
 * and is read without a lock. Picker commands see a wrapped host that ties their dialogs to the
 * profile live when they began. Closing answers whatever is still queued; shutdown then joins the
 * threads.
 */
#include "commands/dispatcher.hpp"

#include <exception>
#include <optional>

#include "app/dashboard_events.hpp"
#include "app/profile_lock.hpp"
#include "base/settings_notes.hpp"

#include "base/thread_name.hpp"

namespace gc::commands {

namespace {

// A picker's dialog can stay open across a profile switch. Once it returns, the rest of the command holds the live
// profile shared, and does nothing when a switch ran while the streamer was choosing.
class ProfileCheckedDialogs final : public alerts::FileDialogs {
 public:
  ProfileCheckedDialogs(alerts::FileDialogs& inner, std::uint64_t epoch,
                        std::optional<app::ProfileLock::Shared>& held)
      : inner_(inner), epoch_(epoch), held_(held) {}

  Result<std::optional<std::filesystem::path>> open(const std::string& title,
                                                    const alerts::FileFilter& filter) override {
    return checked(inner_.open(title, filter));
  }
  Result<std::optional<std::filesystem::path>> save(const std::string& title, const alerts::FileFilter& filter,
                                                    const std::string& proposed_name) override {
    return checked(inner_.save(title, filter, proposed_name));
  }
  Result<std::optional<std::filesystem::path>> show(const platform::shell::FileDialogRequest& request) override {
    return checked(inner_.show(request));
  }

 private:
  // All three dialog kinds pass through here after the dialog has returned, so no profile lock is
  // held while the first one is open.
  Result<std::optional<std::filesystem::path>> checked(Result<std::optional<std::filesystem::path>> chosen) {
    // A failed or cancelled dialog is handed on as it is; nothing was chosen, so there is no need
    // to hold the profile.
    if (!chosen || !*chosen) return chosen;
    // A second dialog in the same command skips this, since the guard taken after the first is
    // still held.
    if (!held_) {
      // Checking the epoch and taking the lock are one step, so no switch can slip in between. If
      // the command began at epoch 7 and a switch has made it 8, there is no guard and the choice
      // is refused.
      auto guard = app::profile_lock().shared_if_unchanged(epoch_);
      if (!guard) return fail(std::string(app::kProfileSwitchedText));
      held_.emplace(std::move(*guard));
    }
    return chosen;
  }

  alerts::FileDialogs& inner_;
  const std::uint64_t epoch_;
  // Refers to a local of run_one, so the guard outlasts this object and covers the rest of the
  // body.
  std::optional<app::ProfileLock::Shared>& held_;
};

// The host as a picker sees it: the same, with its dialogs checked against profile switches.
class PickerHost final : public CommandHost {
 public:
  // The epoch is read here, when the command starts running and not when it was queued, so a
  // switch that happened while it waited does not count against it.
  PickerHost(CommandHost& host, std::optional<app::ProfileLock::Shared>& held)
      : host_(host), dialogs_(host.file_dialogs(), app::profile_lock().epoch(), held) {}
  app::AppState* app_state() override { return host_.app_state(); }
  app::TtsState* tts_state() override { return host_.tts_state(); }
  platform::shell::Shell* shell() override { return host_.shell(); }
  void end_workers() override { host_.end_workers(); }
  alerts::FileDialogs& file_dialogs() override { return dialogs_; }
  alerts::FileNormaliser file_normaliser() override { return host_.file_normaliser(); }
  server::FrameSink& frame_sink() override { return host_.frame_sink(); }

 private:
  CommandHost& host_;
  ProfileCheckedDialogs dialogs_;
};

}  // namespace

Dispatcher::Dispatcher(std::vector<Command> table, CommandHost& host, DispatcherOptions options)
    : table_(std::move(table)), host_(host), options_(std::move(options)) {
  by_name_.reserve(table_.size());
  // The keys are views of the names inside table_ and the values point at its elements, so table_
  // must not change after this. With a duplicate name emplace keeps the first.
  for (const auto& c : table_) by_name_.emplace(c.name, &c);
  ordered_.threads.emplace_back([this] { lane_loop(ordered_, "gc-commands"); });
  picker_.threads.emplace_back([this] { lane_loop(picker_, "gc-command-picker"); });
  // Zero workers would leave asynchronous calls queued without anyone to run them, so 0 becomes 1.
  std::size_t workers = options_.async_workers == 0 ? 1 : options_.async_workers;
  for (std::size_t i = 0; i < workers; ++i)
    async_.threads.emplace_back([this, i] { lane_loop(async_, "gc-command-task-" + std::to_string(i + 1)); });
}

Dispatcher::~Dispatcher() { shutdown(); }

const Command* Dispatcher::find(std::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

bool Dispatcher::invoke_handler(Invocation&& invocation) {
  const Command* command = find(invocation.name);
  if (!command) return false;
  Lane& lane = command->execution == Execution::Async    ? async_
               : command->execution == Execution::Picker ? picker_
                                                         : ordered_;
  {
    // The stopping check and the push share one lock with close(): a call is either queued in time
    // to be dropped and answered there, or sees the flag and is answered below.
    std::unique_lock lock(lane.mutex);
    if (!lane.stopping) {
      lane.queue.emplace_back(command, std::move(invocation));
      lock.unlock();
      lane.wake.notify_one();
      return true;
    }
  }
  // Still returns true, because the name was known and the call has now been answered.
  invocation.resolver.answer(Answer::rejection(std::string(kClosingText)));
  return true;
}

void Dispatcher::run_one(const Command& command, Invocation& invocation) {
  Answer answer;
  // Declared before picker, which refers to it, so it is destroyed after it. The guard is thus
  // released only when run_one returns.
  std::optional<app::ProfileLock::Shared> held;
  std::optional<PickerHost> picker;
  if (command.execution == Execution::Picker) picker.emplace(host_, held);
  CommandHost& host = picker ? static_cast<CommandHost&>(*picker) : host_;
  try {
    answer = command.run(Call{invocation.name, invocation.body, host});
  } catch (const std::exception& e) {
    if (options_.on_body_exception) options_.on_body_exception(command.name, e.what());
    answer = Answer::rejection("command " + command.name + " failed: " + e.what());
  } catch (...) {
    if (options_.on_body_exception) options_.on_body_exception(command.name, "unknown exception");
    answer = Answer::rejection("command " + command.name + " failed: unknown exception");
  }
  // Kept apart from the body's try block: a throw during delivery must neither lead to a second
  // answer nor end the lane's thread.
  try {
    invocation.resolver.answer(std::move(answer));
  } catch (...) {
    // The shell's delivery failed; there is no one left to tell.
  }
  // Settings files found unreadable (at start-up, or by this call's getter) reach the page's activity feed now
  // that it is calling, so it is there to hear them.
  for (const std::string& note : take_settings_notes())
    (void)app::emit_dashboard_event("listener", json::Value{{"kind", "status"}, {"text", note}});
}

void Dispatcher::lane_loop(Lane& lane, std::string thread_name) {
  set_current_thread_name(thread_name);
  for (;;) {
    std::pair<const Command*, Invocation> item;
    {
      std::unique_lock lock(lane.mutex);
      lane.wake.wait(lock, [&] { return lane.stopping || !lane.queue.empty(); });
      // Checked before the queue is touched. close() empties the queue under the same lock that
      // sets the flag, so leaving here loses no call.
      if (lane.stopping) return;
      item = std::move(lane.queue.front());
      lane.queue.pop_front();
    }
    // Runs without the lane's lock, so new calls can be queued while the body works.
    run_one(*item.first, item.second);
  }
}

void Dispatcher::close() {
  for (Lane* lane : {&ordered_, &async_, &picker_}) {
    std::deque<std::pair<const Command*, Invocation>> dropped;
    {
      std::lock_guard lock(lane->mutex);
      lane->stopping = true;
      // The waiting calls are swapped out under the lock and answered after it is released, so no
      // resolver runs with the mutex held. A repeated close() finds empty queues.
      dropped.swap(lane->queue);
    }
    lane->wake.notify_all();
    for (auto& [command, invocation] : dropped)
      invocation.resolver.answer(Answer::rejection(std::string(kClosingText)));
  }
}

// All lanes are closed before the first join, so they wind down side by side. A second run, as
// from the destructor, finds no threads left. It must not be called from a command body, since a
// thread cannot join itself.
void Dispatcher::shutdown() {
  close();
  for (Lane* lane : {&ordered_, &async_, &picker_}) {
    for (auto& t : lane->threads)
      if (t.joinable()) t.join();
    lane->threads.clear();
  }
}

}  // namespace gc::commands
