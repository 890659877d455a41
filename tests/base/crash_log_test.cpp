/*
 * Exercises the crash log from the single line it writes up to the process-wide instance. Lines
 * are checked as text or read back as JSON, while the file tests prepare a file, append through a
 * log with a manual clock and compare what is left on disk. The concurrency tests join their
 * threads before reading, so the file is at rest by then. The process-wide log accepts its path
 * once per process, so those tests work in a child process and the parent inspects the file
 * afterwards.
 */
#include "base/crash_log.hpp"

#include <cstdio>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "common/file_support.hpp"
#include "common/temp_dir.hpp"
#include "base/json.hpp"

namespace fs = std::filesystem;
using gc::test::lines_of;
using gc::test::slurp;

namespace {

TEST(CrashLogLine, keys_in_byte_order_compact_and_escaped_on_one_line) {
  EXPECT_EQ(gc::crash_log_line("hub", "hub thread panicked - restarting", 1700000000123),
            R"({"msg":"hub thread panicked - restarting","source":"hub","ts":1700000000123})");
  // A negative time is clamped to 0, not written with a minus sign.
  EXPECT_EQ(gc::crash_log_line("s", "m", -5), R"({"msg":"m","source":"s","ts":0})");

  struct Case {
    const char* what;
    std::string msg;
    std::string decoded;  // what the msg member reads back as
  };
  // Each byte that cannot belong to valid UTF-8 becomes one U+FFFD, so ED A0 80 gives three. After
  // the stray C3 the parenthesis survives, because the replacement does not swallow the byte that
  // follows. The explicit lengths keep the NUL inside the strings.
  const std::vector<Case> cases = {
      {"quotes and backslash", R"(say "hi" \ bye)", R"(say "hi" \ bye)"},
      {"line breaks", "first\nsecond\r\nthird", "first\nsecond\r\nthird"},
      {"control characters", std::string("a\x01\tb\0c", 6), std::string("a\x01\tb\0c", 6)},
      {"UTF-8 kept", "caf\xC3\xA9 \xF0\x9F\x8E\x89", "caf\xC3\xA9 \xF0\x9F\x8E\x89"},
      {"bytes that are not UTF-8", "bad\xFF\xC3(end", "bad\xEF\xBF\xBD\xEF\xBF\xBD(end"},
      {"surrogate encoded as UTF-8", "x\xED\xA0\x80y", "x\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string line = gc::crash_log_line("panic", c.msg, 7);
    // Entries are separated by line feeds, so a raw break inside a message would split one entry
    // into two.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find('\r'), std::string::npos);
    auto value = gc::json::json_from_text(line);
    ASSERT_TRUE(value) << line;
    EXPECT_EQ((*value)["msg"].get<std::string>(), c.decoded);
  }
}

class CrashLogTest : public ::testing::Test {
 protected:
  // Members initialise in declaration order: the path needs dir_, and the log needs both the path
  // and the clock, so this sequence has to stay. The imported folder is only named here, not
  // created.
  gc::test::TempDir dir_{"gc-app"};
  gc::ManualClock clock_{1};
  fs::path path_ = dir_ / "imported" / "crash-log.jsonl";
  gc::CrashLog log_{path_, clock_};
  // The line one append of ("s", "m") adds with this clock.
  const std::string entry_ = gc::crash_log_line("s", "m", 1) + "\n";

  // `count` filler lines of equal length (the last one adjusted) totalling exactly `bytes`.
  static std::string filler(size_t bytes, size_t count) {
    std::string out;
    // The division drops a remainder, which the last line takes up. For 199,968 bytes in 800
    // lines, each is 249 and the last line gets 199,968 - 799 * 249 = 1,017 bytes.
    const size_t each = bytes / count;
    for (size_t i = 0; i < count; ++i) {
      const size_t len = (i + 1 == count) ? bytes - out.size() : each;
      std::string line = "f" + std::to_string(i) + "-";
      // One byte of len is left for the newline. Lines must be longer than their prefix, or resize
      // would cut off the number that tells them apart.
      line.resize(len - 1, 'x');
      out += line + "\n";
    }
    return out;
  }
};

TEST_F(CrashLogTest, append_creates_folder_and_adds_one_line_per_entry) {
  log_.append("hub", "one");
  clock_.set(2);
  log_.append("listener", "two");
  EXPECT_EQ(slurp(path_), R"({"msg":"one","source":"hub","ts":1})"
                          "\n"
                          R"({"msg":"two","source":"listener","ts":2})"
                          "\n");
}

TEST_F(CrashLogTest, trims_only_when_larger_than_200000_bytes_after_the_append) {
  struct Case {
    size_t total_after_append;
    bool trimmed;
  };
  for (const Case& c : std::vector<Case>{{199'999, false}, {200'000, false}, {200'001, true}}) {
    SCOPED_TRACE(c.total_after_append);
    // The limit applies to the size including the new entry. That entry is 32 bytes with its
    // newline, so a total of 200,000 needs 199,968 bytes of filler.
    const std::string before = filler(c.total_after_append - entry_.size(), 800);
    gc::test::put(path_, before);
    log_.append("s", "m");
    const std::string after = slurp(path_);
    if (!c.trimmed) {
      EXPECT_EQ(after, before + entry_);
      continue;
    }
    const auto all = lines_of(before + entry_);
    const auto kept = lines_of(after);
    ASSERT_EQ(kept.size(), 500u);
    // The new entry counts towards the 500: of 801 lines, the last 499 filler lines and the entry
    // remain.
    EXPECT_EQ(kept, std::vector<std::string>(all.end() - 500, all.end()));
    EXPECT_EQ(after.back(), '\n');
  }
}

TEST_F(CrashLogTest, trim_keeps_few_long_lines_and_normalises_line_ends_on_bytes) {
  // Three lines of 70,000 bytes pass the 200,000 limit with far fewer than 500 lines, so the trim
  // rewrites the file without dropping any. The file stays above the limit afterwards, since the
  // trim bounds the number of lines and not the bytes. The rewrite shows in the line ends: CR LF
  // becomes LF, while a CR elsewhere is content.
  const std::string big(70'000, 'b');
  struct Case {
    const char* what;
    std::string before;
    std::vector<std::string> kept_before_entry;
  };
  const std::vector<Case> cases = {
      {"fewer than 500 lines", big + "1\n" + big + "2\n" + big + "3\n", {big + "1", big + "2", big + "3"}},
      {"carriage-return line feeds", big + "1\r\n" + big + "2\r\n" + big + "3\r\n",
       {big + "1", big + "2", big + "3"}},
      {"a lone carriage return stays", big + "\r1\n" + big + "2\n" + big + "3\n",
       {big + "\r1", big + "2", big + "3"}},
      {"bytes that are not UTF-8", big + "\xFF\xFE\n" + big + "2\n" + big + "3\n",
       {big + "\xFF\xFE", big + "2", big + "3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gc::test::put(path_, c.before);
    log_.append("s", "m");
    std::string expected;
    for (auto& line : c.kept_before_entry) expected += line + "\n";
    expected += entry_;
    EXPECT_EQ(slurp(path_), expected);
  }
}

TEST_F(CrashLogTest, unwritable_path_loses_the_entry_quietly) {
  fs::create_directories(path_);  // a folder where the file should be
  log_.append("s", "m");
  EXPECT_TRUE(fs::is_directory(path_));
  // With a plain file as the parent, the folder for the log cannot be created, which is a
  // different failure from the one above, where the log's own name is taken by a folder.
  gc::test::put(dir_ / "file", "x");
  gc::CrashLog under_a_file(dir_ / "file" / "crash-log.jsonl", clock_);
  under_a_file.append("s", "m");
  EXPECT_EQ(slurp(dir_ / "file"), "x");
}

// Appends from many threads: every line arrives whole and exactly once.
TEST_F(CrashLogTest, concurrent_appends_lose_no_line) {
  constexpr int kThreads = 8, kEach = 300;  // about 120 KB: below the trim threshold
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) log_.append("t" + std::to_string(t), "entry " + std::to_string(i));
    });
  for (auto& th : threads) th.join();
  std::set<std::pair<std::string, std::string>> seen;
  for (auto& line : lines_of(slurp(path_))) {
    auto v = gc::json::json_from_text(line);
    ASSERT_TRUE(v) << line;
    // insert reports false for a pair that was seen before, so this catches duplicates, and the
    // count after the loop catches losses.
    EXPECT_TRUE(seen.insert({(*v)["source"].get<std::string>(), (*v)["msg"].get<std::string>()}).second) << line;
  }
  EXPECT_EQ(seen.size(), size_t{kThreads * kEach});
}

// With trims running while other threads append, the file must match what one thread appending the same entries
// in some order would leave: the same number of lines, each whole, each thread's lines in order.
TEST_F(CrashLogTest, concurrent_appends_and_trims_never_drop_or_tear_a_line) {
  constexpr int kThreads = 8, kEach = 1500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        char msg[32];
        std::snprintf(msg, sizeof msg, "thread %d entry %05d", t, i);  // every line has the same length
        log_.append("worker", msg);
      }
    });
  for (auto& th : threads) th.join();

  // Thread numbers have one digit and the clock stands still, so this sample gives the size of
  // each line. With equal sizes the final count does not depend on how the threads interleave.
  const size_t line_size = gc::crash_log_line("worker", "thread 0 entry 00000", 1).size() + 1;
  size_t expected_lines = 0;
  for (int n = 0; n < kThreads * kEach; ++n) {
    ++expected_lines;
    if (expected_lines * line_size > gc::kCrashLogTrimAbove)
      expected_lines = std::min(expected_lines, gc::kCrashLogKeepLines);
  }
  const auto lines = lines_of(slurp(path_));
  EXPECT_EQ(lines.size(), expected_lines);
  std::map<int, int> last_entry;
  for (auto& line : lines) {
    auto v = gc::json::json_from_text(line);
    ASSERT_TRUE(v) << line;
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf((*v)["msg"].get<std::string>().c_str(), "thread %d entry %d", &t, &i), 2);
    auto [it, fresh] = last_entry.try_emplace(t, i);
    // The first line found for a thread only sets its starting point, as trims may have dropped
    // the earlier ones. From there the numbers must rise strictly, which rules out both reordering
    // and repeats.
    if (!fresh) {
      EXPECT_GT(i, it->second) << line;
      it->second = i;
    }
  }
}

