/*
 * Runs dashboard commands against the one OBS session held in `obs.slot`. Most bodies hand a
 * request function to with_obs_retry, which takes the slot's lock, connects when the slot is empty
 * and tries once more after a broken session. Starting and stopping an output add a recheck built
 * on output_active, so a command that already took effect is not sent twice. The mutex is not
 * recursive: code that holds it uses the client directly and must not call with_obs_retry.
 */
#include "obs/obs_operations.hpp"

#include "base/unicode.hpp"
#include "obs/overlay_sources.hpp"

namespace gc::obs {

namespace {

// After a broken session these re-read OBS's state instead of sending the request again: a start that reached OBS
// before the break must not be sent twice.
auto stream_is(bool active) {
  // A value tells with_obs_retry that the first attempt worked; nullopt makes it send the request
  // again. For a start, `outputActive` true on the new session gives monostate and no second
  // StartStream.
  return [active](ObsClient& c) -> Result<std::optional<std::monostate>> {
    auto status = GC_TRY(get_stream_status(c));
    if (output_active(status) == active) return std::monostate{};
    return std::nullopt;
  };
}

auto replay_buffer_is(bool active) {
  return [active](ObsClient& c) -> Result<std::optional<std::monostate>> {
    auto status = GC_TRY(get_replay_buffer_status(c));
    if (output_active(status) == active) return std::monostate{};
    return std::nullopt;
  };
}

}  // namespace

// The type is tested before get<bool>, which throws on other JSON types, so a missing member, null
// or the number 1 reads as not active.
bool output_active(const json::Value& status) {
  if (!status.is_object()) return false;
  auto it = status.find("outputActive");
  return it != status.end() && it->is_boolean() && it->get<bool>();
}

// Not a passive look: with an empty slot this connects to OBS first.
bool obs_status(const SharedObs& obs) {
  return with_obs_retry(obs, [](ObsClient& c) { return obs_request(c, "GetVersion", json::Value::object()); })
      .has_value();
}

Result<SceneList> obs_scenes(const SharedObs& obs) { return with_obs_retry(obs, get_scene_list); }

Result<void> obs_set_scene(const SharedObs& obs, std::string_view name) {
  return with_obs_retry(obs, [&](ObsClient& c) { return set_current_program_scene(c, name); });
}

Result<std::vector<std::string>> obs_scene_sources(const SharedObs& obs, std::string_view scene) {
  std::lock_guard guard(obs.slot.lock);
  if (!obs.slot.client) return fail("OBS is not connected");
  return get_scene_item_list(*obs.slot.client, scene);
}

Result<void> obs_mute_input(const SharedObs& obs, std::string_view input, bool muted) {
  return with_obs_retry(obs, [&](ObsClient& c) { return set_input_mute(c, input, muted); });
}

Result<void> obs_start_stream(const SharedObs& obs) { return with_obs_retry(obs, start_stream_request, stream_is(true)); }
Result<void> obs_stop_stream(const SharedObs& obs) { return with_obs_retry(obs, stop_stream_request, stream_is(false)); }
Result<json::Value> obs_stream_status(const SharedObs& obs) { return with_obs_retry(obs, get_stream_status); }

Result<void> obs_start_replay(const SharedObs& obs) {
  return with_obs_retry(obs, start_replay_buffer, replay_buffer_is(true));
}
Result<void> obs_stop_replay(const SharedObs& obs) {
  return with_obs_retry(obs, stop_replay_buffer, replay_buffer_is(false));
}
Result<json::Value> obs_replay_status(const SharedObs& obs) { return with_obs_retry(obs, get_replay_buffer_status); }

Result<std::string> obs_add_source(const SharedObs& obs, std::string_view name, std::string_view url,
                                   std::optional<std::uint32_t> width, std::optional<std::uint32_t> height) {
  auto scenes = GC_TRY(with_obs_retry(obs, get_scene_list));
  std::string scene = scenes.current;
  if (scene.empty()) return fail("OBS has no active scene");
  std::string address = rewrite_overlay_url(name, url);
  // The lock was released after the scene was read. A retry runs the browser source check again on
  // the new session before adding.
  bool created = GC_TRY(with_obs_retry(obs, [&](ObsClient& c) -> Result<bool> {
    GC_TRY_VOID(require_browser_source(c));
    return ensure_overlay_source(c, scene, name, address, width.value_or(1920), height.value_or(1080));
  }));
  if (created) return "added to \"" + scene + "\"";
  return std::string("already in OBS");
}

Result<void> obs_connect(const SharedObs& obs, std::string_view host, std::uint16_t port, std::string_view password) {
  model::ObsConfig config = obs.load_config();
  std::string trimmed = unicode::trim_white_space(host);
  config.host = trimmed.empty() ? "127.0.0.1" : trimmed;
  config.port = port == 0 ? 4455 : port;
  // An empty password is the page's "keep the stored one" (it is never shown the stored password).
  if (!password.empty()) config.password = std::string(password);
  // Saved before connecting, since later openings read their settings through load_config.
  GC_TRY_VOID(obs.save_config(config));
  // The new session is prepared outside the slot, and the result of its refresh is ignored. A
  // failed connect leaves a session already in the slot in place.
  auto client = GC_TRY(obs.connect(config));
  (void)refresh_overlay_sources(client);
  std::lock_guard guard(obs.slot.lock);
  obs.slot.client = std::move(client);
  return {};
}

bool obs_autoconnect(const SharedObs& obs) {
  std::lock_guard guard(obs.slot.lock);
  if (!obs.slot.client) {
    auto client = obs.open();
    if (!client) return false;
    obs.slot.client = std::move(*client);
  }
  (void)refresh_overlay_sources(*obs.slot.client);
  return true;
}

// Waits until a running operation releases the lock. The saved settings stay, so the next command
// that connects on demand opens a new session.
void obs_disconnect(const SharedObs& obs) { drop_obs_session(obs.slot); }

}  // namespace gc::obs
