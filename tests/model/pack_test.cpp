/*
 * Pins the pack format and what an import does to the data root. The record tests check reading,
 * writing and asset path normalisation in memory; the import tests hand a Pack to apply_pack and
 * then look at the files it left. doc() builds the shortest object text that reads and takes
 * further members for the case at hand. The refusal tests put good assets beside bad ones, because
 * a refused import must not install even the good ones.
 */
#include "model/pack.hpp"

#include <gtest/gtest.h>

#include "model_test_support.hpp"

namespace gc::model_test {
namespace {

using model::Asset;
using model::Pack;

// Holds every required member and no braces, so doc() can append to it. Repeating one of these
// names in the appended part therefore gives a duplicate field.
constexpr const char* kHead = R"("format":"gcpack","pack_version":1,"name":"Look","created":"1700000000","app_version":"0.1.76")";

// `rest` is one or more members without a leading comma; when it is empty no comma is added, which
// keeps the text valid JSON.
std::string doc(std::string_view rest = "") {
  std::string out = std::string("{") + kHead;
  if (!rest.empty()) out += std::string(",") + std::string(rest);
  return out + "}";
}

// Absent alerts and commands stay unset and are left out when written, while absent overlays and
// assets become empty containers and are written as such.
TEST(PackRecord, required_members_only) {
  const Pack p = model::pack_from_text(doc()).value();
  EXPECT_FALSE(p.alerts.has_value());
  EXPECT_FALSE(p.commands.has_value());
  EXPECT_EQ(p.overlays, json::Value::object());
  EXPECT_TRUE(p.assets.empty());
  EXPECT_EQ(model::write_pack_compact(p),
            R"({"format":"gcpack","pack_version":1,"name":"Look","created":"1700000000","app_version":"0.1.76","overlays":{},"assets":[]})");
}

TEST(PackRecord, reader_table) {
  struct Case {
    std::string text;
    const char* error;  // prefix of the error; nullptr: reads
  };
  // The array form goes by position: the five required members, then up to four optional ones,
  // nine in all. Five elements therefore read and four do not. An unknown key such as "comment" is
  // ignored, and an asset may be a pair of rel and b64. The largest u32 is 4294967295, so
  // 4294967296 is one too many.
  const std::vector<Case> cases = {
      {doc(R"("alerts":null,"commands":null)"), nullptr},
      {doc(R"("comment":"hi","assets":[["media/a.png","AA=="]])"), nullptr},
      {R"({"format":"gcpack","pack_version":1,"name":"n","app_version":"v"})", "missing field `created`"},
      {R"({"format":"gcpack","pack_version":1,"name":"n","created":5,"app_version":"v"})",
       "invalid type: integer `5`, expected a string"},
      {doc(R"("name":"again")"), "duplicate field `name`"},
      {doc(R"("overlays":{},"overlays":{})"), "duplicate field `overlays`"},
      {R"({"format":"gcpack","pack_version":-1,"name":"n","created":"","app_version":"v"})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"format":"gcpack","pack_version":1.5,"name":"n","created":"","app_version":"v"})",
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"format":"gcpack","pack_version":4294967296,"name":"n","created":"","app_version":"v"})",
       "invalid value: integer `4294967296`, expected u32"},
      {doc(R"("overlays":[])"), "invalid type: sequence, expected a map"},
      {doc(R"("assets":[7])"), "invalid type: integer `7`, expected struct Asset"},
      {doc(R"("assets":[["media/a.png"]])"), "invalid length 1, expected struct Asset with 2 elements"},
      {doc(R"("assets":[{"b64":""}])"), "missing field `rel`"},
      {R"(["gcpack",1,"n","c"])", "invalid length 4, expected struct Pack with 9 elements"},
      {R"(["gcpack",1,"n","c","v"])", nullptr},
      {"null", "invalid type: null, expected struct Pack"},
      {doc() + " {}", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto p = model::pack_from_text(c.text);
    if (c.error == nullptr) {
      EXPECT_TRUE(p.has_value()) << c.text << ": " << p.error().message;
    } else {
      ASSERT_FALSE(p.has_value()) << c.text;
      EXPECT_TRUE(p.error().message.starts_with(c.error)) << c.text << ": " << p.error().message;
    }
  }
}

// Inside overlays a repeated key keeps its last value, so "alpha" ends as 2, whereas repeating one
// of the pack's own members is an error. Sorting reaches nested objects too: "b","a" is written as
// "a","b".
TEST(PackRecord, free_values_come_out_with_sorted_keys) {
  const Pack p = model::pack_from_text(doc(
      R"("alerts":{"schema_version":1,"source":"x","currency":"EUR","alerts":[]},"overlays":{"zeta":{"b":1,"a":2},"alpha":1,"alpha":2})"))
                     .value();
  const std::string written = model::write_pack_compact(p);
  EXPECT_NE(written.find(R"("alerts":{"alerts":[],"currency":"EUR","schema_version":1,"source":"x"})"), std::string::npos)
      << written;
  EXPECT_NE(written.find(R"("overlays":{"alpha":2,"zeta":{"a":2,"b":1}})"), std::string::npos) << written;
  EXPECT_EQ(model::pack_from_text(written).value(), p);
}

TEST(PackRecord, asset_references_normalise) {
  // Outer white space, including the three-byte ideographic space, leading slashes and one
  // "imported/" are dropped; the rest must start with "media/" or "overlay-assets/". With
  // "imported/" doubled, one is left over and the reference is refused. Dots inside a name are
  // fine, but a folder or file name that starts with one is not.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"/imported/media/a.png", "media/a.png"},
      {"imported/media/a.png", "media/a.png"},
      {"//media/a.png", "media/a.png"},
      {"  media/a.png \xE3\x80\x80", "media/a.png"},
      {"media/", "media/"},
      {"overlay-assets/", "overlay-assets/"},
      {"overlay-assets/x.png", "overlay-assets/x.png"},
      {"/imported/imported/media/a.png", nullptr},
      {"media/../x.json", nullptr},
      {"media\\a.png", nullptr},
      {"sounds/a.mp3", nullptr},
      {"media", nullptr},
      {"overlay-assets", nullptr},
      {"media/a\x01.png", nullptr},
      {"media/.hidden/x.png", nullptr},
      {"media/.x.png", nullptr},
      {"overlay-assets/fonts/.cache/a.woff2", nullptr},
      {"media/a.b/c.d.png", "media/a.b/c.d.png"},
      {"", nullptr},
  };
  for (const auto& [text, expected] : cases) {
    const auto rel = model::normalize_asset_rel(text);
    if (expected) {
      EXPECT_EQ(rel, std::optional<std::string>(expected)) << text;
    } else {
      EXPECT_FALSE(rel.has_value()) << text << " -> " << rel.value_or("");
    }
  }
}