// The process-wide log is set once: these run in a fresh child process so the path is still unset there.
class ProcessCrashLogDeathTest : public ::testing::Test {
 protected:
  // The threadsafe style starts the test program anew for the child instead of only forking. The
  // child passes through the fixture again, so dir_ has to name the same folder in both processes
  // for the parent to find the child's file.
  static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  gc::test::DeathTestDir dir_;
};

TEST_F(ProcessCrashLogDeathTest, entries_before_the_path_is_set_are_dropped_and_the_path_is_set_once) {
  const fs::path first = dir_ / "imported" / "crash-log.jsonl";
  const fs::path second = dir_ / "other" / "crash-log.jsonl";
  // Each step that fails has its own exit code, which the failure report shows. _Exit skips
  // destructors and exit handlers, so an entry must have reached the file by the time
  // append_crash_log returns.
  EXPECT_EXIT(
      {
        gc::append_crash_log("early", "before the path");
        if (gc::process_crash_log() != nullptr) std::_Exit(3);
        if (!gc::set_crash_log_path(first)) std::_Exit(4);
        if (gc::set_crash_log_path(second)) std::_Exit(5);
        gc::append_crash_log("late", "after the path");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const auto lines = lines_of(slurp(first));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(R"("msg":"after the path","source":"late")"), std::string::npos);
  EXPECT_FALSE(fs::exists(second));
}

TEST_F(ProcessCrashLogDeathTest, a_repeated_report_is_written_once_per_source_and_text) {
  const fs::path log = dir_ / "imported" / "crash-log.jsonl";
  // Repeats are judged by source and text together and remembered beyond the latest report: the
  // final call is dropped although another text came in between. Six calls leave three lines. The
  // reports also go to standard error, where the pattern looks for them.
  EXPECT_EXIT(
      {
        if (!gc::set_crash_log_path(log)) std::_Exit(4);
        for (int i = 0; i < 3; ++i) gc::report_once("audio-meter", "no sound server");
        gc::report_once("raw-input", "no sound server");
        gc::report_once("audio-meter", "the sound server went away");
        gc::report_once("audio-meter", "no sound server");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "audio-meter: no sound server\nraw-input: no sound server\n");
  const auto lines = lines_of(slurp(log));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find(R"("msg":"no sound server","source":"audio-meter")"), std::string::npos);
  EXPECT_NE(lines[1].find(R"("msg":"no sound server","source":"raw-input")"), std::string::npos);
  EXPECT_NE(lines[2].find(R"("msg":"the sound server went away","source":"audio-meter")"), std::string::npos);
}

}  // namespace
