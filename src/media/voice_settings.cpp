/*
 * Keeps the read-out voice and the master volume in two JSON files, sends test speech and volume
 * frames to a publisher, and manages voice folders. The getters carry their own defaults, and each
 * setter uses the same shape description as its getter. Volumes are stored as whole percentages. A
 * master volume change is saved first and published after that, so a failed save sends no frame.
 */
#include "media/voice_settings.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "alerts/file_dialogs.hpp"
#include "base/files.hpp"
#include "base/settings_notes.hpp"
#include "base/settings_shape.hpp"
#include "base/unicode.hpp"
#include "model/power_tts.hpp"

namespace gc::media {

namespace fs = std::filesystem;
using json::Value;

namespace {

std::optional<Value> read_json(const fs::path& path) {
  auto text = read_file(path);
  if (!text) return std::nullopt;
  auto value = json::json_from_text(*text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

const Decodes& readout_voice_shape() {
  static const Decodes shape = object_shape(
      {{"enabled", JsonKind::boolean}, {"voice_id", JsonKind::text_or_null}, {"volume", JsonKind::unsigned_whole}});
  return shape;
}

const Decodes& audio_shape() {
  static const Decodes shape = object_shape({{"master", JsonKind::unsigned_whole}});
  return shape;
}

Result<void> save_json(const fs::path& path, const Value& value, const Decodes& decodes) {
  return save_settings_file(path, json::write_json_pretty(value), decodes);
}

// Folder names that are UTF-8; unreadable entries and files are skipped.
std::set<std::string> folder_names(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return names;
  for (const auto& entry : it) {
    std::error_code type_ec;
    // Its own error code lets one unreadable entry be skipped while the scan goes on.
    if (!entry.is_directory(type_ec) || type_ec) continue;
    std::string name = entry.path().filename().string();
    if (unicode::is_valid_utf8(name)) names.insert(std::move(name));
  }
  return names;
}

// Without a readable meta.json naming the source "preset" the answer is false, which keeps the
// voice from being pruned.
bool is_shipped_preset(const fs::path& voice) {
  auto meta = read_json(voice / "meta.json");
  if (!meta || !meta->is_object()) return false;
  auto it = meta->find("source");
  return it != meta->end() && *it == "preset";
}

}  // namespace

fs::path readout_voice_path(const fs::path& data_root) { return data_root / "imported" / "tts.json"; }
fs::path audio_settings_path(const fs::path& data_root) { return data_root / "imported" / "audio.json"; }

std::string load_tts_voice_id(const fs::path& data_root) {
  auto value = read_json(readout_voice_path(data_root));
  if (!value || !value->is_object()) return {};
  auto it = value->find("voice_id");
  return it != value->end() && it->is_string() ? it->get<std::string>() : std::string();
}

void test_power_tts(const fs::path& data_root, const std::optional<std::string>& text, const FramePublisher& publish) {
  const model::PowerTts settings = model::get_power_tts(data_root);
  // The setting's own voice wins; an empty one falls back to the read-out voice, which may be ""
  // as well.
  const std::string voice = settings.voice_id.empty() ? load_tts_voice_id(data_root) : settings.voice_id;
  // Blank text gives the built-in sentence, other text is kept untrimmed. With say_name, "hi"
  // becomes "TestViewer says: hi".
  std::string spoken = text && !unicode::trim_white_space(*text).empty() ? *text : std::string(kPowerTtsTestText);
  if (settings.say_name) spoken = "TestViewer says: " + spoken;
  if (publish) publish(json::write_json_compact(Value{{"t", "say"}, {"text", spoken}, {"voice_id", voice}}));
}

Value get_readout_voice(const fs::path& data_root) {
  return read_settings_value(readout_voice_path(data_root), readout_voice_shape(),
                             Value{{"enabled", true}, {"voice_id", nullptr}, {"volume", 100}});
}

Result<void> set_readout_voice(const fs::path& data_root, const std::optional<std::string>& voice_id, bool enabled,
                               std::optional<std::uint32_t> volume) {
  // An empty id is stored as null, the same as none. A missing volume becomes 100, and 250 is cut
  // to 100.
  const Value record{{"enabled", enabled},
                     {"voice_id", voice_id && !voice_id->empty() ? Value(*voice_id) : Value(nullptr)},
                     {"volume", std::min<std::uint32_t>(volume.value_or(100), 100)}};
  if (auto saved = save_json(readout_voice_path(data_root), record, readout_voice_shape()); !saved)
    return fail("could not write tts.json: " + saved.error().message);
  return {};
}

std::uint32_t get_master_volume(const fs::path& data_root) {
  const Value value = read_settings_value(audio_settings_path(data_root), audio_shape(), Value::object());
  auto it = value.find("master");
  if (it == value.end() || !it->is_number_unsigned()) return kDefaultMasterVolume;
  const auto master = it->get<std::uint64_t>();
  // A value beyond 32 bits gives the default, since a plain cast would wrap: 4294967296 would
  // become 0, silence.
  return master > UINT32_MAX ? kDefaultMasterVolume : static_cast<std::uint32_t>(master);
}

Result<void> set_master_volume(const fs::path& data_root, std::uint32_t volume, const FramePublisher& publish) {
  const fs::path path = audio_settings_path(data_root);
  (void)create_folders(path.parent_path());
  const std::uint32_t master = std::min<std::uint32_t>(volume, 100);
  if (auto saved = save_json(path, Value{{"master", master}}, audio_shape()); !saved)
    return fail("write audio.json: " + saved.error().message);
  // The file holds 0 to 100, the frame a fraction: 40 is sent as 0.4. Dividing by 100.0 matters,
  // as whole-number division would give 0 for 40.
  if (publish) publish(json::write_json_compact(Value{{"master", master / 100.0}, {"t", "control"}}));
  return {};
}

std::optional<std::string> pick_voice_sample(alerts::FileDialogs& dialogs) {
  platform::shell::FileDialogRequest request;
  request.title = "Pick a voice reference clip (~10–20s of clean speech)";
  request.filter = {"Audio / video", {"wav", "mp3", "m4a", "aac", "ogg", "opus", "flac", "mp4", "mov", "webm", "mkv"}};
  request.more_filters = {{"All files", {"*"}}};
  auto chosen = dialogs.show(request);
  if (!chosen || !*chosen) return std::nullopt;
  std::string path = (*chosen)->string();
  if (!unicode::is_valid_utf8(path)) return std::nullopt;
  return path;
}

void prune_preset_voices(const fs::path& presets, const fs::path& voices) {
  const std::set<std::string> shipped = folder_names(presets);
  // With the presets folder missing, unreadable or empty, each preset voice would look withdrawn
  // and be deleted, so nothing is pruned then.
  if (shipped.empty()) return;
  // The names are collected before the loop, so deleting folders does not disturb a running
  // directory scan. With presets a and b, and voices a, c (source "preset") and d (another
  // source), c alone is removed.
  for (const std::string& name : folder_names(voices)) {
    if (shipped.contains(name)) continue;
    const fs::path voice = voices / name;
    if (!is_shipped_preset(voice)) continue;
    std::error_code ec;
    fs::remove_all(voice, ec);
  }
}

}  // namespace gc::media
