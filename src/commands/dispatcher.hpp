#pragma once
// The dashboard command dispatcher: finds a call's command by exact name and answers it exactly once.
//
// Threads: ordinary commands run one at a time, in arrival order, on one dedicated command thread, so the window's
// thread never waits on OBS or the network; the asynchronous commands run on a small worker pool, side by side with
// the command thread and with each other; the commands that open a file picker run one at a time on a picker
// thread, so a picker waiting for the streamer holds up no other command.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "commands/binding.hpp"
#include "commands/command_host.hpp"
#include "commands/invocation.hpp"

namespace gc::commands {

// The answer to a call that was still waiting when the dispatcher shut down.
inline constexpr std::string_view kClosingText = "glowcast is closing";

struct DispatcherOptions {
  std::size_t async_workers = 4;
  // Told about a body that threw (the call itself is answered with a rejection). Runs on the thread of the call.
  std::function<void(std::string_view command, std::string_view what)> on_body_exception;
};

class Dispatcher {
 public:
  Dispatcher(std::vector<Command> table, CommandHost& host, DispatcherOptions options = {});
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Known name: takes the invocation, queues it and returns true; it is answered later from the command thread or a
  // worker. Unknown name: returns false and leaves the invocation untouched and unanswered, for the shell to refuse.
  bool invoke_handler(Invocation&& invocation);

  // Exact, case-sensitive lookup; nothing for an unknown name.
  const Command* find(std::string_view name) const;
  const std::vector<Command>& table() const { return table_; }

  // Stops taking work: calls still queued, and any that arrive later, are answered with kClosingText. Returns at
  // once; a command already running finishes on its thread. The program calls it when its loop has ended.
  void close();
  // close(), then waits until the running commands have finished and the threads have ended.
  void shutdown();

 private:
  struct Lane {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::pair<const Command*, Invocation>> queue;
    bool stopping = false;
    std::vector<std::thread> threads;
  };

  void lane_loop(Lane& lane, std::string thread_name);
  void run_one(const Command& command, Invocation& invocation);

  std::vector<Command> table_;
  std::unordered_map<std::string_view, const Command*> by_name_;
  CommandHost& host_;
  DispatcherOptions options_;
  Lane ordered_;
  Lane async_;
  Lane picker_;
};

}  // namespace gc::commands
