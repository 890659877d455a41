#pragma once
// The Twitch listener's thread: `start_twitch` starts it, it runs the listener, restarts a failed run after a
// growing pause (5, 10, 20, 40, then 60 s), gives up when only a new sign-in can help, and says on the dashboard
// when it has ended. Stopping goes through `twitch_stop_flag` alone; nobody waits for the thread.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "listener/listener_state.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "listener/eventsub.hpp"
#include "listener/listener_event.hpp"

namespace gc::listener {

inline constexpr std::string_view kReauthTitle = "glowcast - Twitch login expired";
inline constexpr std::string_view kReauthBody = "Your alerts stopped. Open glowcast and click Reconnect Twitch.";

// What the supervisor thread owns.
struct SupervisorConfig {
  std::string client_id;
  std::filesystem::path token_path;
  app::Flag stop;
  app::RunningFlag running;
  ListenerCallback callback;
  // The dashboard event "listener" with this payload.
  std::function<void(const json::Value&)> emit_listener;
  // Where the last connection report is kept for a dashboard that opens later; null again when the thread ends.
  std::shared_ptr<app::Locked<json::Value>> last_link;
  std::function<void(std::string_view title, std::string_view body)> notify;
  std::function<void(std::string_view source, std::string_view msg)> crash_log;
  // One 1-second step of a pause.
  std::function<void()> sleep_second = [] { std::this_thread::sleep_for(std::chrono::seconds(1)); };
  ListenerOptions listener;
  // One listener run; the default is `run_listener` with the values above.
  std::function<Result<void>(const SupervisorConfig&)> run;
};

// The dashboard event of a connection state: {"kind":"connection","state":<word>,"text":<text>}.
[[nodiscard]] json::Value connection_event(LinkState state, const std::string& text);

// The running listener's last connection report {"kind":"connection","state","text"}, null while none has come or
// no listener runs: a dashboard opened mid-stream reads it instead of waiting for the next change. One per program,
// like the listener.
[[nodiscard]] json::Value twitch_link();

// The body of the supervisor thread. Clears `running` and emits {"kind":"stopped"} as its last acts.
void twitch_listener_supervisor(SupervisorConfig config);

// `start_twitch`: "Twitch listener is already running" while a supervisor runs (checked first, and taken in one
// compare-exchange so two racing starts cannot both win), "enter your Twitch Client ID first" for a blank id;
// otherwise clears the stop flag, marks the listener running and starts the thread with the trimmed client id.
// `make_config` receives the trimmed id and fills in the rest.
[[nodiscard]] Result<void> start_twitch(ListenerState& state, std::string_view client_id,
                                        const std::function<SupervisorConfig(std::string client_id)>& make_config);

}  // namespace gc::listener
