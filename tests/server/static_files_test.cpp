#include "server/static_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_support.hpp"

namespace gc::server {
namespace {

using support::http_exchange;
using support::request;
using support::Response;
using support::TempDir;
using support::TestServer;

struct StaticFixture : ::testing::Test {
  TempDir root;
  TempDir outside;
  std::unique_ptr<TestServer> server;
  std::string thousand;

  void SetUp() override {
    for (int i = 0; i < 1000; ++i) thousand.push_back(static_cast<char>('a' + i % 26));
    root.write("overlay/overlay.html", "<html>overlay</html>");
    root.write("imported/media/clip.mp4", thousand);
    root.write("imported/sounds/empty.mp3", "");
    root.write("imported/alerts.json", "{}");
    root.write("overlay/PAGE.HTML", "<p>");
    root.write("overlay/page.htm", "<p>");
    root.write("overlay/fonts/inter.woff2", "wOF2");
    outside.write("secret.txt", "outside");
    std::filesystem::create_symlink(outside.path() / "secret.txt", root.path() / "imported" / "link-out.txt");
    std::filesystem::create_symlink(outside.path(), root.path() / "imported" / "dir-out");
    std::filesystem::create_symlink(root.path() / "imported" / "alerts.json",
                                    root.path() / "imported" / "media" / "link-in.json");
    root.write("gc-auth.json", "{\"token\":\"x\"}");
    ::mkfifo((root.path() / "imported" / "media" / "pipe.json").c_str(), 0600);
    std::filesystem::create_symlink(root.path() / "gc-auth.json", root.path() / "imported" / "media" / "innocent.png");
    server = std::make_unique<TestServer>(root.path());
  }
  Response get(const std::string& target, const std::string& headers = "") {
    return http_exchange(server->port(), request("GET", target, headers));
  }
};

TEST_F(StaticFixture, RefusesSecretsBackupsAndHiddenPathsWhetherOrNotTheyExist) {
  const std::vector<std::string> refused = {
      "/.git/config",
      "/imported/.hidden.json",
      "/_KEYS/a.txt",
      "/imported/_keys",
      "/GC-AUTH.JSON",
      "/gc-auth.json",
      "/imported/spotify.json",
      "/imported/obs.json",
      "/imported/announce.json",
      "/imported/alerts.bak",
      "/imported/obs.json.corrupt-1765800000000",  // a damaged file kept aside may hold an old cleartext secret
      "/imported/RULES.JSON.CORRUPT-1",
      "/imported/server.PEM",
      "/x.key",
      "/.env",
      "/.browser-shell.json",  // the dashboard's kept address and token
      "/a.env",
      "/id.pub",
      "/imported/youtube-oauth.bin",
      "/imported/obs-password.bin",
      "/imported/alerts.tmp",
      "/imported/crash-log.jsonl",
      "/imported/session-log.JSONL",
      "/profiles/p1/imported/alerts.json",
      "/Profiles/anything.png",
      "/overlay/../gc-auth.json",
      "/overlay/%2e%2e/imported/alerts.json",
      "/%2E%2E%2Fetc%2Fpasswd",
      "/imported/link-out.txt",         // a link that leads out of the data root
      "/imported/dir-out/secret.txt",
      "/imported/media/innocent.png",   // a link to a refused name inside the root
  };
  for (const auto& target : refused) {
    const Response r = get(target);
    EXPECT_EQ(r.status, 403) << target;
    EXPECT_EQ(r.body, "403") << target;
  }
}

TEST_F(StaticFixture, ServesOrdinaryFilesAndLinksThatStayInside) {
  struct Case {
    std::string target;
    int status;
    std::string type;
  };
  const std::vector<Case> cases = {
      {"/imported/alerts.json", 200, "application/json; charset=utf-8"},
      {"/imported/media/link-in.json", 200, "application/json; charset=utf-8"},
      {"/./imported//alerts.json", 200, "application/json; charset=utf-8"},
      {"/overlay/PAGE.HTML", 200, "text/html; charset=utf-8"},
      {"/overlay/page.htm", 200, "application/octet-stream"},
      {"/overlay/fonts/inter.woff2", 200, "font/woff2"},  // the packaged fonts of the overlay pages
      {"/overlay/", 404, ""},
      {"/overlay/missing.png", 404, ""},
      {"/imported/media/clip.mp4%00.png", 404, ""},
      {"/imported/media/pipe.json", 404, ""},  // a named pipe is not a file and must not hold the thread
  };
  for (const auto& c : cases) {
    const Response r = get(c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    if (c.status == 200) {
      EXPECT_EQ(r.header("Content-Type"), c.type) << c.target;
    } else {
      EXPECT_EQ(r.body, "404 Not Found") << c.target;
    }
  }
  EXPECT_TRUE(server->server_lines().contains("  404  /overlay/\n"));
}

TEST_F(StaticFixture, DefaultPageAndItsHead) {
  for (const std::string target : {"/", "?control=1"}) {
    const Response r = get(target);
    EXPECT_EQ(r.status, 200) << target;
    EXPECT_EQ(r.body, "<html>overlay</html>");
    EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(r.header("Content-Length"), "20");
    EXPECT_EQ(r.header("Accept-Ranges"), "bytes");
    EXPECT_EQ(r.header("Cache-Control"), "no-store, no-cache, must-revalidate");
    EXPECT_EQ(r.header("Pragma"), "no-cache");
    EXPECT_EQ(r.header("Expires"), "0");
    EXPECT_EQ(r.header("Connection"), "close");
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), std::nullopt);
    EXPECT_TRUE(server->server_lines().contains("  200  " + target + "\n")) << target;
  }
  const std::string source = "http://gc-0123456789abcdef.localhost:" + std::to_string(server->port());
  EXPECT_EQ(get("/", "Origin: " + source + "\r\n").header("Access-Control-Allow-Origin"), source);
}

// A pack or import can leave any file in `imported`: whatever it is, a browser must not run it as a page of the
// hub's own origin (where it could post /fire or read /lists) nor sniff it into one.
TEST_F(StaticFixture, FilesUnderImportedAreSandboxedAndNeverSniffed) {
  root.write("imported/overlay-assets/x.html", "<script>fetch('/lists')</script>");
  root.write("overlay/linked-target.html", "<p>");
  root.write("streamdeck/glowcast.streamDeckPlugin", "PK");
  std::filesystem::create_symlink(root.path() / "imported" / "overlay-assets" / "x.html",
                                  root.path() / "overlay" / "into-imported.html");
  struct Case {
    std::string target;
    bool sandboxed;
  };
  const std::vector<Case> cases = {
      {"/imported/overlay-assets/x.html", true},
      {"/imported/media/clip.mp4", true},
      {"/imported/alerts.json", true},
      {"/imported/media/link-in.json", true},
      {"/streamdeck/glowcast.streamDeckPlugin", true},
      {"/./imported//alerts.json", true},
      {"/overlay/into-imported.html", true},  // reached through a link, it is still the imported file
      {"/overlay/overlay.html", false},
      {"/overlay/linked-target.html", false},
  };
  for (const auto& c : cases) {
    for (const char* method : {"GET", "HEAD"}) {
      const Response r = http_exchange(server->port(), request(method, c.target));
      const std::string label = std::string(method) + " " + c.target;
      EXPECT_EQ(r.status, 200) << label;
      EXPECT_EQ(r.header("Content-Security-Policy"), c.sandboxed ? std::optional<std::string>("sandbox") : std::nullopt)
          << label;
      EXPECT_EQ(r.header("X-Content-Type-Options"), c.sandboxed ? std::optional<std::string>("nosniff") : std::nullopt)
          << label;
    }
  }
  // A range of a media file carries them too.
  const Response part = get("/imported/media/clip.mp4", "Range: bytes=0-9\r\n");
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.header("Content-Security-Policy"), "sandbox");
}

