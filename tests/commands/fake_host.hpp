#pragma once
// A command host for tests: states registered or not at will, and a helper that makes one
// call and waits for its answer.

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/app_state.hpp"
#include "app/tts_state.hpp"
#include "commands/dispatcher.hpp"
#include "server/frame_sink.hpp"

namespace gc::commands::testing {

class FakeHost : public CommandHost {
 public:
  explicit FakeHost(const std::filesystem::path& root = "/tmp/gc-test-root")
      : state(app::AppPaths{root, root / "app/tts/server.py", root / "chat/tiktok_helper.py"}, root / "voices") {}

  app::AppState* app_state() override { return state_registered ? &state : nullptr; }
  app::TtsState* tts_state() override { return tts_registered ? &tts : nullptr; }
  platform::shell::Shell* shell() override { return nullptr; }
  alerts::FileDialogs& file_dialogs() override { return *dialogs; }
  server::FrameSink& frame_sink() override { return frames; }

  app::AppState state;
  std::shared_ptr<alerts::FileDialogs> dialogs = alerts::no_file_dialogs();
  server::CollectingFrameSink frames;  // every overlay frame of the commands
  app::TtsState tts;
  bool state_registered = true;
  bool tts_registered = true;
};

// A call whose answer arrives through a future; counts how many answers it got.
struct PendingCall {
  std::future<Answer> answer;
  std::shared_ptr<int> answers = std::make_shared<int>(0);
};

inline PendingCall start_call(Dispatcher& d, std::string name, ArgBody body, bool* handled = nullptr) {
  auto promise = std::make_shared<std::promise<Answer>>();
  PendingCall pending;
  pending.answer = promise->get_future();
  auto counter = pending.answers;
  Invocation inv{std::move(name), std::move(body), Resolver([promise, counter](Answer a) {
                   if ((*counter)++ == 0) promise->set_value(std::move(a));
                 })};
  bool was_handled = d.invoke_handler(std::move(inv));
  if (handled) *handled = was_handled;
  return pending;
}

// Waits for the answer; a call that never answers fails the test instead of hanging it.
inline Answer await(PendingCall& call) {
  if (call.answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
    return Answer::rejection("test: no answer arrived");
  return call.answer.get();
}

inline Answer call_and_wait(Dispatcher& d, std::string name, ArgBody body) {
  auto pending = start_call(d, std::move(name), std::move(body));
  return await(pending);
}

}  // namespace gc::commands::testing
