/*
 * Keeps a background listener running and passes its connection reports to the dashboard.
 * `start_twitch` claims the running flag, builds the config and detaches a thread, whose loop
 * reruns the listener after failures until a stop, a normal end or a refused sign-in. The last
 * connection report sits in one shared slot that `twitch_link` reads from outside. The running
 * flag stays claimed until the loop has reset that slot, so two started threads do not write to it
 * at once.
 */
#include "listener/supervisor.hpp"

#include "app/panic.hpp"
#include "app/supervised_thread.hpp"
#include "base/unicode.hpp"

namespace gc::listener {

namespace {

const std::shared_ptr<app::Locked<json::Value>>& kept_link() {
  static const auto kept = std::make_shared<app::Locked<json::Value>>();
  return kept;
}

}  // namespace

json::Value twitch_link() { return kept_link()->copy(); }

json::Value connection_event(LinkState state, const std::string& text) {
  return json::Value{{"kind", "connection"}, {"state", link_state_word(state)}, {"text", text}};
}

void twitch_listener_supervisor(SupervisorConfig c) {
  // The link callback below takes its own copy of this lambda, hence the captured pointer rather
  // than a reference to `c`.
  auto keep = [last = c.last_link](json::Value report) {
    if (last) last->set(std::move(report));
  };
  if (!c.listener.link)
    c.listener.link = [emit = c.emit_listener, keep](LinkState state, const std::string& text) {
      json::Value event = connection_event(state, text);
      keep(event);
      if (emit) emit(event);
    };
  int pause = 5;
  while (!c.stop.load()) {
    // This value stands only if the run panics before `ran` is assigned.
    Result<void> ran = fail("listener panicked");
    // A panic of one run is recorded and retried like any failure: the flag must not stay set forever.
    (void)app::catch_panic([&] {
      ran = c.run ? c.run(c) : run_listener(c.client_id, c.token_path, c.stop, c.callback, c.listener);
    });
    if (ran) break;
    const std::string text = ran.error().message;
    if (c.crash_log) c.crash_log("listener", text);
    if (ran.error().kind == ErrorKind::sign_in_refused) {
      if (c.emit_listener) c.emit_listener(json::Value{{"kind", "reauth_required"}, {"text", text}});
      if (c.notify) c.notify(kReauthTitle, kReauthBody);
      break;
    }
    const std::string dropped = "listener dropped: " + text + " - reconnecting in " + std::to_string(pause) + "s";
    keep(connection_event(LinkState::reconnecting, dropped));
    if (c.emit_listener) c.emit_listener(json::Value{{"kind", "status"}, {"text", dropped}});
    // One-second steps let a stop cut even a 60 s pause short.
    for (int i = 0; i < pause && !c.stop.load(); ++i) c.sleep_second();
    pause = std::min(pause * 2, 60);
  }
  // Nulled before `running` is cleared: once that flag is free a new start may own the slot, and a
  // late reset would wipe its report.
  keep(json::Value{});
  c.running.clear();
  if (c.emit_listener) c.emit_listener(json::Value{{"kind", "stopped"}});
}

Result<void> start_twitch(ListenerState& state, std::string_view client_id,
                          const std::function<SupervisorConfig(std::string client_id)>& make_config) {
  if (state.twitch_running_flag.is_running()) return fail("Twitch listener is already running");
  std::string id = unicode::trim_white_space(client_id);
  if (id.empty()) return fail("enter your Twitch Client ID first");
  state.twitch_stop_flag.store(false);
  if (!state.twitch_running_flag.try_start()) return fail("Twitch listener is already running");
  SupervisorConfig config = make_config(std::move(id));
  // Set after `make_config`, so whatever it put in these fields is replaced.
  config.stop = state.twitch_stop_flag;
  config.running = state.twitch_running_flag;
  kept_link()->set(json::Value{});
  config.last_link = kept_link();
  auto thread = app::spawn_supervised("twitch-listener", [config = std::move(config)]() mutable {
    twitch_listener_supervisor(std::move(config));
  });
  if (!thread) {
    // The thread body, which otherwise clears the flag, does not run here; left set, the flag
    // would refuse every later start.
    state.twitch_running_flag.clear();
    return fail("could not start the Twitch listener: " + thread.error().message);
  }
  thread->detach();
  return {};
}

}  // namespace gc::listener