// The hub serves what the overlays load and nothing else of the data root: not the browser window's picked files,
// the voice clips and engine, the lock or the list of profiles, also not through a link from a served folder.
TEST_F(StaticFixture, ServesOnlyWhatTheOverlaysLoad) {
  for (const char* file : {"staging/uploads/d1/pack.gcpack", "voices/v1/reference.wav", "tts/server.py",
                           "glowcast.lock", "profiles.json", "imported/rules.json", "imported/chatmod.json",
                           "imported/logs/chat.txt", "chat/tiktok_helper.py"})
    root.write(file, "private");
  std::filesystem::create_symlink(root.path() / "voices" / "v1" / "reference.wav",
                                  root.path() / "imported" / "sounds" / "voice.wav");
  root.write("imported/sounds/horn.wav", "RIFF");
  root.write("imported/overlays/counter.json", "{}");
  root.write("imported/loading/manifest.json", "{}");
  struct Case {
    std::string target;
    int status;
  };
  const std::vector<Case> cases = {
      {"/staging/uploads/d1/pack.gcpack", 403}, {"/voices/v1/reference.wav", 403},
      {"/tts/server.py", 403},                  {"/glowcast.lock", 403},
      {"/profiles.json", 403},                  {"/imported/rules.json", 403},
      {"/imported/chatmod.json", 403},          {"/imported/logs/chat.txt", 403},
      {"/chat/tiktok_helper.py", 403},          {"/imported/sounds/voice.wav", 403},
      {"/imported", 403},                       {"/imported/sounds/horn.wav", 200},
      {"/imported/overlays/counter.json", 200}, {"/imported/loading/manifest.json", 200},
      {"/imported/alerts.json", 200},           {"/overlay/overlay.html", 200},
  };
  for (const auto& c : cases) {
    for (const char* method : {"GET", "HEAD"}) {
      const Response r = http_exchange(server->port(), request(method, c.target));
      EXPECT_EQ(r.status, c.status) << method << " " << c.target;
    }
  }
}

