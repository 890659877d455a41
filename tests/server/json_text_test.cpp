/*
 * Checks the helpers that read fields straight out of JSON text, and the two parsers that turn a
 * posted body into a normalized frame. Nearly every test is a table of raw text and expected
 * result, with the input or case name printed on failure. The lookup helpers tell an absent or
 * unusable value apart from an empty one through std::optional, while the frame kind and the
 * clipped text fall back to an empty string. The parser tests compare whole output strings, so key
 * order and defaults are fixed along with the values.
 */
#include "server/json_text.hpp"

#include <gtest/gtest.h>

namespace gc::server {
namespace {

// Unlike the plain key search tested next, the kind lookup respects nesting and string boundaries:
// a "t" inside an inner object or inside a string value is passed over. An empty result covers
// every refusal alike, whether the value is a number, key or value contains an escape, or the text
// breaks off or lacks a comma before the key is reached. With duplicate keys the first one wins.
TEST(FrameKind, IsTheTopLevelTWhereverItStands) {
  struct Case {
    std::string frame, kind;
  };
  const std::vector<Case> cases = {
      {R"({"t":"loud","v":0})", "loud"},
      {R"( { "a" : [1,{"t":"x"}], "b":{"c":"}"}, "t" : "chat" } )", "chat"},
      {R"({"text":"say \"t\":\"x\"","t":"chat"})", "chat"},
      {R"({"nested":{"t":"chat"}})", ""},
      {R"({"t":5})", ""},
      {R"({"t":"a\"b"})", ""},
      {R"({"\u0074":"chat"})", ""},
      {R"({"event":"follow"})", ""},
      {R"({"a":"unterminated)", ""},
      {R"({"a":[1,2,"t":"x"})", ""},
      {R"(["t","chat"])", ""},
      {"not json", ""},
      {"", ""},
      {R"({"a":1 "t":"x"})", ""},
      {R"({"t":"first","t":"second"})", "first"},
  };
  for (const auto& c : cases) EXPECT_EQ(frame_kind(c.frame), c.kind) << c.frame;
}

