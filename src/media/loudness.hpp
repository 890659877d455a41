#pragma once
// Two-pass loudness normalisation of one sound file with ffmpeg's loudnorm filter: measure, then apply with the
// measured values, to -16 LUFS integrated, -1.5 dBTP true peak, 11 LU range, at 48 kHz. The alert file's batch
// (src/alerts/loudness.hpp) runs it once per distinct alert sound.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace gc::media {

inline constexpr const char* kLoudnormMeasureFilter = "loudnorm=I=-16:TP=-1.5:LRA=11:print_format=json";

// The five values of pass 1, as ffmpeg wrote them (text, never reformatted).
struct LoudnormMeasurements {
  std::string input_i;
  std::string input_tp;
  std::string input_lra;
  std::string input_thresh;
  std::string target_offset;
  bool operator==(const LoudnormMeasurements&) const = default;
};

// The JSON block of pass 1's standard error (the last "{" to the first "}" after it). Errors: "loudnorm pass 1
// produced no measurements", "loudnorm measurement JSON was truncated", "could not parse loudnorm measurements: {}",
// "loudnorm measurement missing `{key}`".
[[nodiscard]] Result<LoudnormMeasurements> parse_loudnorm_measurements(std::string_view err);

[[nodiscard]] std::string loudnorm_apply_filter(const LoudnormMeasurements& m);
[[nodiscard]] std::vector<std::string> loudnorm_measure_args(const std::string& source);
[[nodiscard]] std::vector<std::string> loudnorm_apply_args(const std::string& source, const LoudnormMeasurements& m,
                                                           const std::string& output);

// Writes the normalised copy of `source` to `output` (its extension picks the container and codec; no picture
// stream) and answers the source's measured integrated loudness (0 when ffmpeg's text is not a number).
// Errors: "input not found: {path}", "cannot create output folder: {}", the runner's texts, the measurement
// errors above, "loudnorm failed: {line}", "loudnorm reported success but produced no file".
[[nodiscard]] Result<double> normalize_file_loudness(const std::filesystem::path& source,
                                                     const std::filesystem::path& output);

}  // namespace gc::media
