/*
 * Builds the data for typed OBS requests, sends it over the given client with obs_request and
 * reduces the answer to what callers need. Requests whose answer is not needed go through
 * request_only, name lists through string_members, and status answers are passed on whole. Nothing
 * here locks, reconnects or retries. A failed request ends the function with its error, except for
 * the per-input requests in read_audio_inputs. Some functions send several requests that build on
 * each other, so the caller must keep the session to itself until they return.
 */
#include "obs/obs_requests.hpp"

#include <string>

#include "base/json_text_writer.hpp"
#include <limits>

namespace gc::obs {

namespace {

Result<void> request_only(ObsClient& client, std::string_view type, const json::Value& data) {
  GC_TRY(obs_request(client, type, data));
  return {};
}

// Null marks an answer that lacks the member. That keeps it apart from a failed request, whose key
// is left out of the entry.
json::Value member_or_null(const json::Value& data, std::string_view key) {
  if (!data.is_object()) return nullptr;
  auto it = data.find(key);
  return it == data.end() ? json::Value(nullptr) : *it;
}

}  // namespace

// Malformed elements raise no error, so the result may be shorter than the array: sceneName values
// "A", 5 and "B" give ["A", "B"].
std::vector<std::string> string_members(const json::Value& data, std::string_view array_key,
                                        std::string_view member) {
  std::vector<std::string> out;
  if (!data.is_object()) return out;
  auto array = data.find(array_key);
  if (array == data.end() || !array->is_array()) return out;
  for (const auto& element : *array) {
    if (!element.is_object()) continue;
    auto value = element.find(member);
    if (value != element.end() && value->is_string()) out.push_back(value->get<std::string>());
  }
  return out;
}

// Written member by member to fix the key order: scenes A and B with B current give
// {"scenes":["A","B"],"current":"B"}.
std::string write_scene_list(const SceneList& list) {
  json::TextWriter w(json::TextWriter::Style::compact);
  w.begin_object();
  w.key("scenes");
  w.begin_array();
  for (const auto& name : list.scenes) w.string(name);
  w.end_array();
  w.key("current");
  w.string(list.current);
  w.end_object();
  return w.take();
}

Result<SceneList> get_scene_list(ObsClient& client) {
  auto data = GC_TRY(obs_request(client, "GetSceneList", json::Value::object()));
  SceneList list;
  list.scenes = string_members(data, "scenes", "sceneName");
  // A missing or null name is no error here; `current` stays empty, and obs_add_source refuses to
  // go on with that.
  if (auto it = data.find("currentProgramSceneName"); it != data.end() && it->is_string())
    list.current = it->get<std::string>();
  return list;
}

Result<void> set_current_program_scene(ObsClient& client, std::string_view scene) {
  return request_only(client, "SetCurrentProgramScene", {{"sceneName", scene}});
}

Result<std::vector<std::string>> get_scene_item_list(ObsClient& client, std::string_view scene) {
  auto data = GC_TRY(obs_request(client, "GetSceneItemList", {{"sceneName", scene}}));
  return string_members(data, "sceneItems", "sourceName");
}

Result<std::int64_t> find_scene_item_id(ObsClient& client, std::string_view scene, std::string_view source) {
  auto data = GC_TRY(obs_request(client, "GetSceneItemId", {{"sceneName", scene}, {"sourceName", source}}));
  auto id = data.find("sceneItemId");
  if (id != data.end() && id->is_number_integer()) {
    // An unsigned id is range-checked before the cast: 7 passes, while 9223372036854775808, one
    // above the int64 maximum, falls through to the error below instead of turning negative.
    if (id->is_number_unsigned()) {
      auto u = id->get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
    } else {
      return id->get<std::int64_t>();
    }
  }
  return fail("no source '" + std::string(source) + "' in scene '" + std::string(scene) + "'");
}

Result<void> set_scene_item_enabled(ObsClient& client, std::string_view scene, std::string_view source,
                                    bool enabled) {
  // The request addresses an item by its number, so the name is looked up first; a failed lookup
  // ends here with nothing changed.
  auto id = GC_TRY(find_scene_item_id(client, scene, source));
  return request_only(client, "SetSceneItemEnabled",
                      {{"sceneName", scene}, {"sceneItemId", id}, {"sceneItemEnabled", enabled}});
}

Result<void> raise_scene_item(ObsClient& client, std::string_view scene, std::string_view source) {
  auto id = GC_TRY(find_scene_item_id(client, scene, source));
  auto items = GC_TRY(obs_request(client, "GetSceneItemList", {{"sceneName", scene}}));
  std::size_t count = 0;
  if (auto it = items.find("sceneItems"); it != items.end() && it->is_array()) count = it->size();
  // Indexes start at 0, so four items put the top at 3. Zero is handled apart because 0 - 1 on an
  // unsigned size would wrap to a huge index.
  std::size_t top = count == 0 ? 0 : count - 1;
  return request_only(client, "SetSceneItemIndex",
                      {{"sceneName", scene}, {"sceneItemId", id}, {"sceneItemIndex", top}});
}

// Sent without asking for the state first; obs_start_stream supplies the recheck that guards
// against a second start after a reconnect.
Result<void> start_stream_request(ObsClient& client) {
  return request_only(client, "StartStream", json::Value::object());
}
Result<void> stop_stream_request(ObsClient& client) {
  return request_only(client, "StopStream", json::Value::object());
}
Result<json::Value> get_stream_status(ObsClient& client) {
  return obs_request(client, "GetStreamStatus", json::Value::object());
}

Result<void> set_input_mute(ObsClient& client, std::string_view input, bool muted) {
  return request_only(client, "SetInputMute", {{"inputName", input}, {"inputMuted", muted}});
}

// Sends one request for the list, then two for each named input, one after the other: five inputs
// cost eleven requests.
Result<json::Value> read_audio_inputs(ObsClient& client) {
  auto list = GC_TRY(obs_request(client, "GetInputList", json::Value::object()));
  json::Value entries = json::Value::array();
  std::uint64_t unreadable = 0;
  auto inputs = list.find("inputs");
  if (inputs != list.end() && inputs->is_array()) {
    for (const auto& input : *inputs) {
      if (!input.is_object()) continue;
      auto name_it = input.find("inputName");
      // An input without a name cannot be asked about; it is neither listed nor counted as
      // unreadable.
      if (name_it == input.end() || !name_it->is_string()) continue;
      std::string name = name_it->get<std::string>();
      auto kind_it = input.find("inputKind");
      std::string kind = kind_it != input.end() && kind_it->is_string() ? kind_it->get<std::string>() : "unknown";
      auto mute = obs_request(client, "GetInputMute", {{"inputName", name}});
      auto volume = obs_request(client, "GetInputVolume", {{"inputName", name}});
      // One answer is enough to list the input: if just the volume request fails, the entry has
      // `muted` and no volume members.
      if (!mute && !volume) {
        ++unreadable;
        continue;
      }
      json::Value entry = {{"name", name}, {"inputKind", kind}};
      if (mute) entry["muted"] = member_or_null(*mute, "inputMuted");
      if (volume) {
        entry["volumeDb"] = member_or_null(*volume, "inputVolumeDb");
        entry["volumeMul"] = member_or_null(*volume, "inputVolumeMul");
      }
      entries.push_back(std::move(entry));
    }
  }
  return json::Value{{"inputs", std::move(entries)}, {"unreadableInputs", unreadable}};
}

Result<std::string> get_source_screenshot(ObsClient& client, std::string_view source, std::string_view image_format,
                                          std::uint32_t width, std::uint32_t height) {
  auto data = GC_TRY(obs_request(client, "GetSourceScreenshot",
                                 {{"sourceName", source},
                                  {"imageFormat", image_format},
                                  {"imageWidth", width},
                                  {"imageHeight", height}}));
  auto image = data.find("imageData");
  if (image == data.end() || !image->is_string()) return fail("OBS returned no source screenshot data");
  return image->get<std::string>();
}

Result<void> start_replay_buffer(ObsClient& client) {
  return request_only(client, "StartReplayBuffer", json::Value::object());
}
Result<void> stop_replay_buffer(ObsClient& client) {
  return request_only(client, "StopReplayBuffer", json::Value::object());
}
Result<void> save_replay_buffer(ObsClient& client) {
  return request_only(client, "SaveReplayBuffer", json::Value::object());
}
// The whole answer goes back; replay_buffer_is reads the flag from it through output_active.
Result<json::Value> get_replay_buffer_status(ObsClient& client) {
  return obs_request(client, "GetReplayBufferStatus", json::Value::object());
}
Result<json::Value> get_last_replay_buffer_replay(ObsClient& client) {
  return obs_request(client, "GetLastReplayBufferReplay", json::Value::object());
}

}  // namespace gc::obs
