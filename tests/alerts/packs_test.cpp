/*
 * Takes setups out to pack files and back in, and checks what may travel in a pack. Export gathers
 * alerts, commands and overlay settings, collects the asset paths they mention and embeds those
 * files as Base64. Import checks the whole pack before anything live changes, then writes the
 * files and publishes the overlay frames followed by a reload. Both directions share the path
 * rules and the list of allowed file types. The tests use separate temporary roots and scripted
 * dialogs, so no window is needed.
 */
#include "alerts/packs.hpp"

#include <gtest/gtest.h>

#include "alerts/alert_file.hpp"
#include "alerts/overlay_config.hpp"
#include "alerts_test_support.hpp"

namespace gc::alerts {
namespace {

using testing::FrameCapture;
using testing::ScriptedDialogs;
using testing::read_text;
using testing::write_text;

TEST(Packs, asset_references_normalize_to_one_path_inside_imported) {
  // Outer blanks, leading slashes and one imported/ prefix are removed; the rest must start with
  // media/ or overlay-assets/. "/imported//media/a.png" becomes "media/a.png", but
  // "/imported/imported/media/a.png" still starts with imported/ after one removal and is refused.
  // A bare "media/" passes here, and the import later refuses it for its file type.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"/imported/media/a.png", "media/a.png"},
      {"imported/media/a.png", "media/a.png"},
      {"//media/a.png", "media/a.png"},
      {"  media/a.png\t", "media/a.png"},
      {"/imported//media/a.png", "media/a.png"},
      {"media/", "media/"},
      {"overlay-assets/", "overlay-assets/"},
      {"overlay-assets/x", "overlay-assets/x"},
      {"media/../x.json", std::nullopt},
      {"media/..", std::nullopt},
      {"media\\a.png", std::nullopt},
      {"sounds/a.mp3", std::nullopt},
      {"media", std::nullopt},
      {"/imported/imported/media/a.png", std::nullopt},
      {"overlay-assets", std::nullopt},
      {"media/a\nb.png", std::nullopt},
      {"https://cdn.test/media/a.png", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, rel] : cases) EXPECT_EQ(model::normalize_asset_rel(text), rel) << "'" << text << "'";
}

TEST(Packs, references_are_collected_depth_first_once_and_never_from_keys) {
  const json::Value value = json::json_from_text(R"({
    "b": {"deep": [["/imported/media/a.png", 3], {"x": "media/b.webm"}]},
    "a": "media/a.png",
    "media/key.png": "not a ref",
    "c": ["overlay-assets/logo.svg", "media/../escape.png"]
  })").value();
  // The list is not empty at the start, so the test also shows that new references are appended
  // behind existing ones.
  std::vector<std::string> refs = {"media/first.png"};
  collect_asset_refs(value, refs);
  // media/a.png occurs twice, once with the /imported/ prefix, and is added once because both
  // spellings normalise to the same path. The path used as a key and the one with ".." are left
  // out.
  EXPECT_EQ(refs, (std::vector<std::string>{"media/first.png", "media/a.png", "media/b.webm",
                                            "overlay-assets/logo.svg"}));
}

TEST(Packs, file_stems_keep_letters_digits_dash_and_underscore) {
  // Outer blanks are trimmed, then each other character that is not kept becomes one dash: "  My
  // Look! " turns into "My Look!" and then "My-Look-". Letters outside ASCII stay. A missing or
  // blank name gives the default stem.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"  My Look! ", "My-Look-"}, {"My Pack!", "My-Pack-"}, {std::nullopt, "glowcast-pack"}, {"   ", "glowcast-pack"},
      {"Łódź_1-ok", "Łódź_1-ok"}, {"a/b\\c", "a-b-c"}, {"日本", "日本"},
  };
  for (const auto& [name, stem] : cases) EXPECT_EQ(pack_file_stem(name), stem) << name.value_or("(none)");
}

struct SetupFixture {
  test::TempDir root{"gc-pack-src"};
  std::filesystem::path imported() const { return root / "imported"; }
};

