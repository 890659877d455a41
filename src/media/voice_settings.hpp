#pragma once
// What the program says and how loud: the chat read-out voice (imported/tts.json), the master alert volume
// (imported/audio.json), the power-up read-out's test, the voice-sample picker, and the start-up prune of preset
// voices the packaged presets no longer ship. The power-up read-out settings themselves (powertts.json) are
// model/power_tts.hpp's.
//
// Files are read afresh on every call and written whole (a temporary renamed over the file). Readers never fail.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace gc::alerts {
class FileDialogs;
}

namespace gc::media {

// Where frames go: the hub's publish_hub_frame in the program.
using FramePublisher = std::function<void(std::string_view frame)>;

inline constexpr std::string_view kPowerTtsTestText = "Test message: your Power-up text to speech is working!";
inline constexpr std::uint32_t kDefaultMasterVolume = 80;

[[nodiscard]] std::filesystem::path readout_voice_path(const std::filesystem::path& data_root);
[[nodiscard]] std::filesystem::path audio_settings_path(const std::filesystem::path& data_root);

// The read-out voice every `say` frame uses unless it names its own: `voice_id` of tts.json when it is a text,
// else "".
[[nodiscard]] std::string load_tts_voice_id(const std::filesystem::path& data_root);

// Publishes one `say` frame as the power-up read-out would speak it, whether or not the read-out is on: the text
// when it is not blank (untrimmed), else kPowerTtsTestText, after "TestViewer says: " when `say_name` is on; the
// power-up voice, else the read-out voice.
void test_power_tts(const std::filesystem::path& data_root, const std::optional<std::string>& text,
                    const FramePublisher& publish);

// tts.json's value as it parses (any shape), else {"enabled":true,"voice_id":null,"volume":100}.
[[nodiscard]] json::Value get_readout_voice(const std::filesystem::path& data_root);
// Writes {"enabled","voice_id" (null when missing or empty),"volume" (capped at 100; 100 when missing)}. The folder
// is not created. Error: "could not write tts.json: {}".
[[nodiscard]] Result<void> set_readout_voice(const std::filesystem::path& data_root,
                                             const std::optional<std::string>& voice_id, bool enabled,
                                             std::optional<std::uint32_t> volume);

// audio.json's `master` when it is a whole number from 0 up, else kDefaultMasterVolume.
[[nodiscard]] std::uint32_t get_master_volume(const std::filesystem::path& data_root);
// Stores the volume capped at 100, then publishes {"master": volume / 100,"t":"control"}. Error (and no frame):
// "write audio.json: {}".
[[nodiscard]] Result<void> set_master_volume(const std::filesystem::path& data_root, std::uint32_t volume,
                                             const FramePublisher& publish);

// The reference clip for a cloned voice, chosen in the open dialog; nothing when dismissed, when the dialog is not
// available or the path is not UTF-8.
[[nodiscard]] std::optional<std::string> pick_voice_sample(alerts::FileDialogs& dialogs);

// Removes every voice folder whose meta.json says "source":"preset" and whose name the packaged presets folder no
// longer holds. Nothing is removed when the presets folder is missing or empty; user voices are never touched.
void prune_preset_voices(const std::filesystem::path& presets, const std::filesystem::path& voices);

}  // namespace gc::media
