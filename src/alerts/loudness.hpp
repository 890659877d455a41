#pragma once
// Loudness of the alert sounds: every distinct sound file of the alert file is normalised from its untouched source
// into imported/media/normalized and the designs are repointed; restore points them back. The measuring and
// rewriting of the audio is the media tools' job, handed in as a `FileNormaliser`.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"

namespace gc::alerts {

inline constexpr double kLoudnessTarget = -16.0;  // LUFS

// One file: source -> normalised copy at `target`; answers the source's measured integrated loudness.
using FileNormaliser =
    std::function<Result<double>(const std::filesystem::path& source, const std::filesystem::path& target)>;

// The text of a run when no media tools are installed to normalise with.
inline constexpr const char* kNoMediaToolsText = "the media tools (ffmpeg) are not installed yet — install them first";

struct LoudnessProgress {
  std::size_t done = 0;  // 0 for the report before the first file
  std::size_t total = 0;
  std::string name;                  // the source's file name
  std::optional<double> before;      // measured loudness of a normalised file
  std::optional<std::string> error;  // why a file failed
};

struct LoudnessCounts {
  std::size_t normalized = 0;
  std::size_t failed = 0;
};

// Up to `max_parallel` files are normalised side by side; reports come one at a time, `done` counting the files
// finished so far. A source must lie inside imported/media ("not a sound inside the media folder: {}" fails that
// file); sources of the same file name in different folders get distinct outputs ("horn-2.mp3"). At the end the
// file is read again under `alerts_file_mutex()` and the outputs are put into it, so edits made meanwhile stay.
// Errors: "read alerts.json: {os}", "alerts.json invalid: {reader}", "no alert sounds to normalize", the text of a
// missing normaliser, "write alerts.json: {os}".
[[nodiscard]] Result<LoudnessCounts> normalize_alert_sounds_loudness(
    const std::filesystem::path& settings_dir, const std::filesystem::path& alerts_json,
    const std::function<void(const LoudnessProgress&)>& progress, const FileNormaliser& normalise,
    std::size_t max_parallel = 1);

// Removes `original_path` from every sound and puts a text one back into `path`; answers how many designs moved.
// The file is written only when one did. Errors: "read alerts.json: {os}", "alerts.json invalid: {reader}",
// "write alerts.json: {os}".
[[nodiscard]] Result<std::size_t> restore_alert_sound_originals(const std::filesystem::path& alerts_json);

// The `listener` dashboard event of one progress report.
[[nodiscard]] json::Value loudness_progress_event(const LoudnessProgress& p);
[[nodiscard]] json::Value loudness_done_event(const LoudnessCounts& counts);
[[nodiscard]] json::Value loudness_error_event(const std::string& text);

// Body of `restore_original_sounds`: "already on original sounds" or "restored {n} alerts to original sound".
[[nodiscard]] Result<std::string> restore_original_sounds(const std::filesystem::path& data_root);

// Body of `normalize_alert_sounds`: "no alerts imported yet — import a Botrix bid first" when alerts.json is not
// there (no thread starts); otherwise a thread runs the normalisation, one file per core at a time, and sends each
// event through `emit`.
// A missing normaliser (media tools not installed) ends the run with one "normalize_error".
[[nodiscard]] Result<void> start_normalize_alert_sounds(const std::filesystem::path& data_root,
                                                        std::function<void(const json::Value&)> emit,
                                                        FileNormaliser normalise);

}  // namespace gc::alerts
