// Saving imported alerts' media: names from the content's digest, one request per URL, one file per content, and
// nothing but http(s) media of bounded size on disk.
#include "importer/media_download.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/files.hpp"
#include "import_test_support.hpp"
#include "platform/http/endpoints.hpp"
#include "platform/protect/digest.hpp"

namespace gc::importer {
namespace {

namespace fs = std::filesystem;
using json::Value;
using testing::count_path;
using testing::folder_names;
using testing::fixture_bytes;
using testing::logged_requests;
using testing::media_file;

// Runs media downloads over real HTTP against a local scripted peer and judges them by the
// returned path, the counters and the names left in the folder. Two table tests first pin how a
// name is derived from URL and content type, with no network. In the download tests the fetches
// share the fixture's record of saved URLs and its summary, so counts add up through a test and
// the order of fetches matters. The peer sits on a loopback address and has to be named in the
// endpoints before media can be fetched from it.
std::string digest_name(std::string_view bytes, std::string_view ext) {
  return platform::sha256_hex(bytes).substr(0, 16) + "." + std::string(ext);
}

TEST(MediaNames, extension_and_kind_come_from_the_url) {
  struct Case {
    std::string url;
    std::optional<std::string> extension;
    std::string kind;
  };
  // The extension is what follows the last dot of the last path segment, with the query cut off
  // first, so the dots in "a.b/noext" and "?file=x.png" do not count. Lower-casing reaches beyond
  // ASCII, as the two-byte letter shows. The kind follows from that extension: gif is its own
  // kind, webm, m4v and mov are video, and a URL without a usable extension falls back to image.
  const std::vector<Case> cases = {
      {"https://cdn.example/a/Alert.GIF?v=2", "gif", "gif"},
      {"https://cdn.example/a/clip.webm", "webm", "video"},
      {"https://cdn.example/a/clip.MP4#t=1", std::nullopt, "image"},  // "#" is not special: 7 bytes is too long
      {"https://cdn.example/a/c.m4v", "m4v", "video"},
      {"https://cdn.example/a/c.mov", "mov", "video"},
      {"https://cdn.example/a/pic.", std::nullopt, "image"},
      {"https://cdn.example/a/pic.jpeg", "jpeg", "image"},
      {"https://cdn.example/a/pic.backup1", std::nullopt, "image"},
      {"https://cdn.example/a/noext?file=x.png", std::nullopt, "image"},
      {"https://cdn.example/a.b/noext", std::nullopt, "image"},
      {"https://cdn.example/a/sound.\xC3\x89", "\xC3\xA9", "image"},
      {"a.tar.Png", "png", "image"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(url_file_extension(c.url), c.extension) << c.url;
    EXPECT_EQ(media_kind_for_url(c.url), c.kind) << c.url;
  }
}

TEST(MediaNames, stored_extension_is_a_media_type_from_the_url_or_the_content_type) {
  struct Case {
    std::string url;
    std::optional<std::string> content_type;
    std::string extension;
  };
  // A media extension in the URL wins over the header, so a.GIF served as text/html is still gif.
  // Otherwise the content type decides, with parameters and outer blanks removed: "image/png;
  // charset=binary" gives png. run.js shows the second step: js is no media type, so audio/mpeg
  // makes it mp3. What neither settles becomes bin.
  const std::vector<Case> cases = {
      {"https://x/a.GIF", "text/html", "gif"},
      {"https://x/a.jpeg", std::nullopt, "jpeg"},
      {"https://x/noext", "image/png; charset=binary", "png"},
      {"https://x/noext", " image/jpeg ", "jpg"},
      {"https://x/noext", "Image/PNG", "bin"},  // compared exactly
      {"https://x/noext", "video/mp4", "mp4"},
      {"https://x/noext", "video/webm", "webm"},
      {"https://x/noext", "audio/x-wav", "wav"},
      {"https://x/noext", "audio/ogg", "ogg"},
      {"https://x/noext", "audio/mpeg", "mp3"},
      {"https://x/noext", "image/webp", "webp"},
      {"https://x/noext", std::nullopt, "bin"},
      {"https://x/file.backup1", "image/gif", "gif"},
      // Never a type a browser would run from the hub's own origin.
      {"https://x/page.html", "text/html", "bin"},
      {"https://x/icon.svg", "image/svg+xml", "bin"},
      {"https://x/run.js", "audio/mpeg", "mp3"},
      {"https://x/a.htm", std::nullopt, "bin"},
  };
  for (const auto& c : cases) EXPECT_EQ(stored_media_extension(c.url, c.content_type), c.extension) << c.url;
}

class MediaDownload : public ::testing::Test {
 protected:
  test::TempDir tmp{"gc-media"};
  // Members are initialised in the order they are declared, so tmp has to stay above media.
  fs::path media = tmp.path() / "media";
  DownloadedMedia downloaded;
  ImportSummary summary;

  void SetUp() override { fs::create_directories(media); }

  // Empty until a peer is allowed; the test of refused addresses needs that for its first half.
  std::optional<http::ScopedEndpoints> endpoints;

  std::optional<std::string> fetch(const http::Client& client, const std::string& url) {
    return download_alert_media(client, url, media, downloaded, summary);
  }
  // The override file's way of letting a loopback stand-in serve media.
  void allow_stand_in(const peers::PeerProcess& peer) {
    http::Endpoints e = http::endpoints();
    e.media_stand_in = peer.origin("http");
    endpoints.emplace(e);
  }
  std::unique_ptr<peers::PeerProcess> start_stand_in(const Value& script) {
    auto peer = testing::start_botrix_peer(script);
    if (peer) allow_stand_in(*peer);
    return peer;
  }
};

TEST_F(MediaDownload, one_request_per_url_and_one_file_per_content) {
  // Both pixel paths lack an extension, so png has to come from the content type, once with a
  // parameter behind it. They serve the same bytes, so two URLs must end in one file.
  auto peer = start_stand_in(
      {{"media",
        {{"/a/pixel", media_file("pixel.png", "image/png")},
         {"/b/pixel-copy", media_file("pixel.png", "image/png;charset=x")},
         {"/c/sound.wav", media_file("tone.wav", "audio/wav")},
         {"/d/empty", {{"text", ""}, {"type", "audio/mpeg"}}},
         {"/e/movie", {{"text", "not really an mp4"}, {"type", "video/mp4"}}}}}});
  ASSERT_TRUE(peer);
  const auto client = make_importer_client({});
  const std::string at = peer->origin("http");
  const std::string png = digest_name(fixture_bytes("pixel.png"), "png");
  const std::string wav = digest_name(fixture_bytes("tone.wav"), "wav");
  // A body of zero bytes is still media: it gets the digest of empty input as its name and a file
  // of length 0.
  const std::string empty = digest_name("", "mp3");
  const std::string movie = digest_name("not really an mp4", "mp4");

  EXPECT_EQ(fetch(client, at + "/a/pixel"), "media/" + png);
  EXPECT_EQ(fetch(client, at + "/a/pixel"), "media/" + png);  // the same URL again: answered without a request
  EXPECT_EQ(fetch(client, at + "/b/pixel-copy"), "media/" + png);
  EXPECT_EQ(fetch(client, at + "/c/sound.wav"), "media/" + wav);
  EXPECT_EQ(fetch(client, at + "/d/empty"), "media/" + empty);
  EXPECT_EQ(fetch(client, at + "/e/movie"), "media/" + movie);
  // The kind is read from the URL alone, so a movie without an extension in its URL counts as
  // image although it was saved as mp4.
  EXPECT_EQ(media_kind_for_url(at + "/e/movie"), "image");

  // media counts URLs saved, not files: pixel, its copy, sound, empty and movie make 5, while the
  // repeated URL adds nothing and the folder holds only 4 files.
  EXPECT_EQ(summary, (ImportSummary{0, 0, 5, 0}));
  std::vector<std::string> names{png, wav, empty, movie};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(folder_names(media), names);
  EXPECT_EQ(test::slurp(media / png), fixture_bytes("pixel.png"));
  EXPECT_EQ(test::slurp(media / empty), "");
  const auto requests = logged_requests(*peer);
  EXPECT_EQ(count_path(requests, "/a/pixel"), 1);
  EXPECT_EQ(count_path(requests, "/b/pixel-copy"), 1);
  // Media go out as a browser asks for them.
  ASSERT_FALSE(requests.empty());
  EXPECT_THAT(requests.front()["headers"].value("user-agent", ""), ::testing::StartsWith("Mozilla/5.0 (Windows NT"));
  EXPECT_EQ(requests.front()["headers"].value("accept", ""),
            "image/avif,image/webp,image/png,image/gif,video/*,audio/*,*/*;q=0.8");
}

TEST_F(MediaDownload, a_failed_url_is_counted_each_time_and_never_remembered) {
  auto peer = start_stand_in({{"media", {{"/gone.png", {{"status", 404}, {"text", "missing"}}}}}});
  ASSERT_TRUE(peer);
  const auto client = make_importer_client({});
  const std::string url = peer->origin("http") + "/gone.png";
  EXPECT_EQ(fetch(client, url), std::nullopt);
  // Asked again on purpose: a failure leaves no entry in downloaded, so this goes out as a second
  // request and is counted as a second failure.
  EXPECT_EQ(fetch(client, url), std::nullopt);
  EXPECT_EQ(summary, (ImportSummary{0, 0, 0, 2}));
  EXPECT_TRUE(downloaded.empty());
  EXPECT_EQ(count_path(logged_requests(*peer), "/gone.png"), 2);
  EXPECT_TRUE(folder_names(media).empty());
}

TEST_F(MediaDownload, only_http_and_https_are_fetched_also_through_redirects) {
  // The file really exists, so a fetch that followed the file scheme would find something to read
  // and save.
  test::put(tmp.path() / "secret.txt", "local file");
  auto peer = start_stand_in(
      {{"media",
        {{"/to-file", {{"redirect", "file://" + (tmp.path() / "secret.txt").string()}}},
         {"/to-ftp", {{"redirect", "ftp://127.0.0.1:1/x.png"}}},
         {"/to-data", {{"redirect", "data:image/png;base64,AAAA"}}},
         {"/hop", {{"redirect", "${origin}/final.png"}}},
         {"/final.png", media_file("pixel.png", "image/png")}}}});
  ASSERT_TRUE(peer);
  const auto client = make_importer_client({});
  const std::string at = peer->origin("http");
  for (const std::string& url : {at + "/to-file", at + "/to-ftp", at + "/to-data",
                                "file://" + (tmp.path() / "secret.txt").string(), std::string("ftp://127.0.0.1:1/a.png")})
    EXPECT_EQ(fetch(client, url), std::nullopt) << url;
  EXPECT_EQ(summary.failed, 5u);
  EXPECT_TRUE(folder_names(media).empty());
  // A redirect between http addresses is followed.
  EXPECT_EQ(fetch(client, at + "/hop"), "media/" + digest_name(fixture_bytes("pixel.png"), "png"));
}

// An answer names the address; the program must not become its way into this machine or the streamer's network. A
// loopback address (by number or by name, the hub's port included) is refused on the address connected to, and so
// is a redirect from an allowed host to one; only the stand-in named by the override file is reached.
TEST_F(MediaDownload, non_public_addresses_are_refused_unless_named_as_the_stand_in) {
  // Started without start_stand_in, so its address is not named in the endpoints and its port
  // stays closed to the importer's client for the whole test.
  auto inner = testing::start_botrix_peer({{"media", {{"/inner.png", media_file("pixel.png", "image/png")}}}});
  ASSERT_TRUE(inner);
  const std::string inner_port = std::to_string(inner->port());
  const auto client = make_importer_client({});
  // Four spellings that lead to the same loopback listener: the peer's own origin, a host name,
  // the unspecified address and an IPv4 address mapped into IPv6.
  for (const std::string& url : {inner->origin("http") + "/inner.png", "http://localhost:" + inner_port + "/inner.png",
                                 "http://0.0.0.0:" + inner_port + "/inner.png",
                                 "http://[::ffff:127.0.0.1]:" + inner_port + "/inner.png"})
    EXPECT_EQ(fetch(client, url), std::nullopt) << url << ": no stand-in named";
  EXPECT_EQ(summary.failed, 4u);
  EXPECT_EQ(summary.refused, 4u) << "each one said as refused for its address";
  EXPECT_EQ(summary.refused_reason, "127.0.0.1 is not a public address");

  // From here a peer is named, yet the permission covers its host and port together: the other
  // peer shares the loopback address and is still refused.
  auto outer = start_stand_in({{"media",
                                {{"/pixel.png", media_file("pixel.png", "image/png")},
                                 {"/to-inner", {{"redirect", inner->origin("http") + "/inner.png"}}},
                                 {"/to-hub", {{"redirect", "http://127.0.0.1:4747/imported/alerts.json"}}},
                                 {"/to-self", {{"redirect", "${origin}/pixel.png"}}}}}});
  ASSERT_TRUE(outer);
  const std::string at = outer->origin("http");
  EXPECT_EQ(fetch(client, at + "/to-inner"), std::nullopt) << "a redirect to another loopback port";
  EXPECT_EQ(fetch(client, at + "/to-hub"), std::nullopt) << "a redirect to the hub";
  EXPECT_EQ(fetch(client, inner->origin("http") + "/inner.png"), std::nullopt) << "only the stand-in's port";
  // The summary was not reset: 4 from the first half and 3 from the second.
  EXPECT_EQ(summary.failed, 7u);
  EXPECT_EQ(summary.refused, 7u);
  EXPECT_TRUE(folder_names(media).empty());
  EXPECT_EQ(fetch(client, at + "/to-self"), "media/" + digest_name(fixture_bytes("pixel.png"), "png"));
  EXPECT_EQ(summary.media, 1u);
  EXPECT_EQ(count_path(logged_requests(*inner), "/inner.png"), 0) << "nothing ever reached the other address";
}

TEST_F(MediaDownload, a_body_over_the_cap_is_refused_and_leaves_no_file) {
  // declared.png announces 5000 bytes but carries 3, so it is over the cap by its announced length
  // only. streamed.png is over it by the 300000 bytes it sends. at-cap.png has exactly 4096 and
  // passes, so the cap is inclusive.
  auto peer = start_stand_in(
      {{"media",
        {{"/declared.png", {{"text", "abc"}, {"length", 5000}, {"type", "image/png"}}},
         {"/streamed.png", {{"fill", {{"byte", 65}, {"count", 300000}}}, {"type", "image/png"}}},
         {"/at-cap.png", {{"fill", {{"byte", 66}, {"count", 4096}}}, {"type", "image/png"}}}}}});
  ASSERT_TRUE(peer);
  ImportOptions options;
  options.max_media_bytes = 4096;
  const auto client = make_importer_client(options);
  const std::string at = peer->origin("http");
  EXPECT_EQ(fetch(client, at + "/declared.png"), std::nullopt);
  EXPECT_EQ(fetch(client, at + "/streamed.png"), std::nullopt);
  EXPECT_TRUE(folder_names(media).empty());
  EXPECT_EQ(fetch(client, at + "/at-cap.png"), "media/" + digest_name(std::string(4096, 'B'), "png"));
  // Too large counts as failed, not as refused: refused stays at 0, being kept for addresses.
  EXPECT_EQ(summary, (ImportSummary{0, 0, 1, 2}));
  EXPECT_EQ(folder_names(media).size(), 1u);
}

TEST_F(MediaDownload, a_file_already_there_is_never_replaced) {
  auto peer = start_stand_in({{"media", {{"/pixel.png", media_file("pixel.png", "image/png")}}}});
  ASSERT_TRUE(peer);
  const std::string name = digest_name(fixture_bytes("pixel.png"), "png");
  // The content differs from what the peer serves, so an overwrite would show. The name alone
  // decides: the fetch succeeds, counts as media and leaves the file as it was.
  test::put(media / name, "an earlier file of that name");
  const auto client = make_importer_client({});
  EXPECT_EQ(fetch(client, peer->origin("http") + "/pixel.png"), "media/" + name);
  EXPECT_EQ(test::slurp(media / name), "an earlier file of that name");
  EXPECT_EQ(summary.media, 1u);
  EXPECT_EQ(folder_names(media), std::vector<std::string>{name});

  // A folder in the file's place is no media.
  DownloadedMedia fresh;
  // A fresh record is needed, since downloaded would answer this URL from memory and not look at
  // the folder. The file has to go first, as a directory cannot be created in its place.
  fs::remove(media / name);
  fs::create_directory(media / name);
  EXPECT_EQ(download_alert_media(client, peer->origin("http") + "/pixel.png", media, fresh, summary), std::nullopt);
  EXPECT_EQ(summary.failed, 1u);
}

}  // namespace
}  // namespace gc::importer