TEST(Packs, export_then_import_into_an_empty_root_gives_back_the_same_setup) {
  SetupFixture src;
  // The explicit length 10 keeps the NUL byte, where a plain literal would stop. Such bytes show
  // that assets survive as binary data and not as text.
  const std::string png("\x89PNG\r\n\x1a\n\0\xff", 10);
  write_text(src.imported() / "media" / "a.png", png);
  write_text(src.imported() / "media" / "b.webm", "WEBM");
  write_text(src.imported() / "overlay-assets" / "logo.woff2", "wOF2");
  write_text(alerts_json_path(src.root.path()),
             R"({"alerts":[{"id":"f","event":"follow","media":{"kind":"image","path":"media/a.png"},
                 "sound":{"path":"/imported/media/b.webm","volume":40}}],"currency":{"code":"USD"},"schema_version":1})");
  // The response repeats media/a.png, and the asset count of three below shows that the file is
  // not packed twice.
  write_text(src.imported() / "commands.json", R"({"commands":[{"trigger":"!hi","response":"media/a.png"}]})");
  ASSERT_TRUE(write_overlay_config(src.root.path(), "banner", {{"logo", "/imported/overlay-assets/logo.woff2"}}));
  ASSERT_TRUE(write_overlay_config(src.root.path(), "goals", {{"target", 10}}));
  // Files without the overlay's .json form are not settings; the import summary counts two
  // overlays.
  write_text(src.imported() / "overlays" / "notes.txt", "not an overlay");

  ScriptedDialogs save;
  const auto pack_path = src.root / "out" / "My Look.gcpack";
  std::filesystem::create_directories(pack_path.parent_path());
  save.answers = {pack_path};
  // The clock is in milliseconds and `created` in whole seconds, cut and not rounded:
  // 1700000000999 gives "1700000000".
  auto written = export_pack(src.root.path(), std::string("  My Look! "), "0.1.76", save, gc::ManualClock(1700000000999));
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(*written, pack_path.string());
  EXPECT_EQ(save.asked[0].title, "Export glowcast pack");
  EXPECT_EQ(save.asked[0].proposed, "My-Look-.gcpack");
  auto pack = model::pack_from_text(read_text(pack_path));
  ASSERT_TRUE(pack);
  // The pack keeps the name as typed, blanks included; only the proposed file name is cleaned.
  EXPECT_EQ(pack->name, "  My Look! ");
  EXPECT_EQ(pack->created, "1700000000");
  EXPECT_EQ(pack->app_version, "0.1.76");
  ASSERT_EQ(pack->assets.size(), 3u);
  EXPECT_EQ(pack->assets[0].rel, "media/a.png");
  EXPECT_EQ(pack->assets[1].rel, "media/b.webm");
  EXPECT_EQ(pack->assets[2].rel, "overlay-assets/logo.woff2");

  test::TempDir dst("gc-pack-dst");
  ScriptedDialogs open;
  open.answers = {pack_path};
  FrameCapture frames;
  auto summary = import_pack(dst.path(), open, system_clock(), frames);
  ASSERT_TRUE(summary) << summary.error().message;
  EXPECT_EQ(model::write_pack_import_summary_compact(*summary),
            R"({"name":"  My Look! ","alerts":1,"overlays":2,"commands":true,"assets":3})");
  for (const char* rel : {"media/a.png", "media/b.webm", "overlay-assets/logo.woff2"})
    EXPECT_EQ(read_text(dst / "imported" / rel), read_text(src.imported() / rel)) << rel;
  // Compared as parsed values, because the import may lay the JSON out differently from the
  // hand-written source.
  for (const char* file : {"alerts.json", "commands.json", "overlays/banner.json", "overlays/goals.json"})
    EXPECT_EQ(json::json_from_text(read_text(dst / "imported" / file)).value(),
              json::json_from_text(read_text(src.imported() / file)).value())
        << file;
  // One frame for each overlay comes first and the reload last.
  EXPECT_EQ(frames.frames(),
            (std::vector<std::string>{R"({"config":{"logo":"/imported/overlay-assets/logo.woff2"},"name":"banner","t":"overlay"})",
                                      R"({"config":{"target":10},"name":"goals","t":"overlay"})",
                                      R"({"reload":"alerts","t":"control"})"}));
}

TEST(Packs, export_refusals) {
  SetupFixture empty;
  ScriptedDialogs cancel;
  // A dialog without a scripted answer counts as cancelled. The root is empty here, yet the
  // message is about cancelling, so the dialog comes before the check for content.
  EXPECT_EQ(export_pack(empty.root.path(), std::nullopt, "1", cancel).error().message, "export cancelled");
  EXPECT_EQ(cancel.asked[0].proposed, "glowcast-pack.gcpack");
  ScriptedDialogs save;
  save.answers = {empty.root / "x.gcpack"};
  EXPECT_EQ(export_pack(empty.root.path(), std::nullopt, "1", save).error().message,
            "nothing to export yet — set up alerts or an overlay first");
  // The file chosen in the dialog must not be created when there is nothing to put in it.
  EXPECT_FALSE(std::filesystem::exists(empty.root / "x.gcpack"));
}