class PackImport : public DataRootTest {
 protected:
  // Starts from a pack that reads, so the assets given are the only thing that can make the import
  // refuse it. They are set directly and do not pass through the text reader.
  Pack pack_with(std::vector<Asset> assets) {
    Pack p = model::pack_from_text(doc()).value();
    p.assets = std::move(assets);
    return p;
  }
};

// A crafted pack is refused before anything is written: not even its good assets land.
TEST_F(PackImport, traversal_is_refused_with_nothing_written) {
  const std::vector<std::string> crafted = {
      "../outside.txt",  "media/../../outside.txt", "/imported/media/../../x",  "media\\..\\x",
      "sounds/evil.mp3", "imported/../outside.txt", "media/a\nb.png",           "/etc/passwd",
      "media/.." ,       "overlay-assets/../../../x", "media/.hidden/x.png",
  };
  for (const auto& rel : crafted) {
    SCOPED_TRACE(rel);
    // Each round starts from an empty root, so a file left by an earlier reference cannot affect
    // this one.
    fs::remove_all(root());
    fs::create_directories(root());
    // The good asset comes first: an importer that wrote each asset as it checked it would leave
    // media/good.png behind.
    auto r = model::apply_pack(root(), pack_with({{"media/good.png", "AAAA"}, {rel, "AAAA"}}));
    ASSERT_FALSE(r.has_value());
    // The message quotes the reference as the pack gave it, not a normalised form.
    EXPECT_EQ(r.error().message, "bad asset path: " + rel);
    EXPECT_TRUE(files_below(root()).empty());
    EXPECT_FALSE(fs::exists(root() / "imported"));
  }
}

