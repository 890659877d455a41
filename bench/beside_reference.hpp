// A Google Benchmark program's own main that, after the usual output, prints each chosen figure beside its
// reference (a figure measured elsewhere, or another case of the same run) with the ratio and whether the goal
// holds, so `make bench` reads like bench_hub_load and page_cost.mjs.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace gc::bench {

// What a figure and its goal are: "items/s", "MB/s", "cpu µs", "real ms", "real s", or a counter's own name.
struct Row {
  std::string what;             // the row's label
  std::string run;              // the case as Google Benchmark names it, e.g. "BM_Pipeline/moderation:0"
  std::string figure;
  std::string reference;        // what the figure is set beside
  double reference_value = 0;   // a figure measured elsewhere, or 0 with reference_run
  std::string reference_run;    // a case of this run, read with the same figure
  double at_least = 0;          // the goal on figure ÷ reference; 0 where there is none
  double at_most = 0;
};

namespace detail {

inline double figure_of(const benchmark::BenchmarkReporter::Run& run, const std::string& figure) {
  const double seconds_per_unit = 1.0 / benchmark::GetTimeUnitMultiplier(run.time_unit);
  auto counter = [&](const char* name) {
    const auto it = run.counters.find(name);
    return it == run.counters.end() ? -1.0 : static_cast<double>(it->second);
  };
  if (figure == "items/s") return counter("items_per_second");
  if (figure == "MB/s") return counter("bytes_per_second") / 1e6;
  if (figure == "cpu µs") return run.GetAdjustedCPUTime() * seconds_per_unit * 1e6;
  if (figure == "real ms") return run.GetAdjustedRealTime() * seconds_per_unit * 1e3;
  if (figure == "real s") return run.GetAdjustedRealTime() * seconds_per_unit;
  return counter(figure.c_str());
}

// Four significant digits, without an exponent below a billion.
inline std::string shown(double v) {
  char text[32];
  std::snprintf(text, sizeof text, v >= 10000 ? "%.0f" : "%.4g", v);
  return text;
}

// Keeps every case's run (the median where runs were repeated) for the table at the end.
class Reporter final : public benchmark::ConsoleReporter {
 public:
  explicit Reporter(std::vector<Row> rows) : rows_(std::move(rows)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Iteration) {
        if (!medians_.contains(run.run_name.str())) runs_.insert_or_assign(run.run_name.str(), run);
      } else if (run.aggregate_name == "median") {
        runs_.insert_or_assign(run.run_name.str(), run);
        medians_[run.run_name.str()] = true;
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    bool header = false;
    for (const auto& row : rows_) {
      const auto it = runs_.find(row.run);
      if (it == runs_.end()) continue;  // filtered out or failed
      const double figure = figure_of(it->second, row.figure);
      double reference = row.reference_value;
      if (!row.reference_run.empty()) {
        const auto ref = runs_.find(row.reference_run);
        reference = ref == runs_.end() ? 0 : figure_of(ref->second, row.figure);
      }
      if (!header) {
        std::printf("\n| case | figure | glowcast | reference | reference's | ratio | goal |\n"
                    "|---|---|---|---|---|---|---|\n");
        header = true;
      }
      std::string ratio, goal;
      if (reference > 0 && figure >= 0) {
        const double r = figure / reference;
        char text[64];
        std::snprintf(text, sizeof text, "%.2fx", r);
        ratio = text;
        if (row.at_least > 0) {
          std::snprintf(text, sizeof text, "at least %.2gx: %s", row.at_least, r >= row.at_least ? "met" : "NOT met");
          goal = text;
        } else if (row.at_most > 0) {
          std::snprintf(text, sizeof text, "at most %.2gx: %s", row.at_most, r <= row.at_most ? "met" : "NOT met");
          goal = text;
        }
      }
      std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", row.what.c_str(), row.figure.c_str(),
                  shown(figure).c_str(), row.reference.c_str(), reference > 0 ? shown(reference).c_str() : "",
                  ratio.c_str(), goal.c_str());
    }
    std::fflush(stdout);
  }

 private:
  std::vector<Row> rows_;
  std::map<std::string, Run> runs_;
  std::map<std::string, bool> medians_;
};

}  // namespace detail

inline int run_beside_references(int argc, char** argv, std::vector<Row> rows) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  detail::Reporter reporter(std::move(rows));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace gc::bench