TEST(Packs, overlays_only_export_without_alerts_or_commands_members) {
  SetupFixture src;
  ASSERT_TRUE(write_overlay_config(src.root.path(), "goals", {{"target", 1}}));
  auto pack = build_pack(src.root.path(), "n", "v", "1");
  ASSERT_TRUE(pack);
  // Missing alerts and commands are left out entirely and not written as null, while an empty
  // asset list is still written.
  EXPECT_EQ(model::write_pack_compact(*pack),
            R"({"format":"gcpack","pack_version":1,"name":"n","created":"1","app_version":"v","overlays":{"goals":{"target":1}},"assets":[]})");
}

// Supplies the required members so that a test can add only the part it is about. The extra text
// goes in raw and has to start with a comma.
std::string pack_text(const std::string& extra_members) {
  return R"({"format":"gcpack","pack_version":1,"name":"p","created":"1","app_version":"v")" + extra_members + "}";
}

TEST(Packs, import_refusals_say_what_is_wrong) {
  // A missing member, a repeated member and a negative version all give the same message as text
  // that is no JSON. The format name is compared with its letter case, and a higher version gets
  // its own message. "QQ" fails because its length of 2 is not a multiple of four.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not json", "not a valid glowcast pack (.gcpack)"},
      {R"({"format":"gcpack","pack_version":1,"name":"p","app_version":"v"})", "not a valid glowcast pack (.gcpack)"},
      {R"({"format":"gcpack","format":"gcpack","pack_version":1,"name":"p","created":"1","app_version":"v"})",
       "not a valid glowcast pack (.gcpack)"},
      {R"({"format":"gcpack","pack_version":-1,"name":"p","created":"1","app_version":"v"})",
       "not a valid glowcast pack (.gcpack)"},
      {R"({"format":"GCPACK","pack_version":1,"name":"p","created":"1","app_version":"v"})",
       "not a glowcast pack (.gcpack)"},
      {R"({"format":"gcpack","pack_version":2,"name":"p","created":"1","app_version":"v"})",
       "this pack needs a newer glowcast (pack v2 > v1)"},
      {pack_text(R"(,"assets":[{"rel":"media/../../gc-auth.json","b64":""}])"),
       "bad asset path: media/../../gc-auth.json"},
      {pack_text(R"(,"assets":[{"rel":"media/ok.png","b64":"QUJD"},{"rel":"media/x.png","b64":"QQ"}])"),
       "decode media/x.png: invalid Base64 length 2"},
      {pack_text(R"(,"assets":[{"rel":"media/","b64":"QUJD"}])"),
       "pack asset is not a picture, sound, video or font: media/"},
  };
  for (const auto& [text, message] : cases) {
    test::TempDir root("gc-pack-refused");
    FrameCapture frames;
    auto r = import_pack_text(root.path(), text, system_clock(), frames);
    ASSERT_FALSE(r) << text;
    // Only the start of the message is compared, so detail after it may vary.
    EXPECT_EQ(r.error().message.rfind(message, 0), 0u) << r.error().message;
    EXPECT_FALSE(std::filesystem::exists(root / "imported" / "alerts.json"));
    EXPECT_TRUE(frames.frames().empty());
  }
}

// An import is one step: a pack that fails part way (here at its second asset) changes nothing that was live, also
// not the old file of the same name as its first asset.
TEST(Packs, a_failed_asset_leaves_the_old_setup_whole) {
  test::TempDir root("gc-pack-partial");
  write_text(root / "imported" / "media" / "ok.png", "old picture");
  write_text(root / "imported" / "alerts.json", R"({"alerts":[]})");
  // "QUJD" decodes to "ABC", so writing the first asset straight to its place would show as a
  // changed ok.png. The new alert would show in alerts.json in the same way.
  auto r = import_pack_text(root.path(), pack_text(R"(,"alerts":{"alerts":[{"id":"new"}]},)"
                                                   R"("assets":[{"rel":"media/ok.png","b64":"QUJD"},{"rel":"media/x.png","b64":"QQ"}])"));
  ASSERT_FALSE(r);
  EXPECT_EQ(read_text(root / "imported" / "media" / "ok.png"), "old picture");
  EXPECT_EQ(read_text(root / "imported" / "alerts.json"), R"({"alerts":[]})");
  EXPECT_FALSE(std::filesystem::exists(root / "imported" / "media" / "x.png"));
  EXPECT_FALSE(std::filesystem::exists(root / ".pack-import")) << "the staging is cleared";
}

