/*
 * Checks the session log, a text file with one JSON value per line, from writing through trimming
 * and reading to clearing. Entries are appended under a root folder with a clock that the test
 * sets, and most checks then compare the raw bytes of the file, because the exact line form
 * matters as much as the parsed values. Large files are written directly to reach the size and
 * line limits without thousands of appends. Redaction happens on the way to the file, so those
 * tests too look at what is on disk and not at what a read returns.
 */
#include "automation/session_log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "common/file_support.hpp"
#include "common/temp_dir.hpp"
#include "listener/twitch_auth.hpp"

namespace gc::automation {
namespace {

using json::Value;
using test::lines_of;
using test::put;
using test::slurp;
using ::testing::HasSubstr;
using ::testing::Not;

// The clock stands at 5 unless a test moves it, which is why the expected lines carry "ts":5.
class SessionLog : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared: root and file are derived from dir, so
  // dir has to stay first.
  test::TempDir dir{"gc-session-log"};
  std::filesystem::path root = dir.path();
  std::filesystem::path file = session_log_path(root);
  ManualClock clock{5};

  void append(const Value& v) { append_session_log(root, v, clock); }
};

// One line of exactly `bytes` bytes, its LF included.
std::string line_of_size(std::size_t bytes, const char* eol = "\n") {
  // The JSON around the filler takes 8 bytes, 6 before it and 2 after. For 100 bytes with LF that
  // leaves 100 - 1 - 8 = 91 letters. The sum is unsigned, so bytes must be at least 8 plus the
  // line end or it wraps around.
  const std::size_t eol_size = std::string_view(eol).size();
  return R"({"p":")" + std::string(bytes - eol_size - 8, 'x') + "\"}" + eol;
}

TEST_F(SessionLog, an_object_gets_ts_and_sorted_keys_and_other_values_are_written_as_they_are) {
  append(Value{{"kind", "subscribed"}, {"detail", "ok"}});
  // The caller's own ts of 1 is overwritten: the stamp comes from the clock and cannot be
  // supplied.
  append(Value{{"ts", 1}, {"kind", "status"}, {"text", "hi"}});
  // A text or a number has no members, so it gets no stamp and is written as bare JSON.
  append(Value("plain text"));
  append(Value(7));
  EXPECT_EQ(slurp(file), "{\"detail\":\"ok\",\"kind\":\"subscribed\",\"ts\":5}\n"
                         "{\"kind\":\"status\",\"text\":\"hi\",\"ts\":5}\n"
                         "\"plain text\"\n"
                         "7\n");
  EXPECT_EQ(json::write_json_compact(read_session_log(root)),
            R"([{"detail":"ok","kind":"subscribed","ts":5},{"kind":"status","text":"hi","ts":5},"plain text",7])");
  // A clock before the epoch gives 0, not a negative stamp.
  clock.set(-20);
  append(Value{{"kind", "early"}});
  EXPECT_EQ(lines_of(slurp(file)).back(), R"({"kind":"early","ts":0})");
}

