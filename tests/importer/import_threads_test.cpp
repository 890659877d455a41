// An import thread that cannot start, and the one event each import ends in.
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "app/flags.hpp"
#include "base/json.hpp"
#include "common/temp_dir.hpp"
#include "importer/import_threads.hpp"

namespace gc::importer {
namespace {

using json::Value;

// Starts an import whose thread launcher reports failure, then checks the JSON text of the closing
// events. The launch carries its collaborators as members, so the test puts in a launcher that
// returns false without running its function, and an emit that only records. A launch that fails
// reports through the returned error alone: the running flag is free again and no event goes out,
// so a caller has to read the result.
TEST(ImportThreads, a_thread_that_cannot_start_rejects_and_frees_the_slot) {
  test::TempDir tmp{"gc-import-thread"};
  std::vector<Value> emitted;
  ImportLaunch launch;
  launch.running = app::RunningFlag();
  launch.import_folder = tmp.path() / "imported";
  launch.emit = [&](const Value& v) { emitted.push_back(v); };
  launch.start_thread = [](std::function<void()>) { return false; };
  // Copied before the call, so the flag can be asked afterwards whether the slot is taken.
  app::RunningFlag running = launch.running;
  auto started = start_botrix_import("12345", launch);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, kImportNotStarted);
  EXPECT_FALSE(running.is_running());
  EXPECT_TRUE(emitted.empty());
}

TEST(ImportThreads, payloads_carry_the_counts_or_the_text) {
  EXPECT_EQ(json::write_json_compact(import_done_event(ImportSummary{5, 3, 4, 1})),
            R"({"alerts":5,"enabled":3,"failed":1,"kind":"import_done","media":4,"refused":0})");
  EXPECT_EQ(json::write_json_compact(import_done_event(ImportSummary{})),
            R"({"alerts":0,"enabled":0,"failed":0,"kind":"import_done","media":0,"refused":0})");
  // refusedReason is written only when there is a reason; the two summaries above have none and
  // lack the key.
  EXPECT_EQ(json::write_json_compact(import_done_event(ImportSummary{1, 1, 0, 3, 2, "10.0.0.5 is not a public address"})),
            R"({"alerts":1,"enabled":1,"failed":3,"kind":"import_done","media":0,"refused":2,)"
            R"("refusedReason":"10.0.0.5 is not a public address"})");
  EXPECT_EQ(json::write_json_compact(import_error_event("writing alerts.json")),
            R"({"kind":"import_error","text":"writing alerts.json"})");
}

}  // namespace
}  // namespace gc::importer
