// Embedded files: the build-time tool's table read back byte for byte, lookup by exact path, content types.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/shell/app_context.hpp"
#include "platform/shell/page_assets.hpp"
#include "ui/dashboard_assets.hpp"

namespace gc::shell_test {
// Declared outside the unnamed namespace below. Inside it, this would name a separate function
// local to this file, and the link to the real table would fail.
std::span<const platform::shell::AssetEntry> fixture_page_files();
}

namespace gc::shell_test {
namespace {

using platform::shell::PageAssets;

std::string read_fixture(const std::string& rel) {
  // Binary mode keeps line ends and other bytes as they are on disk. A file that cannot be opened
  // reads as an empty string.
  std::ifstream in(std::string(GC_TEST_FIXTURES) + "/pages/" + rel, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PageAssets, every_embedded_fixture_reads_back_byte_for_byte) {
  PageAssets assets(fixture_page_files());
  // The list covers text, a file in the page root that is named as empty, and binary data in a
  // subfolder, so that lengths and raw bytes are compared as well as readable pages.
  for (std::string rel : {"index.html", "empty.txt", "nested/data.bin", "nested/red.png"}) {
    auto a = assets.load("/" + rel);
    ASSERT_TRUE(a) << rel << ": " << a.error().message;
    EXPECT_EQ(a->bytes, read_fixture(rel)) << rel;
  }
}

TEST(PageAssets, the_table_holds_compressed_data) {
  PageAssets assets(fixture_page_files());
  for (const auto& e : assets.entries()) {
    if (e.path == "/index.html") {
      // The stored bytes must differ from the file, or the test above would also pass with a table
      // that was never compressed.
      EXPECT_NE(e.brotli, read_fixture("index.html"));
    }
  }
}

TEST(PageAssets, lookup_is_by_exact_path) {
  PageAssets assets(fixture_page_files());
  // Nothing is normalised: case, a trailing or doubled slash and dot segments each make another
  // path, and "/" does not stand for the index page. contains() and load() must agree on every
  // miss.
  for (std::string_view miss : {"index.html", "/Index.html", "/index.html/", "//index.html", "/nested/../index.html",
                                "/nested", "/", ""}) {
    EXPECT_FALSE(assets.contains(miss)) << miss;
    auto a = assets.load(miss);
    ASSERT_FALSE(a) << miss;
    EXPECT_EQ(a.error().message, "no embedded page " + std::string(miss));
  }
}

// Every page file of src/ui: what the embedding's glob picks (all but the build-time tool and the folder's own
// sources and notes).
std::vector<std::string> dashboard_files() {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(GC_SOURCE_DIR) / "src" / "ui";
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    // Relative to the root and with forward slashes, so that the prefix tests below work and a
    // leading slash turns the result into a table path.
    auto rel = e.path().lexically_relative(root).generic_string();
    auto ext = e.path().extension().string();
    if (rel.starts_with("tools/")) continue;
    // Under assets/ any extension counts. Elsewhere only the listed ones do, which leaves out
    // sources and notes.
    bool page = ext == ".html" || ext == ".js" || ext == ".css" || ext == ".woff2" || rel.starts_with("assets/");
    if (page) out.push_back("/" + rel);
  }
  // Directory iteration has no fixed order, so callers may search or count the list but not rely
  // on positions.
  return out;
}

// The window opens in the colour the dashboard's page paints: a changed --bg left out of the window shows as a flash.
TEST(PageAssets, a_window_opens_in_the_dashboards_background_colour) {
  std::ifstream in(std::string(GC_SOURCE_DIR) + "/src/ui/app.css");
  const std::string css{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto at = css.find("--bg:");
  ASSERT_NE(at, std::string::npos);
  // Takes the first # after the first --bg: in the file, then seven characters: the # and six hex
  // digits. The colour therefore has to be written in that long form, and in the same letter case
  // as the window's default.
  const auto start = css.find('#', at);
  ASSERT_NE(start, std::string::npos);
  EXPECT_EQ(css.substr(start, 7), platform::shell::ShellWindowConfig{}.background);
}

TEST(PageAssets, the_dashboard_table_holds_every_page_file) {
  PageAssets assets = ui::dashboard_page_assets();
  auto files = dashboard_files();
  // These known files guard the list itself. If the filter or the root were wrong, the list could
  // come out short or empty and the loop below would prove little.
  for (std::string_view frame : {"/index.html", "/app.js", "/app.css", "/chat-popout.html", "/watchdog.js",
                                 "/assets/dmc-menu.mp3", "/fonts/inter.woff2", "/lib/dom.js", "/pages/home/index.js"}) {
    EXPECT_NE(std::find(files.begin(), files.end(), frame), files.end()) << frame;
  }
  for (const auto& path : files) {
    auto a = assets.load(path);
    ASSERT_TRUE(a) << path;
    std::ifstream in(std::string(GC_SOURCE_DIR) + "/src/ui" + path, std::ios::binary);
    EXPECT_EQ(a->bytes, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())) << path;
  }
  // Every file on disk was found in the table, so equal counts show that the table holds nothing
  // besides them, such as a page since deleted.
  EXPECT_EQ(assets.entries().size(), files.size());
  EXPECT_EQ(assets.load("/fonts/inter.woff2")->mime, "font/woff2");
  EXPECT_EQ(assets.load("/assets/dmc-menu.mp3")->mime, "audio/mpeg");
  EXPECT_EQ(assets.load("/index.html")->mime, "text/html; charset=utf-8");
  // Module scripts run only when served with a script type.
  EXPECT_EQ(assets.load("/pages/home/index.js")->mime, "text/javascript; charset=utf-8");
}

TEST(PageAssets, pages_insert_outside_text_as_text) {
  // Nothing in the dashboard's pages writes markup from data.
  auto assets = ui::dashboard_page_assets();
  for (const auto& path : dashboard_files()) {
    if (!path.ends_with(".js") && !path.ends_with(".html")) continue;
    auto text = assets.load(path)->bytes;
    // This is a plain text search, so the bare word fails the test even in a script's comment.
    EXPECT_EQ(text.find("innerHTML"), std::string::npos) << path;
    EXPECT_EQ(text.find("insertAdjacentHTML"), std::string::npos) << path;
    EXPECT_EQ(text.find("document.write"), std::string::npos) << path;
  }
}

std::string brotli(const std::string& in) {
  // The size goes in as the room available and comes back as the length written, which is why the
  // buffer is cut to it afterwards.
  std::size_t size = BrotliEncoderMaxCompressedSize(in.size()) + 16;
  std::string out(size, '\0');
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so does not
  // compile in a function that returns a string.
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                                    reinterpret_cast<const uint8_t*>(in.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

TEST(PageAssets, damaged_or_mislabelled_data_is_an_error) {
  std::string text(3000, 'a');
  std::string packed = brotli(text);
  std::string truncated = packed.substr(0, packed.size() / 2);
  std::string junk = "not brotli at all";
  // The last field is the length the data should unpack to, here 3000. The rows named short and
  // long claim 3001 and 2999 for the same valid data, so neither a missing nor a surplus byte
  // passes unnoticed.
  platform::shell::AssetEntry entries[] = {
      {"/ok", packed, text.size()},
      {"/short", packed, text.size() + 1},  // the table says one byte more than the data holds
      {"/long", packed, text.size() - 1},
      {"/truncated", truncated, text.size()},
      {"/junk", junk, 10},
  };
  PageAssets assets(entries);
  EXPECT_EQ(assets.load("/ok")->bytes, text);
  EXPECT_EQ(assets.load("/short").error().message, "embedded file has the wrong length");
  // Only the failure is fixed for this row and the truncated one, not the wording.
  EXPECT_FALSE(assets.load("/long"));
  EXPECT_FALSE(assets.load("/truncated"));
  EXPECT_EQ(assets.load("/junk").error().message, "embedded file is not valid brotli data");
}

TEST(PageAssets, content_type_by_extension) {
  struct Case {
    std::string_view path, mime;
  };
  // Extensions match in any case. Only a dot in the last path segment counts, so /dir.d/noext has
  // no extension. /.mp3 does have one here, unlike with std::filesystem, which treats a leading
  // dot as part of the name.
  for (auto c : {Case{"/a.html", "text/html; charset=utf-8"}, Case{"/A.HTML", "text/html; charset=utf-8"},
                 Case{"/app.js", "text/javascript; charset=utf-8"}, Case{"/x/app.css", "text/css; charset=utf-8"},
                 Case{"/clip.MP4", "video/mp4"}, Case{"/v.webm", "video/webm"}, Case{"/s.ogg", "audio/ogg"},
                 Case{"/i.png", "image/png"}, Case{"/i.jpeg", "image/jpeg"}, Case{"/noext", "application/octet-stream"},
                 Case{"/dir.d/noext", "application/octet-stream"}, Case{"/.mp3", "audio/mpeg"}}) {
    EXPECT_EQ(platform::shell::mime_type_for_path(c.path), c.mime) << c.path;
  }
}

}  // namespace
}  // namespace gc::shell_test
