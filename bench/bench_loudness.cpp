// Normalising the loudness of 20 alert sounds of 5 s each (two real ffmpeg passes per sound), one file at a time
// beside one file per core. Goal: the batch runs its passes side by side on the cores.

#include <benchmark/benchmark.h>
#include "beside_reference.hpp"

#include <filesystem>
#include <string>
#include <thread>

#include "alerts/loudness.hpp"
#include "base/files.hpp"
#include "common/temp_dir.hpp"
#include "media/loudness.hpp"
#include "platform/process/child_process.hpp"

namespace {

namespace fs = std::filesystem;

// Generates a set of sine-tone WAV files with ffmpeg once per process, then times the normalising
// of the whole set with a given limit on parallel work. The tones and the list of alerts naming
// them are built from the same count and file names, so the two must change together. The
// program's main sets the parallel case's wall time beside the serial case's.
constexpr int kSounds = 20;

// 20 different tones at different levels, made once for every case.
const gc::test::TempDir& sounds() {
  static gc::test::TempDir root("gc-bench-loudness");
  static const bool made = [] {
    const fs::path media = root / "imported" / "media";
    fs::create_directories(media);
    for (int i = 0; i < kSounds; ++i) {
      const std::string tone = "sine=frequency=" + std::to_string(300 + 40 * i) + ":sample_rate=48000:duration=5";
      auto run = gc::process::Child::run_to_end(
          {.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", tone, "-af",
                    "volume=" + std::to_string(0.02 + 0.1 * i), (media / ("alert" + std::to_string(i) + ".wav")).string()}});
      if (!run || run->status.code != 0) return false;
    }
    return true;
  }();
  (void)made;
  return root;
}

std::string alerts_text() {
  std::string designs;
  for (int i = 0; i < kSounds; ++i)
    designs += std::string(i ? "," : "") + R"({"id":"a)" + std::to_string(i) + R"(","sound":{"path":"media/alert)" +
               std::to_string(i) + R"(.wav"}})";
  return R"({"alerts":[)" + designs + "]}";
}

void BM_normalize_20_alert_sounds(benchmark::State& state) {
  const auto& root = sounds();
  const fs::path imported = root / "imported";
  const fs::path alerts = imported / "alerts.json";
  const auto parallel = static_cast<std::size_t>(state.range(0));
  std::size_t normalized = 0;
  for (auto _ : state) {
    // Written afresh in each iteration, so every pass starts from the same list whatever the last
    // one left in it; this write is part of the timed work.
    if (!gc::write_file_atomic(alerts, alerts_text())) state.SkipWithError("cannot write alerts.json");
    auto run = gc::alerts::normalize_alert_sounds_loudness(imported, alerts, [](const gc::alerts::LoudnessProgress&) {},
                                                           gc::media::normalize_file_loudness, parallel);
    if (!run || run->failed != 0) state.SkipWithError("a sound failed");
    // Overwritten in each iteration, so the counter shows the last pass, not a sum.
    normalized = run ? run->normalized : 0;
  }
  state.counters["sounds"] = static_cast<double>(normalized);
  state.counters["children"] = static_cast<double>(parallel);
}

// hardware_concurrency() may return 0 when the count is unknown; the case then runs with 1.
const int kCores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
BENCHMARK(BM_normalize_20_alert_sounds)->Arg(1)->Arg(kCores)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // Must match what Iterations(3) and UseRealTime() add to the case's name, or the row finds no
  // run and is left out. The ratio is time over time, so below 1.00x means the parallel case was
  // faster.
  const std::string suffix = "/iterations:3/real_time";
  return gc::bench::run_beside_references(
      argc, argv,
      {{"one sound per core", "BM_normalize_20_alert_sounds/" + std::to_string(kCores) + suffix, "real s",
        "one sound at a time", 0, "BM_normalize_20_alert_sounds/1" + suffix}});
}