// The reference itself is well formed; the link on disk makes it bad. The link's target is still
// inside the root, so the boundary that counts is imported, not the data root.
TEST_F(PackImport, links_out_of_imported_are_refused_too) {
  const fs::path outside = root() / "elsewhere";
  fs::create_directories(outside);
  fs::create_directories(imported());
  fs::create_symlink(outside, imported() / "media");
  auto r = model::apply_pack(root(), pack_with({{"media/planted.png", "AAAA"}}));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "bad asset path: media/planted.png");
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(PackImport, checks_format_and_version_first) {
  // The bad path stays in place for the first two checks: getting the format or version message
  // instead of a path error proves the order.
  Pack p = pack_with({{"../x", "AAAA"}});
  p.format = "GCPACK";
  EXPECT_EQ(model::apply_pack(root(), p).error().message, "not a glowcast pack (.gcpack)");
  p.format = "gcpack";
  p.pack_version = 2;
  EXPECT_EQ(model::apply_pack(root(), p).error().message, "this pack needs a newer glowcast (pack v2 > v1)");
  EXPECT_TRUE(files_below(root()).empty());
  // Only versions above 1 are refused, so 0 is accepted. The bad asset has to go first, or its
  // path would now stop the import.
  p.pack_version = 0;
  p.assets.clear();
  EXPECT_TRUE(model::apply_pack(root(), p).has_value());
}

TEST_F(PackImport, writes_contents_and_counts_them) {
  Pack p = model::pack_from_text(doc(
      R"("alerts":{"alerts":[{"id":1},{"id":2}],"schema_version":1},"commands":{"prefix":"?"},)"
      R"("overlays":{"banner":{"text":"hi"},"../x":{},"a/b":{},"C:x":{},".hidden":{},"counter":{"stream":3}},)"
      R"("assets":[["/imported/media/a.bin","aGVsbG8="],["overlay-assets/bg.png","AAE="]])"))
                     .value();
  auto summary = model::apply_pack(root(), p);
  ASSERT_TRUE(summary.has_value()) << summary.error().message;
  // Two of the six overlays count: "../x", "a/b", "C:x" and ".hidden" are skipped without failing
  // the import. The alerts figure is the length of the inner list, not the number of members
  // around it.
  EXPECT_EQ(model::write_pack_import_summary_compact(*summary),
            R"({"name":"Look","alerts":2,"overlays":2,"commands":true,"assets":2})");
  EXPECT_EQ(read_text(imported() / "media/a.bin"), "hello");
  // The length is given because the first byte is zero, which would end a plain C string at once.
  EXPECT_EQ(read_text(imported() / "overlay-assets/bg.png"), std::string("\x00\x01", 2));
  EXPECT_EQ(read_text(imported() / "commands.json"), "{\n  \"prefix\": \"?\"\n}");
  EXPECT_EQ(files_below(imported() / "overlays"), (std::vector<fs::path>{"banner.json", "counter.json"}));
  EXPECT_FALSE(fs::exists(root() / "x.json"));
}

TEST_F(PackImport, bad_base64_stops_the_import_with_nothing_of_it_installed) {
  struct Case {
    const char* b64;
    const char* why;
  };
  // Seven characters are not a multiple of four. In "aGVsbG9=" the 9 stands for 61, binary 111101,
  // and its two lowest bits belong to no byte, so they must be zero; 8 is 111100 and would decode.
  // In "AB==" the four lowest bits of B, 0001, break the same rule.
  const std::vector<Case> cases = {
      {"aGVsbG8", "invalid Base64 length 7"},
      {"aGVsbG8=aGVs", "invalid Base64 padding at offset 7"},
      {"aGVs*G8=", "invalid Base64 character at offset 4"},
      {"aGVsbG9=", "invalid Base64 trailing bits"},
      {"AB==", "invalid Base64 trailing bits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.b64);
    fs::remove_all(imported());
    // The bad asset sits between two good ones, so both what comes before it and what comes after
    // it are shown to stay out.
    auto r = model::apply_pack(root(), pack_with({{"media/first.bin", "AAAA"}, {"media/second.bin", c.b64},
                                                  {"media/third.bin", "AAAA"}}));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, std::string("decode media/second.bin: ") + c.why);
    EXPECT_FALSE(fs::exists(imported() / "media/first.bin"));
    EXPECT_FALSE(fs::exists(imported() / "media/second.bin"));
    EXPECT_FALSE(fs::exists(imported() / "media/third.bin"));
  }
}

// "media/" passes normalisation, so the path check does not catch it and the error comes from the
// write. Only the start of the message is compared; the reason after it is left open.
TEST_F(PackImport, folder_reference_fails_at_its_write) {
  auto r = model::apply_pack(root(), pack_with({{"media/", "AAAA"}}));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().message.starts_with("write media/: ")) << r.error().message;
}

}  // namespace
}  // namespace gc::model_test