TEST_F(StaticFixture, HeadAnswersTheSameHeadWithoutTheBody) {
  const Response got = get("/imported/media/clip.mp4");
  const Response head = http_exchange(server->port(), request("HEAD", "/imported/media/clip.mp4"));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers, got.headers);
  EXPECT_EQ(head.body, "");
  const Response missing = http_exchange(server->port(), request("HEAD", "/imported/media/nothing.mp4"));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "404 Not Found");  // error answers keep their body for HEAD
  const Response part = http_exchange(server->port(), request("HEAD", "/imported/media/clip.mp4", "Range: bytes=0-9\r\n"));
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.header("Content-Length"), "10");
  EXPECT_EQ(part.body, "");
}

TEST_F(StaticFixture, ServesSingleByteRangesAndFallsBackToTheWholeFile) {
  struct Case {
    std::string range;
    std::optional<std::pair<int, int>> part;  // none: 200 with the whole file
  };
  const std::vector<Case> cases = {
      {"bytes=100-199", std::pair{100, 199}},
      {"bytes=900-", std::pair{900, 999}},
      {"bytes=-100", std::pair{900, 999}},
      {"bytes=-5000", std::pair{0, 999}},
      {"bytes=500-99999", std::pair{500, 999}},
      {"bytes= 5 - 9 ", std::pair{5, 9}},
      {"bytes=+5-+9", std::pair{5, 9}},
      {"bytes=1000-", std::nullopt},
      {"bytes=200-100", std::nullopt},
      {"bytes=-0", std::nullopt},
      {"Bytes=0-10", std::nullopt},
      {"bytes=0-1,5-6", std::nullopt},
      {"bytes=a-b", std::nullopt},
      {"bytes=-", std::nullopt},
      {"items=0-1", std::nullopt},
  };
  for (const auto& c : cases) {
    const Response r = get("/imported/media/clip.mp4", "Range: " + c.range + "\r\n");
    EXPECT_EQ(r.header("Content-Type"), "video/mp4");
    if (c.part) {
      const auto [a, b] = *c.part;
      EXPECT_EQ(r.status, 206) << c.range;
      EXPECT_EQ(r.header("Content-Length"), std::to_string(b - a + 1)) << c.range;
      EXPECT_EQ(r.header("Content-Range"), "bytes " + std::to_string(a) + "-" + std::to_string(b) + "/1000")
          << c.range;
      EXPECT_EQ(r.body, thousand.substr(a, b - a + 1)) << c.range;
      EXPECT_TRUE(server->server_lines().contains("  206  /imported/media/clip.mp4  (" + std::to_string(a) + "-" +
                                                   std::to_string(b) + ")\n"))
          << c.range;
    } else {
      EXPECT_EQ(r.status, 200) << c.range;
      EXPECT_EQ(r.body, thousand) << c.range;
    }
  }
  const Response empty = get("/imported/sounds/empty.mp3", "Range: bytes=0-\r\n");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.header("Content-Length"), "0");
}

