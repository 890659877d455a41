/*
 * Brings a sound file to a fixed loudness in two ffmpeg runs. The first run decodes the source and
 * prints its measurements as JSON on standard error; the parser picks out five texts, and these go
 * unchanged into the filter of the second run, which writes the output. The order is fixed,
 * because the second filter cannot be built without the first run's values.
 */
#include "media/loudness.hpp"

#include <system_error>

#include "base/json.hpp"
#include "base/unicode.hpp"
#include "media/media_probe.hpp"
#include "media/media_tools.hpp"

namespace gc::media {

namespace fs = std::filesystem;

Result<LoudnormMeasurements> parse_loudnorm_measurements(std::string_view err) {
  // The log can quote file names and tags in any encoding, so it is made valid UTF-8 before the
  // JSON reader sees it.
  const std::string text = unicode::to_valid_utf8(err);
  // The search runs from the end because earlier log lines may contain braces as well. The block
  // is flat, so the first "}" after its "{" closes it.
  const auto open = text.rfind('{');
  if (open == std::string::npos) return fail("loudnorm pass 1 produced no measurements");
  const auto close = text.find('}', open);
  if (close == std::string::npos) return fail("loudnorm measurement JSON was truncated");
  auto block = json::json_from_text(std::string_view(text).substr(open, close - open + 1));
  if (!block) return fail("could not parse loudnorm measurements: " + block.error().message);
  LoudnormMeasurements m;
  const std::pair<const char*, std::string*> keys[] = {{"input_i", &m.input_i},
                                                      {"input_tp", &m.input_tp},
                                                      {"input_lra", &m.input_lra},
                                                      {"input_thresh", &m.input_thresh},
                                                      {"target_offset", &m.target_offset}};
  for (auto [key, slot] : keys) {
    auto it = block->is_object() ? block->find(key) : block->end();
    // ffmpeg writes these values as JSON strings; a bare number is refused like a missing key.
    if (it == block->end() || !it->is_string()) return fail(std::string("loudnorm measurement missing `") + key + "`");
    *slot = it->get<std::string>();
  }
  return m;
}

// I, TP and LRA must stay equal to those in kLoudnormMeasureFilter, because the measured offset
// belongs to that target. With input_i "-23.1" the text holds "measured_I=-23.1", about 7 LU below
// the goal of -16.
std::string loudnorm_apply_filter(const LoudnormMeasurements& m) {
  return "loudnorm=I=-16:TP=-1.5:LRA=11:measured_I=" + m.input_i + ":measured_TP=" + m.input_tp +
         ":measured_LRA=" + m.input_lra + ":measured_thresh=" + m.input_thresh + ":offset=" + m.target_offset +
         ":linear=true:print_format=summary";
}

// The null muxer discards the decoded sound, so this pass writes no file.
std::vector<std::string> loudnorm_measure_args(const std::string& source) {
  return {"-hide_banner", "-i", source, "-af", kLoudnormMeasureFilter, "-f", "null", "-"};
}

std::vector<std::string> loudnorm_apply_args(const std::string& source, const LoudnormMeasurements& m,
                                             const std::string& output) {
  // A sound file carries no picture: an mp3's cover art is not carried into the normalised copy.
  return {"-hide_banner", "-y", "-i", source, "-vn", "-af", loudnorm_apply_filter(m), "-ar", "48000", output};
}

Result<double> normalize_file_loudness(const fs::path& source, const fs::path& output) {
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) return fail("input not found: " + source.string());
  fs::create_directories(output.parent_path(), ec);
  if (ec) return fail("cannot create output folder: " + ec.message());
  const ToolOutput measure = GC_TRY(run_media_tool("ffmpeg", loudnorm_measure_args(source.string())));
  // A first pass that printed no usable block ends here, before the output is written.
  const LoudnormMeasurements m = GC_TRY(parse_loudnorm_measurements(measure.err));
  // Only the returned figure is parsed; the filter gets the original text. Silence measured as
  // "-inf" is not finite and is answered as 0.
  const double before = parse_decimal(m.input_i).value_or(0.0);
  const ToolOutput apply = GC_TRY(run_media_tool("ffmpeg", loudnorm_apply_args(source.string(), m, output.string())));
  if (apply.status != 0) {
    auto line = last_non_blank_line(apply.err);
    return fail(line ? "loudnorm failed: " + *line : std::string("loudnorm failed"));
  }
  if (!fs::is_regular_file(output, ec)) return fail("loudnorm reported success but produced no file");
  return before;
}

}  // namespace gc::media
