#pragma once
// The typed OBS requests the program uses, each a thin layer over obs_request: it builds the request data, sends it
// and picks out the members it needs. Errors are obs_request's texts unchanged unless a function says otherwise.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "obs/obs_client.hpp"

namespace gc::obs {

struct SceneList {
  std::vector<std::string> scenes;  // in OBS's order
  std::string current;              // current program scene, "" when OBS names none
};

// {"scenes": [...], "current": "..."} in that order.
[[nodiscard]] std::string write_scene_list(const SceneList& list);

// The named string member of every element of the array `array_key` of `data`, in order; elements without it (or
// where it is not a string) are left out; a missing or non-array member gives an empty list.
[[nodiscard]] std::vector<std::string> string_members(const json::Value& data, std::string_view array_key,
                                                      std::string_view member);

[[nodiscard]] Result<SceneList> get_scene_list(ObsClient& client);
[[nodiscard]] Result<void> set_current_program_scene(ObsClient& client, std::string_view scene);
[[nodiscard]] Result<std::vector<std::string>> get_scene_item_list(ObsClient& client, std::string_view scene);
// GetSceneItemId; "no source '{source}' in scene '{scene}'" when OBS answers without an integer id.
[[nodiscard]] Result<std::int64_t> find_scene_item_id(ObsClient& client, std::string_view scene,
                                                      std::string_view source);
[[nodiscard]] Result<void> set_scene_item_enabled(ObsClient& client, std::string_view scene, std::string_view source,
                                                  bool enabled);
// Puts the item on top of its scene (the highest index).
[[nodiscard]] Result<void> raise_scene_item(ObsClient& client, std::string_view scene, std::string_view source);
[[nodiscard]] Result<void> start_stream_request(ObsClient& client);
[[nodiscard]] Result<void> stop_stream_request(ObsClient& client);
[[nodiscard]] Result<json::Value> get_stream_status(ObsClient& client);
[[nodiscard]] Result<void> set_input_mute(ObsClient& client, std::string_view input, bool muted);
// {"inputs": [{name, inputKind, muted?, volumeDb?, volumeMul?}...], "unreadableInputs": n}. Only GetInputList's
// error is reported; an input whose mute and volume requests both fail is counted as unreadable.
[[nodiscard]] Result<json::Value> read_audio_inputs(ObsClient& client);
// The `imageData` text (a data URL); "OBS returned no source screenshot data" when it is missing.
[[nodiscard]] Result<std::string> get_source_screenshot(ObsClient& client, std::string_view source,
                                                        std::string_view image_format, std::uint32_t width,
                                                        std::uint32_t height);
[[nodiscard]] Result<void> start_replay_buffer(ObsClient& client);
[[nodiscard]] Result<void> stop_replay_buffer(ObsClient& client);
[[nodiscard]] Result<void> save_replay_buffer(ObsClient& client);
[[nodiscard]] Result<json::Value> get_replay_buffer_status(ObsClient& client);
[[nodiscard]] Result<json::Value> get_last_replay_buffer_replay(ObsClient& client);

}  // namespace gc::obs
