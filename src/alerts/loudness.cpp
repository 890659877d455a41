#include "alerts/loudness.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "alerts/alert_file.hpp"
#include "app/panic.hpp"
#include "model/settings_file.hpp"

namespace gc::alerts {

namespace fs = std::filesystem;

namespace {

// The part of a path after its last "/".
std::string file_name_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a design's sound is normalised from: its untouched original when it has one.
std::optional<std::string> sound_source(const json::Value& design) {
  if (!design.is_object()) return std::nullopt;
  auto sound = design.find("sound");
  if (sound == design.end() || !sound->is_object()) return std::nullopt;
  for (const char* member : {"original_path", "path"}) {
    auto v = sound->find(member);
    if (v != sound->end() && v->is_string()) return v->get<std::string>();
  }
  return std::nullopt;
}

Result<void> write_back(const fs::path& alerts_json, const json::Value& document) {
  auto written = replace_alerts_file(alerts_json, json::write_json_pretty(document));
  if (!written) return fail("write alerts.json: " + written.error().message);
  return {};
}

std::mutex normaliser_mutex;
FileNormaliser installed;

}  // namespace

Result<LoudnessCounts> normalize_alert_sounds_loudness(const fs::path& settings_dir, const fs::path& alerts_json,
                                                       const std::function<void(const LoudnessProgress&)>& progress,
                                                       const FileNormaliser& normalise) {
  json::Value document = GC_TRY(read_alerts_value(alerts_json));
  std::vector<std::string> sources;
  if (document.is_object() && document.contains("alerts") && document["alerts"].is_array()) {
    for (const auto& design : document["alerts"]) {
      auto source = sound_source(design);
      if (source && std::find(sources.begin(), sources.end(), *source) == sources.end()) sources.push_back(*source);
    }
  }
  if (sources.empty()) return fail("no alert sounds to normalize");
  if (!normalise) return fail(kNoMediaToolsText);

  const fs::path out_dir = settings_dir / "media" / "normalized";
  std::error_code ec;
  fs::create_directories(out_dir, ec);
  progress(LoudnessProgress{0, sources.size(), {}, {}, {}});
  LoudnessCounts counts;
  std::vector<std::string> succeeded;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const std::string name = file_name_of(sources[i]);
    LoudnessProgress p{i + 1, sources.size(), name, {}, {}};
    // A source path from the file must stay inside the settings folder, and its name must be a plain file name.
    auto result = [&]() -> Result<double> {
      if (name.empty() || name == "." || name == ".." || sources[i].find("..") != std::string::npos ||
          sources[i].find('\\') != std::string::npos || (!sources[i].empty() && sources[i][0] == '/'))
        return fail("not a file inside the settings folder: " + sources[i]);
      return normalise(settings_dir / sources[i], out_dir / name);
    }();
    if (result) {
      p.before = *result;
      ++counts.normalized;
      succeeded.push_back(sources[i]);
    } else {
      p.error = result.error().message;
      ++counts.failed;
    }
    progress(p);
  }
  for (auto& design : document["alerts"]) {
    auto source = sound_source(design);
    if (!source || std::find(succeeded.begin(), succeeded.end(), *source) == succeeded.end()) continue;
    auto& sound = design["sound"];
    if (!sound.contains("original_path")) sound["original_path"] = *source;
    sound["path"] = "media/normalized/" + file_name_of(*source);
  }
  GC_TRY_VOID(write_back(alerts_json, document));
  return counts;
}

Result<std::size_t> restore_alert_sound_originals(const fs::path& alerts_json) {
  json::Value document = GC_TRY(read_alerts_value(alerts_json));
  std::size_t count = 0;
  if (document.is_object() && document.contains("alerts") && document["alerts"].is_array()) {
    for (auto& design : document["alerts"]) {
      if (!design.is_object() || !design.contains("sound") || !design["sound"].is_object()) continue;
      auto& sound = design["sound"];
      auto original = sound.find("original_path");
      if (original == sound.end()) continue;
      json::Value value = *original;
      sound.erase("original_path");
      if (value.is_string()) {
        sound["path"] = value;
        ++count;
      }
    }
  }
  if (count == 0) return count;
  GC_TRY_VOID(write_back(alerts_json, document));
  return count;
}

json::Value loudness_progress_event(const LoudnessProgress& p) {
  if (p.done == 0) return json::Value{{"kind", "normalize_start"}, {"target", kLoudnessTarget}, {"total", p.total}};
  json::Value event{{"kind", "normalize_progress"}, {"done", p.done}, {"total", p.total}, {"name", p.name}};
  if (p.error) {
    event["error"] = *p.error;
  } else {
    event["before"] = p.before.value_or(0.0);
    event["target"] = kLoudnessTarget;
  }
  return event;
}

json::Value loudness_done_event(const LoudnessCounts& counts) {
  return json::Value{{"failed", counts.failed}, {"kind", "normalize_done"}, {"normalized", counts.normalized},
                     {"target", kLoudnessTarget}};
}

json::Value loudness_error_event(const std::string& text) {
  return json::Value{{"kind", "normalize_error"}, {"text", text}};
}

Result<std::string> restore_original_sounds(const fs::path& data_root) {
  const std::size_t n = GC_TRY(restore_alert_sound_originals(alerts_json_path(data_root)));
  if (n == 0) return std::string("already on original sounds");
  return "restored " + std::to_string(n) + " alerts to original sound";
}

Result<void> start_normalize_alert_sounds(const fs::path& data_root, std::function<void(const json::Value&)> emit,
                                          FileNormaliser normalise) {
  const fs::path alerts_json = alerts_json_path(data_root);
  std::error_code ec;
  if (!fs::is_regular_file(alerts_json, ec)) return fail("no alerts imported yet — import a Botrix bid first");
  std::thread([settings = model::imported_dir(data_root), alerts_json, emit = std::move(emit),
               normalise = std::move(normalise)] {
    app::catch_panic([&] {
      auto run = normalize_alert_sounds_loudness(
          settings, alerts_json, [&](const LoudnessProgress& p) { emit(loudness_progress_event(p)); }, normalise);
      emit(run ? loudness_done_event(*run) : loudness_error_event(run.error().message));
    });
  }).detach();
  return {};
}

void set_file_normaliser(FileNormaliser normalise) {
  std::lock_guard lock(normaliser_mutex);
  installed = std::move(normalise);
}

FileNormaliser installed_file_normaliser() {
  std::lock_guard lock(normaliser_mutex);
  return installed;
}

}  // namespace gc::alerts