TEST_F(SessionLog, is_cut_to_its_last_lines_only_once_it_passes_the_size_limit) {
  // Prefilled lines, then one appended line of 20 bytes ({"kind":"x","ts":5} and LF).
  const Value entry{{"kind", "x"}};
  struct Case {
    const char* name;
    std::size_t last_prefill_line;  // bytes; the 3,999 before it are 100 bytes each
    const char* eol;
    bool cut;
  };
  // The first 3,999 lines make 399,900 bytes. With a last line of 80 and the append of 20 the file
  // is exactly 400,000 bytes, which is still allowed; one byte more starts the cut.
  const std::vector<Case> cases = {
      {"400,000 bytes after the append", 80, "\n", false},
      {"400,001 bytes after the append", 81, "\n", true},
      {"CR LF lines past the limit", 90, "\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string prefill;
    for (int i = 0; i < 3999; ++i) prefill += line_of_size(100, c.eol);
    prefill += line_of_size(c.last_prefill_line, c.eol);
    put(file, prefill);
    append(entry);
    const std::string after = slurp(file);
    // Below the limit the append must only add its line, so everything before it has to be
    // unchanged byte for byte.
    if (!c.cut) {
      EXPECT_EQ(after.size(), 400'000u);
      EXPECT_EQ(after, prefill + "{\"kind\":\"x\",\"ts\":5}\n");
      continue;
    }
    // A prefilled line as the cut writes it: LF only.
    auto cut_form = [&](std::size_t bytes) {
      // Builds the line with its original ending, then drops the CR before the LF, since the cut
      // writes the kept lines with LF alone.
      std::string line = line_of_size(bytes, c.eol);
      if (line.size() >= 2 && line[line.size() - 2] == '\r') line.erase(line.size() - 2, 1);
      return line;
    };
    const auto lines = lines_of(after);
    // Of the 4,001 lines the last 1,500 stay. The new entry is the last of them, at index 1499, so
    // index 1498 is the final prefilled line with its odd length.
    ASSERT_EQ(lines.size(), 1500u);
    EXPECT_EQ(after.back(), '\n');
    EXPECT_EQ(lines.back(), R"({"kind":"x","ts":5})");
    EXPECT_EQ(lines.front() + "\n", cut_form(100));
    EXPECT_EQ(lines[1498] + "\n", cut_form(c.last_prefill_line));
    EXPECT_THAT(after, Not(HasSubstr("\r")));
  }
}

TEST_F(SessionLog, a_cut_keeps_a_line_that_is_not_utf8) {
  std::string prefill;
  // These lines alone make 400,000 bytes, so the broken line and the append push the file past the
  // limit.
  for (int i = 0; i < 4000; ++i) prefill += line_of_size(100);
  prefill += "\xff\xfe broken\n";
  put(file, prefill);
  append(Value{{"kind", "x"}});
  const auto lines = lines_of(slurp(file));
  ASSERT_EQ(lines.size(), 1500u);
  // The bytes 0xff and 0xfe occur in no valid UTF-8 text. The cut must therefore carry lines over
  // as raw bytes; parsing them or writing them anew as JSON would fail or change them.
  EXPECT_EQ(lines[1498], "\xff\xfe broken");
}

TEST_F(SessionLog, a_read_looks_at_the_last_800_lines_and_skips_those_that_do_not_parse) {
  std::string text;
  for (int i = 1; i <= 1000; ++i) text += "{\"n\":" + std::to_string(i) + "}\n";
  for (int i = 0; i < 10; ++i) text += i == 5 ? "\r\n" : "not json {\n";
  put(file, text);
  const Value read = read_session_log(root);
  // The file has 1,010 lines, so the last 800 are 211 to 1010. Ten of these do not parse, one of
  // them being only a CR, and they are not made up for by older lines: 790 values remain, starting
  // at 211.
  ASSERT_EQ(read.size(), 790u);
  EXPECT_EQ(read.front(), (Value{{"n", 211}}));
  EXPECT_EQ(read.back(), (Value{{"n", 1000}}));

  // A CR at the end of a line does no harm, and the last line counts even without a line end.
  put(file, "{\"n\":1}\r\n\"two\"\r\n3");
  EXPECT_EQ(json::write_json_compact(read_session_log(root)), R"([{"n":1},"two",3])");
}

TEST_F(SessionLog, clearing_a_missing_log_is_fine_and_a_cleared_log_reads_empty) {
  ASSERT_TRUE(clear_session_log(root));
  EXPECT_EQ(read_session_log(root), Value::array());
  append(Value{{"kind", "x"}});
  ASSERT_TRUE(clear_session_log(root));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(read_session_log(root), Value::array());

  put(file / "inside", "x");  // a folder in its place cannot be deleted as a file
  auto refused = clear_session_log(root);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message, ::testing::StartsWith("clear log: "));
}

TEST_F(SessionLog, no_secret_reaches_the_file) {
  // The tokens must be saved before the first append: an append is given only the root, so it has
  // to find them there.
  ASSERT_TRUE(listener::save_twitch_tokens(listener::token_file_path(root),
                                           {"stored0access0token0abc", "stored0refresh0token0xyz"}));
  struct Case {
    const char* name;
    Value entry;
    std::string line;
  };
  // A device_code entry loses its extra members altogether. Elsewhere a member is kept and its
  // value replaced when its name matches, whatever the case, as with Refresh_Token. Inside a text
  // only the credential goes: the part after its marker ends at a space or an ampersand, so the
  // words around it stay readable. The last row shows that the word OAuth alone is no marker.
  const std::vector<Case> cases = {
      {"device code: only the code to type and the page",
       {{"kind", "device_code"}, {"code", "ABCD-EFGH"}, {"uri", "https://twitch.test/activate"},
        {"device_code", "dev-secret-1"}, {"interval", 5}},
       R"({"code":"ABCD-EFGH","kind":"device_code","ts":5,"uri":"https://twitch.test/activate"})"},
      {"members named like secrets, at any depth",
       {{"kind", "fired"}, {"vars", {{"name", "Ann"}, {"access_token", "t1"}, {"nested", {{"Refresh_Token", "t2"}}}}},
        {"list", {{{"discord_webhook", "w"}}, {{"password", "p"}}}}},
       R"({"kind":"fired","list":[{"discord_webhook":"[redacted]"},{"password":"[redacted]"}],"ts":5,)"
       R"("vars":{"access_token":"[redacted]","name":"Ann","nested":{"Refresh_Token":"[redacted]"}}})"},
      {"the stored tokens inside any text",
       {{"kind", "status"}, {"text", "retrying with stored0access0token0abc and stored0refresh0token0xyz"}},
       R"({"kind":"status","text":"retrying with [redacted] and [redacted]","ts":5})"},
      {"credentials after their markers",
       {{"kind", "error"},
        {"text", "header Authorization: Bearer abc.DEF-123 and oauth:zz9 at /x?access_token=q1&refresh_token=q2 ok"}},
       R"({"kind":"error","text":"header Authorization: Bearer [redacted] and oauth:[redacted] at )"
       R"(/x?access_token=[redacted]&refresh_token=[redacted] ok","ts":5})"},
      {"webhook addresses",
       {{"kind", "error"}, {"text", "post to https://discord.com/api/webhooks/123/SeCrEt failed"}},
       R"({"kind":"error","text":"post to [redacted webhook] failed","ts":5})"},
      {"plain texts stay as they are",
       {{"kind", "status"}, {"text", "OAuth sign-in: waiting for the streamer"}},
       R"({"kind":"status","text":"OAuth sign-in: waiting for the streamer","ts":5})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    append(c.entry);
    EXPECT_EQ(lines_of(slurp(file)).back(), c.line);
  }
  // Searches the whole file and not just the last line, with fragments, so that a secret redacted
  // only in part is also found.
  for (const char* secret : {"stored0access", "stored0refresh", "dev-secret", "SeCrEt", "abc.DEF", "zz9", "q1&"})
    EXPECT_THAT(slurp(file), Not(HasSubstr(secret)));
}

TEST_F(SessionLog, lines_appended_from_many_threads_all_arrive_whole) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // The factor 100 exceeds the 50 entries of a thread, so each n is unique across all threads.
      for (int i = 0; i < 50; ++i) append(Value{{"kind", "x"}, {"n", t * 100 + i}});
    });
  for (auto& t : threads) t.join();
  const Value read = read_session_log(root);
  // A read skips lines that do not parse, so two lines written into each other would lower this
  // count. 400 lines also stay under the 800 that a read looks at, so none is missing for that
  // reason.
  ASSERT_EQ(read.size(), 400u);
  std::set<int> seen;
  for (const auto& v : read) seen.insert(v["n"].get<int>());
  EXPECT_EQ(seen.size(), 400u);
}

}  // namespace
}  // namespace gc::automation
