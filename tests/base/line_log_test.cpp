#include "base/line_log.hpp"

#include <gtest/gtest.h>

#include "common/file_support.hpp"
#include "common/temp_dir.hpp"

namespace {

using gc::test::put;
using gc::test::slurp;

// A log whose last line was cut short (a write that never finished) keeps the next line as a line of its own.
TEST(AppendLineCapped, a_line_appended_after_a_torn_last_line_stays_a_line_of_its_own) {
  gc::test::TempDir dir{"gc-line-log"};
  struct Case {
    const char* what;
    const char* before;  // nullptr: no file
    const char* after;
  };
  const Case cases[] = {
      {"no file", nullptr, "{\"n\":2}\n"},
      {"an empty file", "", "{\"n\":2}\n"},
      {"a whole last line", "{\"n\":1}\n", "{\"n\":1}\n{\"n\":2}\n"},
      {"a torn last line", "{\"n\":1}\n{\"ki", "{\"n\":1}\n{\"ki\n{\"n\":2}\n"},
      {"a lone CR at the end", "{\"n\":1}\r", "{\"n\":1}\r\n{\"n\":2}\n"},
  };
  for (const Case& c : cases) {
    const auto file = dir.path() / "log.jsonl";
    std::filesystem::remove(file);
    if (c.before) put(file, c.before);
    gc::append_line_capped(file, R"({"n":2})", {1 << 20, 100});
    EXPECT_EQ(slurp(file), c.after) << c.what;
  }
}

}  // namespace