// The search ignores structure, so the nested "t" is found before the outer one. The result is not
// cut at the end of the value: it starts after the colon and any spaces and runs to the end of the
// text, which is why the number case yields "5}".
TEST(JsonFieldText, FindsTheFirstQuotedKeyAnywhere) {
  struct Case {
    std::string text, key;
    // Three outcomes matter here: nullopt when the quoted key occurs nowhere, an empty string when
    // it occurs without a colon, and otherwise the remaining text.
    std::optional<std::string> raw;
  };
  const std::vector<Case> cases = {
      {R"({"t":"chat","x":1})", "t", R"("chat","x":1})"},
      {R"({"t" :  5})", "t", "5}"},
      {R"({"t", "t":"chat"})", "t", ""},               // first occurrence not followed by a colon: empty value
      {R"({"a":"t","t":"x"})", "t", ""},                // a string value equal to the key text is found first
      {R"({"nested":{"t":"inner"},"t":"outer"})", "t", R"("inner"},"t":"outer"})"},
      {R"({"x":1})", "t", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto raw = json_field_text(c.text, c.key);
    // Presence must agree before either side is dereferenced; a mismatch ends the test here.
    ASSERT_EQ(raw.has_value(), c.raw.has_value()) << c.text;
    if (raw) {
      EXPECT_EQ(*raw, *c.raw) << c.text;
    }
  }
}

// An escaped newline or tab decodes normally, but the same kind of character written raw refuses
// the whole value instead of being dropped. That covers DEL and the two-byte C1 control too.
TEST(JsonTextString, DecodesEscapesAndRefusesControlCharacters) {
  struct Case {
    std::string text;
    std::optional<std::string> value;
  };
  const std::vector<Case> cases = {
      {R"({"k":"plain"})", "plain"},
      {R"({"k":"a\"b\\c\/d\n\t"})", "a\"b\\c/d\n\t"},
      {R"({"k":"\u00e9\u20AC"})", "\xC3\xA9\xE2\x82\xAC"},
      {R"({"k":"\ud83d\ude00"})", std::nullopt},   // no surrogate pairing
      {R"({"k":"\x"})", std::nullopt},
      {R"({"k":"\u12"})", std::nullopt},
      {"{\"k\":\"raw\ttab\"}", std::nullopt},
      {"{\"k\":\"c1 \xC2\x85 control\"}", std::nullopt},
      {"{\"k\":\"del \x7F\"}", std::nullopt},
      {R"({"k":"unterminated)", std::nullopt},
      {R"({"k":5})", std::nullopt},
      {R"({"k", "k":"later"})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(json_text_string(c.text, "k"), c.value) << c.text;
}

// Reading stops at the first non-digit, so 12.9 gives 12 and 7e3 gives 7, not 7000. A value that
// does not begin with a digit gives none, and so does 18446744073709551616, which is one more than
// 64 bits can hold.
TEST(JsonTextNumbers, ReadLeadingDigitsOnly) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> value;
  };
  const std::vector<Case> cases = {
      {R"({"n":12.9})", 12},
      {R"({"n":"12"})", std::nullopt},
      {R"({"n":-3})", std::nullopt},
      {R"({"n":18446744073709551616})", std::nullopt},
      {R"({"n":7e3})", 7},
      {R"({"m":1})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(json_text_u64(c.text, "n"), c.value) << c.text;
}

TEST(JsonTextBool, ReadsTrueFalseOtherwiseNone) {
  EXPECT_EQ(json_text_bool(R"({"is_playing":true})"), true);
  EXPECT_EQ(json_text_bool(R"({"is_playing": false})"), false);
  EXPECT_EQ(json_text_bool(R"({"is_playing":null})"), std::nullopt);
  EXPECT_EQ(json_text_bool(R"({"is_playing":tru)"), std::nullopt);
  EXPECT_EQ(json_text_bool(R"({})"), std::nullopt);
}

TEST(JsonQuote, EscapesQuoteBackslashAndControls) {
  // The literal is split after \x01 because a hex escape would otherwise take the following c as
  // another digit.
  EXPECT_EQ(json_quote("a\tb\x01" "c"), R"("a\tb\u0001c")");
  // Slash, UTF-8 bytes and DEL pass through unescaped, so quoting accepts a DEL that the string
  // reader above refuses.
  EXPECT_EQ(json_quote("\"\\\n\r/\xC3\xA9\x7F"), "\"\\\"\\\\\\n\\r/\xC3\xA9\x7F\"");
  EXPECT_EQ(json_quote(""), R"("")");
}

TEST(ClippedText, CountsScalarValuesNotBytes) {
  const std::string title(300, 'a');
  EXPECT_EQ(json_text_clipped(R"({"title":")" + title + R"("})", "title", 240).size(), 240u);
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += "\xC3\xA9";
  const std::string clipped = json_text_clipped(R"({"title":")" + wide + R"("})", "title", 240);
  // The limit of 240 counts characters: each é takes two bytes, so 480 bytes remain and no
  // character is split.
  EXPECT_EQ(clipped.size(), 480u);
  EXPECT_EQ(json_text_clipped(R"({"x":1})", "title", 5), "");
}

// The argument is spliced in as written, so it must be comma-separated members without the outer
// braces.
std::string track(const std::string& fields) { return R"({"t":"nowplaying","kind":"track",)" + fields + "}"; }

// Only a missing or blank title, a wrong kind or a wrong "t" rejects a report; any other bad field
// falls back to its default. A duration of 90000000 is capped at 86400000, a quoted progress
// becomes 0 and a null flag becomes false. An idle report gives the fixed idle frame whatever else
// it carries.
TEST(TrackglowPost, NormalizesTrackReports) {
  struct Case {
    std::string name, body;
    std::optional<std::string> frame;
  };
  const std::string pre = R"({"t":"nowplaying","kind":"track","source":"trackglow","title":)";
  const std::vector<Case> cases = {
      {"full report", track(R"("title":"Song","artist":"Band","album":"LP","art_url":"https://x/a.png",)"
                            R"("duration_ms":200000,"progress_ms":1000,"is_playing":true)"),
       pre + R"("Song","artist":"Band","album":"LP","art_url":"https://x/a.png","duration_ms":200000,)"
             R"("progress_ms":1000,"is_playing":true})"},
      {"defaults", track(R"("title":"Song")"),
       pre + R"("Song","artist":"","album":"","art_url":"","duration_ms":0,"progress_ms":0,"is_playing":false})"},
      {"upper-case scheme dropped, long duration capped, quoted number and null flag",
       track(R"("title":"S","art_url":"HTTPS://x","duration_ms":90000000,"progress_ms":"5","is_playing":null)"),
       pre + R"("S","artist":"","album":"","art_url":"","duration_ms":86400000,"progress_ms":0,"is_playing":false})"},
      {"data image kept", track(R"("title":"S","art_url":"data:image/png;base64,AAAA")"),
       pre + R"("S","artist":"","album":"","art_url":"data:image/png;base64,AAAA","duration_ms":0,)"
             R"("progress_ms":0,"is_playing":false})"},
      {"blank title", track(R"("title":"   ")"), std::nullopt},
      {"no title", track(R"("artist":"x")"), std::nullopt},
      {"idle", R"({"t":"nowplaying","kind":"idle","title":"ignored"})", std::string(kIdleNowplayingFrame)},
      {"kind is case-sensitive", R"({"t":"nowplaying","kind":"Track","title":"x"})", std::nullopt},
      {"no kind", R"({"t":"nowplaying","title":"x"})", std::nullopt},
      {"other t", R"({"t":"chat","kind":"idle"})", std::nullopt},
      {"not JSON", "hello", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_trackglow_post(c.body), c.frame) << c.name;
}

TEST(TrackglowPost, CutsArtUrlAt2048Characters) {
  const std::string url = "data:image/png;base64," + std::string(3000, 'A');
  const auto frame = parse_trackglow_post(track(R"("title":"S","art_url":")" + url + R"(")"));
  ASSERT_TRUE(frame);
  // The prefix is 22 characters, so the kept 2048 end with 2026 of the 3000 A's. The closing quote
  // in the searched text proves the value stops there.
  EXPECT_NE(frame->find(R"("art_url":")" + url.substr(0, 2048) + R"(")"), std::string::npos);
}

// Player and rr are required and reject the post when unusable, while the other fields have
// defaults. Numbers are clamped, so 250 becomes 100 and -250 becomes -100. Result and status match
// in any letter case but are not trimmed: " live" counts as unknown.
TEST(ValorantRr, BoundsAndDefaultsEveryField) {
  // Passed in as the current time, so a post without updatedAt has a predictable stamp. A stamp
  // given in seconds is scaled: 1700000000 becomes 1700000000000.
  constexpr std::uint64_t kNow = 1'700'000'123'456;
  struct Case {
    std::string name, body;
    std::optional<std::string> frame;
  };
  // Builds the expected text without escaping, so the arguments must hold no quotes or
  // backslashes. The output kind is valorant_rr even when the post said valorant.
  auto frame = [](std::string player, std::string tag, std::string rank, int rr, int delta, std::string result,
                  std::string status, std::string source, std::uint64_t at) {
    return R"({"t":"valorant_rr","player":")" + player + R"(","tag":")" + tag + R"(","rank":")" + rank +
           R"(","rr":)" + std::to_string(rr) + R"(,"rrDelta":)" + std::to_string(delta) + R"(,"result":")" + result +
           R"(","status":")" + status + R"(","source":")" + source + R"(","updatedAt":)" + std::to_string(at) + "}";
  };
  const std::vector<Case> cases = {
      {"full", R"({"t":"valorant","player":"Ace","tag":"EUW","rank":"Gold 2","rr":42,"rrDelta":-18,)"
               R"("result":"win","status":"LIVE","source":"tracker","updatedAt":1700000000000})",
       frame("Ace", "EUW", "Gold 2", 42, -18, "WIN", "live", "tracker", 1700000000000)},
      {"defaults", R"({"t":"valorant_rr","player":"Ace","rr":0})",
       frame("Ace", "", "Unranked", 0, 0, "PLAYING", "updating", "local companion", kNow)},
      {"bounds", R"({"t":"valorant","player":"Ace","rr":250,"rrDelta":-250,"updatedAt":1700000000})",
       frame("Ace", "", "Unranked", 100, -100, "PLAYING", "updating", "local companion", 1700000000000)},
      {"plus sign gives no digits", R"({"t":"valorant","player":"Ace","rr":1,"rrDelta":+5})",
       frame("Ace", "", "Unranked", 1, 0, "PLAYING", "updating", "local companion", kNow)},
      {"minus zero", R"({"t":"valorant","player":"Ace","rr":1,"rrDelta":-0})",
       frame("Ace", "", "Unranked", 1, 0, "PLAYING", "updating", "local companion", kNow)},
      {"unknown words", R"({"t":"valorant","player":"Ace","rr":1,"result":"victory","status":" live",)"
                        R"("source":"  ","rank":" "})",
       frame("Ace", "", "Unranked", 1, 0, "PLAYING", "updating", "local companion", kNow)},
      {"no rr", R"({"t":"valorant","player":"Ace"})", std::nullopt},
      {"quoted rr", R"({"t":"valorant","player":"Ace","rr":"5"})", std::nullopt},
      {"blank player", R"({"t":"valorant","player":" ","rr":5})", std::nullopt},
      {"wrong t", R"({"t":"valorant-rr","player":"Ace","rr":5})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_valorant_rr(c.body, kNow), c.frame) << c.name;
}

}  // namespace
}  // namespace gc::server
