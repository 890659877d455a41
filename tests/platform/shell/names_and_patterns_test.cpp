// Event names, glob patterns, versions and the asset address: small rules that whole features rest on.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "platform/shell/event_name.hpp"
#include "platform/shell/glob_pattern.hpp"
#include "platform/shell/local_files.hpp"
#include "platform/shell/secret_token.hpp"
#include "platform/shell/semver.hpp"

namespace gc::shell_test {
namespace {

using namespace gc::platform::shell;

// The four marks are the hyphen, slash, colon and underscore. An empty name passes as well, so a
// caller that needs a name has to check for that itself.
TEST(EventNames, letters_and_digits_of_any_script_and_four_marks) {
  struct Case {
    std::string_view name;
    bool ok;
  };
  // The Hindi word holds vowel signs, which are combining marks, so a check for letters alone
  // would refuse it. The explicit length of 5 keeps the NUL inside the view, where a plain literal
  // would end at "nul". The two byte strings near the end are not valid UTF-8: \xff never occurs
  // in it, and \xc3 opens a sequence that has no second byte.
  for (auto c : {Case{"listener", true}, Case{"chest-auto-event", true}, Case{"valorant-provider", true},
                 Case{"a/b:c_d-e", true}, Case{"Counter2", true}, Case{"čas", true}, Case{"事件", true},
                 Case{"मेला", true}, Case{"٣", true}, Case{"", true}, Case{"has space", false},
                 Case{"dot.name", false}, Case{"semi;", false}, Case{"quote\"", false}, Case{"emoji😀", false},
                 Case{"tab\t", false}, Case{std::string_view("nul\0x", 5), false}, Case{"\xff\xfe", false}, Case{"\xc3", false},
                 Case{"plus+", false}, Case{"paren()", false}}) {
    EXPECT_EQ(valid_event_name(c.name), c.ok) << c.name;
  }
}

TEST(GlobPatterns, matching_table) {
  struct Case {
    std::string_view pattern, text;
    bool match;
  };
  for (auto c : {Case{"main", "main", true}, Case{"main", "main2", false}, Case{"main", "mai", false},
                 Case{"main", "Main", false}, Case{"main", "", false}, Case{"main*", "main-2", true},
                 Case{"m?in", "main", true}, Case{"m?in", "min", false}, Case{"*", "a/b", false},
                 Case{"**", "/home/user/clip one.mp4", true}, Case{"**", "", true},
                 Case{"/data/**", "/data/a/b.png", true}, Case{"/data/**", "/other/a.png", false},
                 Case{"/data/*.png", "/data/a.png", true}, Case{"/data/*.png", "/data/x/a.png", false},
                 Case{"[abc]x", "bx", true}, Case{"[abc]x", "dx", false}, Case{"[!abc]x", "dx", true},
                 Case{"[a-c]x", "cx", true}, Case{"[]]x", "]x", true}, Case{"\\*", "*", true},
                 Case{"\\*", "a", false}, Case{"a*b*c", "axxbyyc", true}, Case{"a*b*c", "axxbyy", false}}) {
    auto g = GlobPattern::compile(c.pattern);
    ASSERT_TRUE(g) << c.pattern;
    EXPECT_EQ(g->matches(c.text), c.match) << c.pattern << " vs " << c.text;
  }
}

TEST(GlobPatterns, many_stars_cost_no_backtracking) {
  // With backtracking each star retries every split of the text: 2^n attempts here, minutes for these sizes.
  std::string pattern;
  for (int i = 0; i < 30; ++i) pattern += "*a";
  const std::string text(200, 'a');
  // Thirty pairs of star and letter fit into 200 letters, so the plain pattern matches, and the
  // added b makes a match impossible only at the very end, the costliest case for a backtracking
  // matcher. The other two rows put runs of stars and double stars through the same test. No time
  // is measured: a slow matcher shows as a run that hardly ends.
  for (const auto& [p, t, match] : {std::tuple{pattern + "b", text, false}, std::tuple{pattern, text, true},
                                     std::tuple{std::string(40, '*') + "/x", text + "/x", true},
                                     std::tuple{"**" + pattern + "**b", text + "/" + text, false}}) {
    auto g = GlobPattern::compile(p);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->matches(t), match) << p;
  }
}

TEST(GlobPatterns, malformed_patterns_do_not_compile) {
  EXPECT_EQ(GlobPattern::compile("[abc").error().message, "pattern [abc has an unclosed [");
  // The pattern is a letter and one backslash, which has no character left to escape.
  EXPECT_EQ(GlobPattern::compile("a\\").error().message, "pattern a\\ ends with an escape");
}

TEST(SemVer, reads_and_prints_back_the_same_text) {
  for (std::string_view v : {"0.1.76", "1.0.0", "10.20.30", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7",
                             "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85"}) {
    auto p = SemVer::parse(v);
    ASSERT_TRUE(p) << v;
    EXPECT_EQ(p->to_string(), v);
  }
  // Dereferenced without a check because the loop above has already asserted that this same text
  // parses.
  auto v = SemVer::parse("0.1.76");
  EXPECT_EQ(v->major, 0u);
  EXPECT_EQ(v->minor, 1u);
  EXPECT_EQ(v->patch, 76u);
  EXPECT_TRUE(v->pre.empty());
  EXPECT_TRUE(v->build.empty());
}

TEST(SemVer, refuses_what_is_not_a_semantic_version) {
  // Numbers may not have leading zeros, in the pre-release part either, though a lone 0 is fine
  // there, as 1.0.0-0.3.7 shows above. Identifiers may not be empty or hold an underscore, and
  // surrounding spaces are not trimmed. The twenty nines exceed the largest 64-bit value, so
  // overflow is an error and does not wrap round.
  for (std::string_view v : {"", "0.1", "0.1.76.1", "01.1.1", "1.01.1", "1.1.01", "v1.0.0", "1.0.0-", "1.0.0+",
                             "1.0.0-01", "1.0.0-a..b", "1.0.0-a_b", " 1.0.0", "1.0.0 ", "1.-1.0",
                             "99999999999999999999.0.0"}) {
    auto p = SemVer::parse(v);
    ASSERT_FALSE(p) << v;
    EXPECT_EQ(p.error().message, "invalid semantic version: " + std::string(v));
  }
}

TEST(SemVer, precedence_follows_the_semver_rules) {
  // Each is lower than the next.
  std::vector<std::string_view> ordered = {"0.1.75", "0.1.76-alpha", "0.1.76-alpha.1", "0.1.76-alpha.beta",
                                           "0.1.76-beta", "0.1.76-beta.2", "0.1.76-beta.11", "0.1.76-rc.1",
                                           "0.1.76", "0.1.77", "0.2.0", "1.0.0"};
  // Neighbours are enough, as the order is transitive. Among the steps, alpha.1 is below
  // alpha.beta because numbers rank below words, beta.2 is below beta.11 because numbers compare
  // by value, and rc.1 is below the plain release.
  for (std::size_t i = 0; i + 1 < ordered.size(); ++i)
    EXPECT_LT(*SemVer::parse(ordered[i]), *SemVer::parse(ordered[i + 1])) << ordered[i] << " < " << ordered[i + 1];
  // Build metadata is kept for printing but does not count when versions are compared.
  EXPECT_EQ(*SemVer::parse("1.0.0+a"), *SemVer::parse("1.0.0+b"));
}

TEST(AssetAddress, decodes_the_path_and_keeps_it_inside_the_scope) {
  auto everything = AssetScope::compile({"**"});
  auto media_only = AssetScope::compile({"/media/**"});
  ASSERT_TRUE(everything && media_only);
  // The leading slash is itself escaped, so the path is absolute only after decoding.
  EXPECT_EQ(*asset_file_path("%2Fhome%2Fme%2Fclip%20one%23.mp4", *everything), "/home/me/clip one#.mp4");
  // Decoding happens once: %25 becomes a percent sign, and the result is not read as a new escape.
  EXPECT_EQ(*asset_file_path("%2Fm%C3%BCsic%2Fa%25b.mp3", *everything), "/m\xc3\xbcsic/a%b.mp3");
  EXPECT_EQ(asset_file_path("relative%2Fa.png", *everything).error().message, "not an absolute path");
  EXPECT_EQ(asset_file_path("", *everything).error().message, "not an absolute path");
  EXPECT_EQ(asset_file_path("%2Fa%2", *everything).error().message, "malformed escape in address");
  EXPECT_EQ(asset_file_path("%2Fa%zz", *everything).error().message, "malformed escape in address");
  // A NUL would end the path early in calls that take C strings.
  EXPECT_EQ(asset_file_path("%2Fa%00b", *everything).error().message, "NUL in address");
  EXPECT_TRUE(asset_file_path("%2Fmedia%2Fx.png", *media_only));
  // The scope is matched against the decoded path, as the escaped text does not start with /media/
  // in either of these two cases.
  EXPECT_EQ(asset_file_path("%2Fetc%2Fpasswd", *media_only).error().message, "path outside the asset scope");
}

TEST(SecretTokens, are_fresh_hex_and_compare_exactly) {
  auto a = random_hex_token(32), b = random_hex_token(32);
  ASSERT_TRUE(a && b);
  // 32 random bytes, each written as two hex digits.
  EXPECT_EQ(a->size(), 64u);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(constant_time_equal(*a, std::string(*a)));
  std::string last_differs = *a;
  // Picks a digit that differs from the present one whatever it is, so the two tokens part only at
  // the last character.
  last_differs.back() = last_differs.back() == '0' ? '1' : '0';
  EXPECT_FALSE(constant_time_equal(*a, last_differs));
  // A correct beginning is not enough: the lengths must agree too.
  EXPECT_FALSE(constant_time_equal(*a, a->substr(0, 63)));
  EXPECT_FALSE(constant_time_equal(*a, ""));
}

}  // namespace
}  // namespace gc::shell_test