TEST(Packs, imported_custom_code_is_stored_switched_off) {
  test::TempDir root("gc-pack-custom");
  // Custom code sits in three places: on an alert, inside a tier's alert_override, and as null.
  // The switch has to be turned off at the nested level too, or a matching tier would bring it
  // back.
  const std::string alerts =
      R"j({"alerts":[{"id":"a","custom":{"enabled":true,"html":"<script>x()</script>","js":"y()"},)j"
      R"j("tiers":[{"min_amount":5,"alert_override":{"custom":{"enabled":true,"js":"z()"}}}]},)j"
      R"j({"id":"b","custom":null}]})j";
  auto r = import_pack_text(root.path(), pack_text(R"(,"alerts":)" + alerts));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->alerts, 2u);
  auto stored = json::json_from_text(read_text(root / "imported" / "alerts.json")).value();
  EXPECT_EQ(stored["alerts"][0]["custom"]["enabled"], false);
  // Only the switch changes; the code itself is kept, so the user can look at it and turn it on.
  EXPECT_EQ(stored["alerts"][0]["custom"]["js"], "y()");
  EXPECT_EQ(stored["alerts"][0]["tiers"][0]["alert_override"]["custom"]["enabled"], false);
  // A null stays null and is not turned into an object just to hold the switch.
  EXPECT_TRUE(stored["alerts"][1]["custom"].is_null());
}

// Names the overlay settings would refuse ("Big Banner") are refused whole, not renamed: the overlay pages ask for
// their configuration by its exact name, and a renamed one would be orphaned. Nothing of the pack is written.
TEST(Packs, overlay_names_the_overlay_settings_refuse_refuse_the_whole_pack) {
  for (const std::string& name : std::vector<std::string>{"../x", "a/b", "C:x", "Big Banner", ".hidden", "-x", "née", std::string(65, 'a'), ""}) {
    test::TempDir root("gc-pack-overlays");
    FrameCapture frames;
    // The bad name comes with a good overlay, alerts and a good asset, so applying any of them
    // before the refusal would leave a trace.
    auto r = import_pack_text(root.path(), pack_text(R"(,"overlays":{")" + name +
                                                     R"(":{"a":1},"goals":{"t":1}},"alerts":{"x":1},)"
                                                     R"("assets":[{"rel":"media/a.png","b64":"QUJD"}])"),
                              system_clock(), frames);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().message, "pack overlay name \"" + name + "\" is not allowed (letters, digits, - and _ only)");
    // Even the imported folder must be absent, which rules out a write that was made and then
    // undone inside it.
    EXPECT_FALSE(std::filesystem::exists(root / "imported")) << name;
    EXPECT_TRUE(frames.frames().empty()) << name;
  }
  test::TempDir root("gc-pack-overlays");
  FrameCapture frames;
  auto r = import_pack_text(root.path(), pack_text(R"(,"overlays":{"big-banner_2":{"a":1},"goals":{"t":1}})"),
                            system_clock(), frames);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->overlays, 2u);
  // The reload is sent although this pack holds no alerts.
  EXPECT_EQ(frames.frames(), (std::vector<std::string>{R"({"config":{"a":1},"name":"big-banner_2","t":"overlay"})",
                                                       R"({"config":{"t":1},"name":"goals","t":"overlay"})",
                                                       R"({"reload":"alerts","t":"control"})"}));
  EXPECT_EQ(get_overlay_config(root.path(), "big-banner_2"), (json::Value{{"a", 1}}));
}

