/*
 * Ties the OBS session and clip capture code to the application's state, saved settings and
 * dashboard events, mostly by wrapping them in callbacks. A clip save starts from the callback of
 * replay_clip_starter, which spawns a supervised thread that builds its capture link and shared
 * session from the same registered state.
 */
#include "obs/app_obs.hpp"

#include "app/dashboard_events.hpp"
#include "app/supervised_thread.hpp"
#include "model/obs_config.hpp"
#include "obs/obs_requests.hpp"
#include "platform/protect/data_protection.hpp"
#include "platform/shell/shell.hpp"

namespace gc::obs {

SharedObs shared_obs(ObsState& state) {
  std::filesystem::path root = state.data_root;
  return SharedObs{
      state.obs_client,
      [root] { return model::get_obs_config(root, platform::user_data_protection(root)); },
      [root](const model::ObsConfig& config) {
        return model::set_obs_config(root, config, platform::user_data_protection(root));
      },
      [&slot = state.obs_client](const model::ObsConfig& config) {
        // `slot` refers into `state`, so this callback must not run once the state is gone; `root`
        // above is a copy and has no such tie. The options are read at each connect.
        return connect_obs(config.host, config.port, config.password, slot.connect_options);
      },
  };
}

CaptureLink capture_link(ObsState& state, EventSink emit) {
  return CaptureLink{state.capture_session, system_clock(), std::move(emit)};
}

EventSink dashboard_event_sink() {
  return [](std::string_view name, std::string payload) {
    (void)app::emit_dashboard_event_text(name, std::move(payload));
  };
}

Result<void> spawn_replay_clip_saver(platform::shell::Shell& app) {
  auto state = app.state<ObsState>();
  if (!state) return fail("the application state is not ready yet");
  // The thread captures its own copy of the state handle, because it is detached and may still run
  // after this function and its local handle are gone.
  auto started = app::spawn_supervised("gc-clip-saver", [state, sink = dashboard_event_sink()] {
    replay_clip_saver_thread(capture_link(*state, sink), shared_obs(*state));
  });
  if (!started) return std::unexpected(started.error());
  started->detach();
  return {};
}

std::vector<std::string> open_session_scene_names(ObsState& state) {
  // Held through the whole request, since the client is used under it; others who want the session
  // wait until OBS answers or the read fails.
  std::lock_guard lock(state.obs_client.lock);
  if (!state.obs_client.client) return {};
  auto list = get_scene_list(*state.obs_client.client);
  if (!list) return {};
  return std::move(list->scenes);
}

std::function<void()> replay_clip_starter(platform::shell::Shell* app) {
  // Without a shell the result is an empty std::function, which throws if called, so holders must
  // test it first. Otherwise the raw pointer is kept and the shell must outlive the callback.
  if (!app) return {};
  // The outcome reaches the dashboard from the saver itself; a saver that cannot start has nobody else to tell.
  return [app] { (void)spawn_replay_clip_saver(*app); };
}

}  // namespace gc::obs
