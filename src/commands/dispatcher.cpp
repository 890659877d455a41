#include "commands/dispatcher.hpp"

#include <exception>

#include "base/thread_name.hpp"

namespace gc::commands {

Dispatcher::Dispatcher(std::vector<Command> table, CommandHost& host, DispatcherOptions options)
    : table_(std::move(table)), host_(host), options_(std::move(options)) {
  by_name_.reserve(table_.size());
  for (const auto& c : table_) by_name_.emplace(c.name, &c);
  ordered_.threads.emplace_back([this] { lane_loop(ordered_, "gc-commands"); });
  picker_.threads.emplace_back([this] { lane_loop(picker_, "gc-command-picker"); });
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
    std::unique_lock lock(lane.mutex);
    if (!lane.stopping) {
      lane.queue.emplace_back(command, std::move(invocation));
      lock.unlock();
      lane.wake.notify_one();
      return true;
    }
  }
  invocation.resolver.answer(Answer::rejection(std::string(kClosingText)));
  return true;
}

void Dispatcher::run_one(const Command& command, Invocation& invocation) {
  Answer answer;
  try {
    answer = command.run(Call{invocation.name, invocation.body, host_});
  } catch (const std::exception& e) {
    if (options_.on_body_exception) options_.on_body_exception(command.name, e.what());
    answer = Answer::rejection("command " + command.name + " failed: " + e.what());
  } catch (...) {
    if (options_.on_body_exception) options_.on_body_exception(command.name, "unknown exception");
    answer = Answer::rejection("command " + command.name + " failed: unknown exception");
  }
  try {
    invocation.resolver.answer(std::move(answer));
  } catch (...) {
    // The shell's delivery failed; there is no one left to tell.
  }
}

void Dispatcher::lane_loop(Lane& lane, std::string thread_name) {
  set_current_thread_name(thread_name);
  for (;;) {
    std::pair<const Command*, Invocation> item;
    {
      std::unique_lock lock(lane.mutex);
      lane.wake.wait(lock, [&] { return lane.stopping || !lane.queue.empty(); });
      if (lane.stopping) return;
      item = std::move(lane.queue.front());
      lane.queue.pop_front();
    }
    run_one(*item.first, item.second);
  }
}

void Dispatcher::close() {
  for (Lane* lane : {&ordered_, &async_, &picker_}) {
    std::deque<std::pair<const Command*, Invocation>> dropped;
    {
      std::lock_guard lock(lane->mutex);
      lane->stopping = true;
      dropped.swap(lane->queue);
    }
    lane->wake.notify_all();
    for (auto& [command, invocation] : dropped)
      invocation.resolver.answer(Answer::rejection(std::string(kClosingText)));
  }
}

void Dispatcher::shutdown() {
  close();
  for (Lane* lane : {&ordered_, &async_, &picker_}) {
    for (auto& t : lane->threads)
      if (t.joinable()) t.join();
    lane->threads.clear();
  }
}

}  // namespace gc::commands
