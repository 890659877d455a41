#pragma once
// The bodies of the dashboard's OBS commands that work through the shared session: status, scenes and sources,
// streaming, the replay buffer, muting, adding an overlay source, connecting and disconnecting.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "obs/obs_requests.hpp"
#include "obs/obs_session.hpp"

namespace gc::obs {

// GetVersion answered; every failure is false.
[[nodiscard]] bool obs_status(const SharedObs& obs);
[[nodiscard]] Result<SceneList> obs_scenes(const SharedObs& obs);
[[nodiscard]] Result<void> obs_set_scene(const SharedObs& obs, std::string_view name);
// On the open session only: "OBS is not connected" when there is none; never connects or retries.
[[nodiscard]] Result<std::vector<std::string>> obs_scene_sources(const SharedObs& obs, std::string_view scene);
[[nodiscard]] Result<void> obs_mute_input(const SharedObs& obs, std::string_view input, bool muted);
[[nodiscard]] Result<void> obs_start_stream(const SharedObs& obs);
[[nodiscard]] Result<void> obs_stop_stream(const SharedObs& obs);
[[nodiscard]] Result<json::Value> obs_stream_status(const SharedObs& obs);
[[nodiscard]] Result<void> obs_start_replay(const SharedObs& obs);
[[nodiscard]] Result<void> obs_stop_replay(const SharedObs& obs);
[[nodiscard]] Result<json::Value> obs_replay_status(const SharedObs& obs);
// The overlay browser source `name` in the current program scene, 1920 x 1080 unless given: "added to \"<scene>\""
// when a scene item was created, "already in OBS" when the source was in the scene. "OBS has no active scene";
// kNoBrowserSourceText when this OBS cannot make browser sources (asked before anything is added).
[[nodiscard]] Result<std::string> obs_add_source(const SharedObs& obs, std::string_view name, std::string_view url,
                                                 std::optional<std::uint32_t> width,
                                                 std::optional<std::uint32_t> height);
// Saves host (trimmed, "127.0.0.1" when empty), port (4455 when 0) and password, then connects without the lock,
// refreshes the overlay sources and puts the session into the slot. The settings stay saved when the connect fails.
[[nodiscard]] Result<void> obs_connect(const SharedObs& obs, std::string_view host, std::uint16_t port,
                                       std::string_view password);
// Connects with the saved settings when no session is open and refreshes the overlay sources; false when the
// connect failed.
[[nodiscard]] bool obs_autoconnect(const SharedObs& obs);
void obs_disconnect(const SharedObs& obs);

// `outputActive` of a status answer is the JSON true.
[[nodiscard]] bool output_active(const json::Value& status);

}  // namespace gc::obs
