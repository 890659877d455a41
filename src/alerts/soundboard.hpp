#pragma once
// The soundboard: short clips sent live to the sound overlay from the dashboard, hotkeys, channel-point rewards
// and rules. The list itself (imported/sounds.json, `Sound`) is the model's; this is what is done with it.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "model/sound.hpp"
#include "server/frame_sink.hpp"

namespace gc::alerts {

class FileDialogs;

// Publishes {"by","file","name","t":"sound","volume"} for one entry to `frames`. Any thread.
void push_sound(const model::Sound& sound, const std::string& by,
                server::FrameSink& frames = server::process_frame_sink());

// The first entry whose trimmed `redeem_title` is not empty and equals the trimmed title, ignoring ASCII case.
[[nodiscard]] std::optional<model::Sound> find_sound_by_redeem_title(const std::vector<model::Sound>& sounds,
                                                                     const std::string& title);

// True for a clip address the overlays may fetch: "/imported/sounds/<name>" or "/imported/media/<path>", with no
// "..", backslash, control character or empty segment.
[[nodiscard]] bool is_clip_address(const std::string& file);

// Body of `set_sounds`: every entry's `file` must be a clip address ("sound {id}: the clip must be in the imported
// sounds or media folder"); then the whole list is saved ("write sounds.json: {os}").
[[nodiscard]] Result<void> set_sounds(const std::filesystem::path& data_root, const std::vector<model::Sound>& sounds,
                                      const Clock& clock = system_clock());

// Body of `play_sound`: the first entry with this id, pushed with an empty `by`. Errors: "sound not found", and
// for a hand-edited entry whose clip is elsewhere "sound {id}: the clip must be in the imported sounds or media
// folder".
[[nodiscard]] Result<void> play_sound(const std::filesystem::path& data_root, const std::string& id,
                                      server::FrameSink& frames = server::process_frame_sink());

// Body of `import_sound`: the picked clip copied into imported/sounds; "/imported/sounds/<name>" or nothing.
[[nodiscard]] std::optional<std::string> import_sound(const std::filesystem::path& data_root, FileDialogs& dialogs);

// The ten clips earlier versions shipped, in their order.
[[nodiscard]] const std::vector<std::string>& retired_sound_ids();

// Start-up: drops the retired built-in entries that still point at their own file, then deletes those files
// (a file still named by a remaining entry is kept). Answers how many entries were removed. Errors:
// "read sounds.json: {os}", "parse sounds.json: {reader}", "write sounds.json: {os}", "remove {path}: {os}".
[[nodiscard]] Result<std::size_t> clean_retired_sounds(const std::filesystem::path& data_root,
                                                       const Clock& clock = system_clock());

}  // namespace gc::alerts