// The hub serves `imported` from its own address: a page, script or SVG there would run as the hub (post /fire,
// read /lists). Packs carry pictures, sounds, videos and fonts only.
TEST(Packs, assets_that_are_not_media_or_fonts_refuse_the_pack) {
  // The last extension decides, so "x.png.html" is refused in spite of its .png, and a name
  // without an extension is refused too. Letter case does not help: .HTM counts as .htm.
  for (const std::string rel : {"overlay-assets/x.html", "media/x.svg", "media/x.js", "media/x.HTM", "media/x.xhtml",
                                "media/x.png.html", "media/noext", "media/x.json", "media/x.css"}) {
    test::TempDir root("gc-pack-types");
    FrameCapture frames;
    // An allowed asset comes first, so the test also shows that one bad entry refuses the whole
    // pack.
    auto r = import_pack_text(root.path(), pack_text(R"(,"alerts":{"alerts":[]},"assets":[{"rel":"media/ok.png","b64":"QUJD"},)"
                                                     R"({"rel":")" + rel + R"(","b64":"QUJD"}])"),
                              system_clock(), frames);
    ASSERT_FALSE(r) << rel;
    EXPECT_EQ(r.error().message, "pack asset is not a picture, sound, video or font: " + rel);
    EXPECT_FALSE(std::filesystem::exists(root / "imported")) << rel;
    EXPECT_TRUE(frames.frames().empty()) << rel;
  }
  // Allowed types are matched without regard to letter case, as a.PNG shows.
  for (const std::string rel : {"media/a.PNG", "media/a.jpeg", "media/a.webm", "media/a.mp3", "media/a.ogg",
                                "overlay-assets/f.woff2", "overlay-assets/f.ttf", "overlay-assets/f.otf"}) {
    test::TempDir root("gc-pack-types");
    auto r = import_pack_text(root.path(), pack_text(R"(,"assets":[{"rel":")" + rel + R"(","b64":"QUJD"}])"));
    ASSERT_TRUE(r) << rel << ": " << r.error().message;
    // "QUJD" is Base64 for "ABC", so the decoded bytes and not the Base64 text must be on disk.
    EXPECT_EQ(read_text(root / "imported" / rel), "ABC");
  }
}

// A link inside `imported` that leads out of it (to the sign-in record, or a folder elsewhere) never takes what it
// points at into the pack; a link that stays inside does.
TEST(Packs, export_never_follows_a_link_out_of_imported) {
  SetupFixture src;
  test::TempDir elsewhere("gc-pack-elsewhere");
  write_text(src.root / "gc-auth.json", R"({"access_token":"secret-token"})");
  write_text(elsewhere / "pictures" / "x.png", "outside picture");
  write_text(src.imported() / "media" / "real.png", "inside picture");
  std::filesystem::create_directories(src.imported() / "media");
  // The link has a .png name, so the file type rule alone would let it through; the check has to
  // look at where the link leads.
  std::filesystem::create_symlink(src.root / "gc-auth.json", src.imported() / "media" / "auth.png");
  // Here the folder is the link and x.png is an ordinary file, so testing only the last part of
  // the path would miss it.
  std::filesystem::create_symlink(elsewhere / "pictures", src.imported() / "media" / "out");
  std::filesystem::create_symlink(src.imported() / "media" / "real.png", src.imported() / "media" / "alias.png");
  write_text(alerts_json_path(src.root.path()),
             R"({"alerts":[{"id":"a","media":{"kind":"image","path":"media/auth.png"}},)"
             R"({"id":"b","media":{"kind":"image","path":"media/out/x.png"}},)"
             R"({"id":"c","media":{"kind":"image","path":"media/alias.png"}}]})");
  auto pack = build_pack(src.root.path(), "n", "v", "1");
  ASSERT_TRUE(pack);
  // The two outside references are dropped without failing the export.
  ASSERT_EQ(pack->assets.size(), 1u);
  // The asset keeps the path the alert uses and not the link's target, so the reference still fits
  // after an import.
  EXPECT_EQ(pack->assets[0].rel, "media/alias.png");
  const std::string text = model::write_pack_compact(*pack);
  EXPECT_EQ(text.find("secret-token"), std::string::npos);
}

// An export leaves out what an import would refuse, so every exported pack imports again.
TEST(Packs, export_leaves_out_files_that_are_not_media_or_fonts) {
  SetupFixture src;
  // The page exists and is referenced, so its file type is the only reason it is left out.
  write_text(src.imported() / "overlay-assets" / "page.html", "<script>x()</script>");
  write_text(src.imported() / "overlay-assets" / "logo.png", "PNG");
  ASSERT_TRUE(write_overlay_config(src.root.path(), "banner",
                                   {{"page", "/imported/overlay-assets/page.html"},
                                    {"logo", "/imported/overlay-assets/logo.png"}}));
  auto pack = build_pack(src.root.path(), "n", "v", "1");
  ASSERT_TRUE(pack);
  ASSERT_EQ(pack->assets.size(), 1u);
  EXPECT_EQ(pack->assets[0].rel, "overlay-assets/logo.png");
  test::TempDir dst("gc-pack-dst");
  // The refusal rules of the import are run on the exported text, which ties the two lists of
  // allowed types together.
  EXPECT_TRUE(import_pack_text(dst.path(), model::write_pack_compact(*pack)));
}

}  // namespace
}  // namespace gc::alerts
