/*
 * Normalises the distinct sounds named in the alert file and rewrites the designs to play the
 * copies, or undoes that. A run collects one job per source, checks each source and picks its
 * output name on the calling thread, then lets workers take jobs by a shared counter. After they
 * are joined, the alert file is read again under its lock, and only designs whose source was
 * normalised are changed. The original_path member links the two directions: a run keeps the
 * source there and restore moves it back to path. The event functions turn progress and results
 * into JSON for the emit callback.
 */
#include "alerts/loudness.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "alerts/alert_file.hpp"
#include "app/supervised_thread.hpp"
#include "model/settings_file.hpp"

namespace gc::alerts {

namespace fs = std::filesystem;

namespace {

// Separators of either system: a source written on Windows ("media\horn.mp3") names the same file here.
bool is_separator(char c) { return c == '/' || c == '\\'; }

// The part of a path after its last separator.
std::string file_name_of(const std::string& path) {
  // "media\horn.mp3" gives "horn.mp3"; a path without a separator is returned whole.
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a design's sound is normalised from: its untouched original when it has one.
std::optional<std::string> sound_source(const json::Value& design) {
  if (!design.is_object()) return std::nullopt;
  auto sound = design.find("sound");
  if (sound == design.end() || !sound->is_object()) return std::nullopt;
  // The order matters: after a first run path names the normalised copy, so reading original_path
  // first keeps a second run from normalising its own output. An original_path that is not text is
  // passed over in favour of path.
  for (const char* member : {"original_path", "path"}) {
    auto v = sound->find(member);
    if (v != sound->end() && v->is_string()) return v->get<std::string>();
  }
  return std::nullopt;
}

// Both callers hold alerts_file_mutex() from their read of the file to this write, so edits made
// under that lock cannot fall between the two.
Result<void> write_back(const fs::path& alerts_json, const json::Value& document) {
  auto written = replace_alerts_file(alerts_json, json::write_json_pretty(document));
  if (!written) return fail("write alerts.json: " + written.error().message);
  return {};
}

// A source from the alert file must name a file inside imported/media: no absolute path, no drive, no "..", no
// link out of the folder. Answers the file.
Result<fs::path> source_file_in_media(const fs::path& settings_dir, const std::string& source) {
  const std::string refused = "not a sound inside the media folder: " + source;
  std::vector<std::string> parts;
  std::string part;
  // The added "/" closes the last part, so the loop needs no extra step after it: "media\horn.mp3"
  // becomes the parts "media" and "horn.mp3".
  for (char c : source + "/") {
    if (!is_separator(c)) {
      part += c;
      continue;
    }
    // While no part has been kept, an empty part means a leading separator and a ":" means a
    // drive. Later on, empty parts and "." are just dropped, so "media//./horn.mp3" is accepted.
    if (part == ".." || (parts.empty() && (part.empty() || part.find(':') != std::string::npos)))
      return fail(refused);
    if (!part.empty() && part != ".") parts.push_back(part);
    part.clear();
  }
  // At least two parts are needed: "media" alone names the folder and not a sound.
  if (parts.size() < 2 || parts.front() != "media") return fail(refused);
  fs::path file = settings_dir;
  for (const auto& p : parts) file /= p;
  std::error_code ec;
  // Links are resolved on both sides, because a settings folder that is itself reached through a
  // link would otherwise not match its own files.
  const fs::path media = fs::weakly_canonical(settings_dir / "media", ec);
  const fs::path real = fs::weakly_canonical(file, ec);
  if (ec) return fail(refused);
  // Compares whole path components, so a folder "media2" does not pass as "media". All components
  // of the media folder must match and at least one must follow.
  auto [m, r] = std::mismatch(media.begin(), media.end(), real.begin(), real.end());
  if (m != media.end() || r == real.end()) return fail(refused);
  return file;
}

// "media/normalized/{name}", or with "-2", "-3"… before the extension when another source took that name already
// (two alerts must not end up playing one sound) or when it would be the source itself.
std::string distinct_output(const std::string& source, std::vector<std::string>& taken) {
  // For sources "media/a/horn.mp3" and "media/b/horn.mp3" the first gets
  // "media/normalized/horn.mp3" and the second "media/normalized/horn-2.mp3". The search ends
  // because taken is finite while n keeps rising.
  const fs::path name = file_name_of(source);
  for (int n = 1;; ++n) {
    std::string candidate = "media/normalized/" + (n == 1 ? name.string()
                                                          : name.stem().string() + "-" + std::to_string(n) +
                                                                name.extension().string());
    if (candidate != source && std::find(taken.begin(), taken.end(), candidate) == taken.end()) {
      taken.push_back(candidate);
      return candidate;
    }
  }
}

// One distinct source on its way through a run. The calling thread fills source, file and output
// before the workers start; the worker that takes the job then sets either before or error. A set
// before marks success, and repoint relies on that.
struct Job {
  std::string source;
  std::string output;  // relative to imported
  Result<fs::path> file;
  std::optional<double> before;
  std::optional<std::string> error;
};

// Puts every normalised source's output into the designs of `document` that use that source.
void repoint(json::Value& document, const std::vector<Job>& jobs) {
  if (!document.is_object() || !document.contains("alerts") || !document["alerts"].is_array()) return;
  for (auto& design : document["alerts"]) {
    auto source = sound_source(design);
    if (!source) continue;
    // Matched by the exact source text found in the document now. A design that was given another
    // sound during the run finds no job and keeps its new sound.
    auto job = std::find_if(jobs.begin(), jobs.end(), [&](const Job& j) { return j.source == *source && j.before; });
    if (job == jobs.end()) continue;
    auto& sound = design["sound"];
    // Added only when missing; from here on path names the copy, and restore needs this member to
    // find the source again.
    if (!sound.contains("original_path")) sound["original_path"] = *source;
    sound["path"] = job->output;
  }
}

}  // namespace

Result<LoudnessCounts> normalize_alert_sounds_loudness(const fs::path& settings_dir, const fs::path& alerts_json,
                                                       const std::function<void(const LoudnessProgress&)>& progress,
                                                       const FileNormaliser& normalise, std::size_t max_parallel) {
  // Read without the lock, since this copy serves to collect the sources and the slow work that
  // follows should not block edits of the file.
  json::Value document = GC_TRY(read_alerts_value(alerts_json));
  std::vector<Job> jobs;
  if (document.is_object() && document.contains("alerts") && document["alerts"].is_array()) {
    for (const auto& design : document["alerts"]) {
      auto source = sound_source(design);
      // Designs that share a sound share one job, so the file is normalised once and repoint later
      // changes all of them.
      if (source && std::none_of(jobs.begin(), jobs.end(), [&](const Job& j) { return j.source == *source; }))
        jobs.push_back(Job{*source, {}, fail(""), {}, {}});
    }
  }
  if (jobs.empty()) return fail("no alert sounds to normalize");
  // Tested after the jobs, so a file without sounds reports that first, even when no normaliser is
  // given.
  if (!normalise) return fail(kNoMediaToolsText);

  std::vector<std::string> taken;
  // Done before any worker starts, so taken needs no lock. A refused source reserves no name and
  // is reported as a failed file later.
  for (Job& job : jobs) {
    job.file = source_file_in_media(settings_dir, job.source);
    if (job.file) job.output = distinct_output(job.source, taken);
  }
  const std::size_t total = jobs.size();
  std::error_code ec;
  fs::create_directories(settings_dir / "media" / "normalized", ec);
  progress(LoudnessProgress{0, total, {}, {}, {}});

  // Each worker runs one file's two passes at a time, so no more tool processes run than there are workers.
  std::mutex report_mutex;
  std::size_t done = 0;
  std::atomic<std::size_t> next{0};
  LoudnessCounts counts;
  auto work = [&] {
    // fetch_add gives each index to one worker, so a job is handled by a single thread. A worker
    // stops when the index it draws reaches total.
    for (std::size_t i; (i = next.fetch_add(1)) < total;) {
      Job& job = jobs[i];
      auto result = job.file ? normalise(*job.file, settings_dir / job.output) : Result<double>(fail(job.file.error().message));
      // Taken after the normaliser returns, so files run side by side while results are recorded
      // one at a time. The progress callback runs under this lock: a slow one holds up the other
      // workers.
      std::lock_guard lock(report_mutex);
      LoudnessProgress p{++done, total, file_name_of(job.source), {}, {}};
      if (result) {
        job.before = p.before = *result;
        ++counts.normalized;
      } else {
        job.error = p.error = result.error().message;
        ++counts.failed;
      }
      progress(p);
    }
  };
  std::vector<std::thread> workers;
  // The calling thread is one of the n workers, so n - 1 threads are started. With 3 jobs, a
  // max_parallel of 8 gives 3 and one of 0 gives 1; total is at least 1 here, as clamp requires.
  const std::size_t n = std::clamp<std::size_t>(max_parallel, 1, total);
  for (std::size_t w = 1; w < n; ++w) workers.emplace_back(work);
  work();
  // All workers must have ended before jobs and counts are read below without the report lock.
  for (auto& t : workers) t.join();

  // The file may have been edited while the batch ran: the outputs are put into what is there now.
  std::lock_guard lock(alerts_file_mutex());
  if (auto current = read_alerts_value(alerts_json)) document = std::move(*current);
  repoint(document, jobs);
  GC_TRY_VOID(write_back(alerts_json, document));
  // A run in which files failed is still a success; callers learn about the failures from the
  // counts.
  return counts;
}

Result<std::size_t> restore_alert_sound_originals(const fs::path& alerts_json) {
  // Held across the read, the change and the write, so a concurrent edit under the same lock is
  // not overwritten.
  std::lock_guard lock(alerts_file_mutex());
  json::Value document = GC_TRY(read_alerts_value(alerts_json));
  std::size_t count = 0;
  if (document.is_object() && document.contains("alerts") && document["alerts"].is_array()) {
    for (auto& design : document["alerts"]) {
      if (!design.is_object() || !design.contains("sound") || !design["sound"].is_object()) continue;
      auto& sound = design["sound"];
      auto original = sound.find("original_path");
      if (original == sound.end()) continue;
      // A copy is needed: erasing the member destroys the value that original points to.
      json::Value value = *original;
      sound.erase("original_path");
      if (value.is_string()) {
        sound["path"] = value;
        ++count;
      }
    }
  }
  // Only text originals are counted, so a file whose sole original_path members are not text is
  // left as it was.
  if (count == 0) return count;
  GC_TRY_VOID(write_back(alerts_json, document));
  return count;
}

json::Value loudness_progress_event(const LoudnessProgress& p) {
  // A done of 0 marks the report sent before the first file, which has no name or result to show.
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
  // n counts designs and not files: two alerts sharing one horn are reported as 2.
  return "restored " + std::to_string(n) + " alerts to original sound";
}

Result<void> start_normalize_alert_sounds(const fs::path& data_root, std::function<void(const json::Value&)> emit,
                                          FileNormaliser normalise) {
  const fs::path alerts_json = alerts_json_path(data_root);
  std::error_code ec;
  if (!fs::is_regular_file(alerts_json, ec))
    return fail(ErrorKind::not_found, "no alerts imported yet — import a Botrix bid first");
  // The thread outlives this call, so it owns its paths, emit and normaliser instead of referring
  // to the arguments. Progress reaches emit from whichever worker finished a file, so emit must
  // accept calls from several threads, though not at the same time.
  return app::spawn_detached("gc-loudness", [settings = model::imported_dir(data_root), alerts_json,
                                             emit = std::move(emit), normalise = std::move(normalise)] {
    auto run = normalize_alert_sounds_loudness(
        settings, alerts_json, [&](const LoudnessProgress& p) { emit(loudness_progress_event(p)); }, normalise,
        std::max(1u, std::thread::hardware_concurrency()));
    // Sent after the alert file has been written, so a listener that reloads on "normalize_done"
    // reads the new paths.
    emit(run ? loudness_done_event(*run) : loudness_error_event(run.error().message));
  });
}

}  // namespace gc::alerts