TEST_F(StaticFixture, AnOverlayThatLeavesMidFileEndsOnlyItsOwnConnection) {
  root.write("imported/media/big.webm", std::string(8 << 20, 'v'));
  for (int i = 0; i < 3; ++i) {
    support::Conn c(server->port());
    c.send(request("GET", "/imported/media/big.webm"));
    std::string some;
    ASSERT_TRUE(c.read_some(some));
  }  // each closes with most of the file unread
  EXPECT_TRUE(support::eventually([&] { return server->server().live_connections() == 0; }));
  EXPECT_EQ(get("/imported/alerts.json").status, 200);
}

TEST(ByteRange, ParsesAgainstTheFileSize) {
  EXPECT_EQ(parse_byte_range("bytes=0-0", 1), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
  EXPECT_EQ(parse_byte_range("bytes=-1", 1), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
  EXPECT_EQ(parse_byte_range("bytes=0-", 0), std::nullopt);
  EXPECT_EQ(parse_byte_range("bytes=-3", 0), std::nullopt);
  EXPECT_EQ(parse_byte_range("bytes=18446744073709551615-", 10), std::nullopt);
  EXPECT_EQ(parse_byte_range("bytes=0-18446744073709551616", 10), std::nullopt);
}

TEST(MimeType, ByLowerCasedExtension) {
  struct Case {
    std::string file, type;
  };
  const std::vector<Case> cases = {
      {"a.js", "text/javascript; charset=utf-8"},  {"a.MJS", "text/javascript; charset=utf-8"},
      {"a.css", "text/css; charset=utf-8"},        {"a.json", "application/json; charset=utf-8"},
      {"a.png", "image/png"},                      {"a.JPG", "image/jpeg"},
      {"a.jpeg", "image/jpeg"},                    {"a.gif", "image/gif"},
      {"a.webp", "image/webp"},                    {"a.svg", "image/svg+xml"},
      {"a.m4v", "video/mp4"},                      {"a.webm", "video/webm"},
      {"a.mov", "video/quicktime"},                {"a.mp3", "audio/mpeg"},
      {"a.wav", "audio/wav"},                      {"a.ogg", "audio/ogg"},
      {"a.WOFF2", "font/woff2"},                   {"a.woff", "application/octet-stream"},
      {"a.tar.gz", "application/octet-stream"},    {"README", "application/octet-stream"},
      {"a.htm", "application/octet-stream"},       {"a.\xFF", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_type_for(c.file), c.type) << c.file;
}

TEST(ResolveStaticPath, BuildsThePathUnderTheRoot) {
  const std::filesystem::path root = "/data";
  EXPECT_EQ(resolve_static_path(root, "///overlay/./a.html"), std::filesystem::path("/data/overlay/a.html"));
  EXPECT_EQ(resolve_static_path(root, "/overlay/a\\b.png"), std::filesystem::path("/data/overlay/a\\b.png"));
  EXPECT_EQ(resolve_static_path(root, "/a/../b"), std::nullopt);
  EXPECT_EQ(resolve_static_path(root, "/imported/x.Jsonl"), std::nullopt);
}

}  // namespace
}  // namespace gc::server
