/*
 * Resolves, runs and installs the ffmpeg and ffprobe programs, and checks each of these against
 * real files, processes and a local HTTP server. A lookup goes through the override, the private
 * folder and then PATH, so the tests steer it by changing PATH and by placing files in the private
 * folder. Both are shared by the whole process: the private folder is fixed at first use, and
 * tests that fill it must empty it again. The set-up tests build a small archive, serve it, and
 * follow it through download, checksum, unpacking and installation.
 */
#include "media/media_tools.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.hpp"
#include "media/media_tools_setup.hpp"
#include "peers/scripted_peer.hpp"
#include "platform/process/child_process.hpp"
#include "platform/protect/digest.hpp"
#include "base/files.hpp"

namespace gc::media {
namespace {

namespace fs = std::filesystem;

// Creates missing parent folders and sets the mode explicitly, since the lookup skips files that
// may not be executed. The stream is a temporary and closes at once, which matters for scripts run
// straight afterwards: Linux refuses to start a file that is still open for writing.
void write_file(const fs::path& file, const std::string& text, bool executable) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
  fs::permissions(file, executable ? fs::perms(0755) : fs::perms(0644));
}

// One data root per test process: the tools folder is set once and never replaced.
const fs::path& test_root() {
  static test::TempDir root("gc-media-tools");
  // The comma expression calls init_media_tools_dir during the first call only. A test that looks
  // up tools without naming its own locations should call test_root() first, or no folder has been
  // set by this fixture yet.
  static const bool once = (init_media_tools_dir(root.path()), true);
  (void)once;
  return root.path();
}
fs::path private_dir() { return test_root() / "runtime" / "bin"; }

// PATH for one test, put back afterwards.
class ScopedPath {
 public:
  // Keeps a copy of the old value, because the pointer from getenv may no longer be valid after
  // setenv. PATH belongs to the whole process, so this also affects child processes started
  // meanwhile.
  explicit ScopedPath(const std::string& value) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    ::setenv("PATH", value.c_str(), 1);
  }
  ~ScopedPath() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

// A folder of links to the named system programs: a machine that has them and no ffmpeg.
fs::path folder_with(const test::TempDir& scratch, std::vector<std::string> programs) {
  const fs::path bin = scratch / "sysbin";
  fs::create_directories(bin);
  // The link is made without checking its target, so a program missing from /usr/bin shows up only
  // when something tries to run it.
  for (const auto& p : programs) fs::create_symlink("/usr/bin/" + p, bin / p);
  return bin;
}

TEST(MediaTools, resolving_looks_at_the_override_then_the_private_folder_then_the_search_path) {
  test::TempDir t("gc-resolve");
  write_file(t / "path1" / "ffmpeg", "", true);
  write_file(t / "path2" / "ffmpeg", "", true);
  write_file(t / "path2" / "ffprobe", "", true);
  write_file(t / "noexec" / "ffmpeg", "", false);
  write_file(t / "private" / "ffmpeg", "", true);
  write_file(t / "private" / "ffprobe", "", true);
  write_file(t / "custom" / "my-ffmpeg", "", true);
  write_file(t / "custom" / "ffprobe", "", true);
  fs::create_directories(t / "dirs" / "ffmpeg");
  const std::string p1 = (t / "path1").string(), p2 = (t / "path2").string();
  struct Case {
    const char* label;
    const char* tool;
    // Filled in the order override, search path, private folder; the last may be absent.
    ToolLocations where;
    std::string expected;
  };
  // Where an entry differs from the plain order: files without the execute bit and folders of the
  // right name are passed over, and the bare name comes back when nothing fits. The override names
  // ffmpeg only, so ffprobe is taken from the same folder as the override. An override without a
  // folder is itself looked up in PATH.
  const std::vector<Case> cases = {
      {"first PATH entry that has it", "ffmpeg", {"", p1 + ":" + p2, std::nullopt}, p1 + "/ffmpeg"},
      {"a later PATH entry", "ffprobe", {"", p1 + ":" + p2, t / "dirs"}, p2 + "/ffprobe"},
      {"the private copy before PATH", "ffmpeg", {"", p1 + ":" + p2, t / "private"},
       (t / "private" / "ffmpeg").string()},
      {"the private ffprobe before PATH", "ffprobe", {"", p2, t / "private"}, (t / "private" / "ffprobe").string()},
      {"a file that cannot run is skipped", "ffmpeg", {"", (t / "noexec").string() + ":" + p1, t / "dirs"},
       p1 + "/ffmpeg"},
      {"private copy when PATH has none", "ffmpeg", {"", "", t / "private"}, (t / "private" / "ffmpeg").string()},
      {"a folder named ffmpeg is no tool", "ffmpeg", {"", "", t / "dirs"}, "ffmpeg"},
      {"bare name when none is found", "ffprobe", {"", p1, std::nullopt}, "ffprobe"},
      {"override wins for ffmpeg", "ffmpeg", {(t / "custom" / "my-ffmpeg").string(), p1, t / "private"},
       (t / "custom" / "my-ffmpeg").string()},
      {"ffprobe beside the override", "ffprobe", {(t / "custom" / "my-ffmpeg").string(), p2, t / "private"},
       (t / "custom" / "ffprobe").string()},
      {"bare override looked up in PATH", "ffmpeg", {"ffmpeg", p2, std::nullopt}, p2 + "/ffmpeg"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_media_tool_in(c.tool, c.where), c.expected) << c.label;
}

TEST(MediaTools, the_tools_folder_is_set_once) {
  const fs::path first = test_root();
  // Must have no effect, as the other tests in this process rely on the first folder.
  init_media_tools_dir("/somewhere/else");
  EXPECT_EQ(media_tools_dir(), first / "runtime" / "bin");
}

TEST(MediaTools, runs_capture_both_streams_and_report_tools_that_cannot_start) {
  test_root();
  auto version = run_media_tool("ffmpeg", {"-hide_banner", "-version"});
  ASSERT_TRUE(version) << version.error().message;
  EXPECT_EQ(version->status, 0);
  EXPECT_EQ(version->out.rfind("ffmpeg version", 0), 0u) << version->out;
  // A tool that starts and then exits with an error is still a successful run: the Result holds
  // its status and output. Only a tool that cannot start gives a failed Result.
  auto bad = run_media_tool("ffprobe", {"-v", "error", "/nonexistent/clip.mp4"});
  ASSERT_TRUE(bad);
  EXPECT_NE(bad->status, 0);
  EXPECT_NE(bad->err.find("No such file or directory"), std::string::npos) << bad->err;

  test::TempDir t("gc-run");
  // Points PATH at a folder that does not exist. The lookup then finds nothing only if the private
  // folder is empty too, which is why other tests clean it up.
  ScopedPath empty((t / "nothing").string());
  auto missing = run_media_tool("ffprobe", {"-version"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "ffprobe not found — let the app fetch media tools, or install ffmpeg");
  EXPECT_FALSE(media_tools_runnable());
  // An executable file that is not a program: found, but the system refuses to start it.
  write_file(private_dir() / "ffmpeg", "not a program", true);
  // The text has neither a program header nor a #! line, so the system's exec call fails although
  // the lookup accepted the file.
  auto refused = run_media_tool("ffmpeg", {"-version"});
  // Removed before the assertions, since a failed ASSERT leaves the test at once and the file
  // would shadow the real ffmpeg in later tests.
  fs::remove(private_dir() / "ffmpeg");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "failed to run ffmpeg: Exec format error");
}

// The machine's ffmpeg is on PATH; the pinned copy in the private folder is the one that runs.
TEST(MediaTools, a_private_copy_runs_before_the_one_on_the_search_path) {
  test_root();
  write_file(private_dir() / "ffmpeg", "#!/bin/sh\necho pinned copy\n", true);
  auto ran = run_media_tool("ffmpeg", {"-version"});
  fs::remove(private_dir() / "ffmpeg");
  ASSERT_TRUE(ran) << ran.error().message;
  // The real program would print its version here, so this text proves which copy ran.
  EXPECT_EQ(ran->out, "pinned copy\n");
}

TEST(MediaTools, the_error_line_is_the_last_one_that_is_not_blank) {
  // Lines made only of spaces, tabs or carriage returns count as blank. The chosen line keeps its
  // own spaces but loses its line ending, and a byte that is not valid UTF-8 is replaced by
  // U+FFFD, so the text can go into JSON.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"a\nb\n", "b"},
      {"first\r\nError opening output\r\n\r\n  \n", "Error opening output"},
      {"only line without break", "only line without break"},
      {"  indented: kept as it stands  \n\t\n", "  indented: kept as it stands  "},
      {"", std::nullopt},
      {"\n \r\n\t\n", std::nullopt},
      {"bad \xff byte\n", "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& [err, expected] : cases) EXPECT_EQ(last_non_blank_line(err), expected) << err;
}

TEST(MediaTools, finds_a_file_deep_in_a_tree_by_its_exact_name) {
  test::TempDir t("gc-find");
  write_file(t / "a" / "b" / "c" / "ffmpeg", "x", true);
  // Differs only in case and must not be found; together with the folder named ffprobe it makes
  // the second search come back empty.
  write_file(t / "a" / "FFPROBE", "x", true);
  fs::create_directories(t / "a" / "ffprobe-dir" / "ffprobe");  // a folder of that name is not a hit
  EXPECT_EQ(find_file_recursive(t.path(), "ffmpeg"), t / "a" / "b" / "c" / "ffmpeg");
  EXPECT_EQ(find_file_recursive(t.path(), "ffprobe"), std::nullopt);
  // A missing start folder gives no result instead of an exception.
  EXPECT_EQ(find_file_recursive(t / "missing", "ffmpeg"), std::nullopt);
}

// The peers' node, found before the search path changes.
struct NodeOutsidePath {
  NodeOutsidePath() {
    // A value set from outside, or by an earlier fixture in this process, is kept.
    if (std::getenv("GC_NODE")) return;
    const std::string node = resolve_media_tool_in("node", {"", std::getenv("PATH") ? std::getenv("PATH") : "", {}});
    ::setenv("GC_NODE", node.c_str(), 1);
  }
};

// The archive server and a machine without ffmpeg on its search path.
struct SetupFixture {
  // Members are built in this order, and it matters. Node must be located before path cuts PATH
  // down, and scratch must exist before folder_with puts links in it. On the way out PATH is
  // restored before the scratch folder is deleted.
  NodeOutsidePath node;
  test::TempDir scratch{"gc-setup"};
  ScopedPath path{folder_with(scratch, {"tar", "xz"}).string()};
  std::vector<std::string> progress;

  SetupFixture() {
    test_root();
    // The private folder outlives a single test, so each fixture starts and ends without it.
    fs::remove_all(private_dir());
  }
  ~SetupFixture() { fs::remove_all(private_dir()); }

  // A tar.xz with the named programs in a folder of their own; each runs the system's tool of the same name.
  fs::path archive(const std::string& name, std::vector<std::string> tools) {
    const fs::path tree = scratch / ("tree-" + name) / "ffmpeg-7.0-amd64-static";
    // The scripts use absolute paths, so they work under the reduced PATH where no ffmpeg can be
    // found by name.
    for (const auto& tool : tools) write_file(tree / tool, "#!/bin/sh\nexec /usr/bin/" + tool + " \"$@\"\n", true);
    write_file(tree / "readme.txt", "static build", false);
    const fs::path file = scratch / (name + ".tar.xz");
    // Tar is started by its full path, but its -J option runs xz as a program of its own, found
    // through PATH; that is one reason why xz is linked there.
    auto run = process::Child::run_to_end(
        {.argv = {"/usr/bin/tar", "-cJf", file.string(), "-C", tree.parent_path().string(), tree.filename().string()}});
    EXPECT_TRUE(run && run->status.code == 0);
    return file;
  }

  // The route has the same name whatever file is served, and the server runs only as long as the
  // returned pointer is held.
  std::unique_ptr<peers::PeerProcess> serve(const fs::path& file) {
    return peers::start_scripted_peer(
        "http_peer.mjs",
        json::Value{{"routes", json::Value::array({{{"path", "/ffmpeg.tar.xz"}, {"answer", {{"file", file.string()}}}}})}});
  }

  Result<void> install(const MediaToolsRelease& release) {
    return install_media_tools(
        [&](const std::string& stage, const std::string& detail, std::uint32_t pct) {
          // An empty detail leaves two bars side by side, as in "Unpacking…||60".
          progress.push_back(stage + "|" + detail + "|" + std::to_string(pct));
        },
        release);
  }
};

// Expects a readable file: value() on a failed read would end the test with an error.
std::string digest_of(const fs::path& file) { return platform::sha256_hex(read_file(file).value()); }

TEST(MediaToolsSetup, installs_the_pinned_archive_and_then_runs_the_private_pair) {
  SetupFixture f;
  const fs::path archive = f.archive("full", {"ffmpeg", "ffprobe"});
  auto peer = f.serve(archive);
  ASSERT_TRUE(peer);
  // Makes sure that the fixture really hides the system's tools; otherwise the install would have
  // nothing to do.
  ASSERT_FALSE(media_tools_runnable());
  // The release is an address followed by the SHA-256 of the archive in hex.
  auto installed = f.install({peer->origin("http") + "/ffmpeg.tar.xz", digest_of(archive)});
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(f.progress, (std::vector<std::string>{"Downloading media tools (ffmpeg, ~210 MB)…||10", "Unpacking…||60",
                                                   "Installing…||85", "Media tools ready||100"}));
  EXPECT_TRUE(media_tools_runnable());
  EXPECT_EQ(resolve_media_tool("ffprobe"), (private_dir() / "ffprobe").string());
  // A successful install leaves neither the archive nor the unpacking folder behind.
  EXPECT_FALSE(fs::exists(private_dir() / "ffmpeg.tar.xz"));
  EXPECT_FALSE(fs::exists(private_dir() / "_ff_extract"));
  // Ready now: a second set-up does nothing and reports nothing.
  f.progress.clear();
  ASSERT_TRUE(f.install({peer->origin("http") + "/ffmpeg.tar.xz", digest_of(archive)}));
  EXPECT_TRUE(f.progress.empty());
  // The first wait takes the one request made by the first install. The second wait then sees none
  // within 200 ms, so the repeated set-up did not download again.
  EXPECT_TRUE(peer->wait_for("request"));
  EXPECT_FALSE(peer->wait_for("request", std::chrono::milliseconds(200)));
}

TEST(MediaToolsSetup, an_archive_that_is_not_the_pinned_one_is_never_unpacked) {
  SetupFixture f;
  const fs::path archive = f.archive("full", {"ffmpeg", "ffprobe"});
  auto peer = f.serve(archive);
  ASSERT_TRUE(peer);
  auto installed = f.install({peer->origin("http") + "/ffmpeg.tar.xz", std::string(64, '0')});
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message, "ffmpeg download does not match its pinned checksum");
  // No unpacking folder means that the checksum is compared before tar sees the file. The rejected
  // archive is deleted as well.
  EXPECT_FALSE(fs::exists(private_dir() / "_ff_extract"));
  EXPECT_FALSE(fs::exists(private_dir() / "ffmpeg"));
  EXPECT_FALSE(fs::exists(private_dir() / "ffmpeg.tar.xz"));
}

TEST(MediaToolsSetup, a_partial_install_is_not_ready_and_the_next_set_up_repairs_it) {
  SetupFixture f;
  const fs::path partial = f.archive("partial", {"ffmpeg"});
  auto peer = f.serve(partial);
  ASSERT_TRUE(peer);
  auto first = f.install({peer->origin("http") + "/ffmpeg.tar.xz", digest_of(partial)});
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message, "ffprobe not found in the downloaded archive");
  // ffmpeg is put in place before the missing ffprobe is noticed, so it stays, together with the
  // archive and the unpacked tree. Readiness needs both programs, so this state still counts as
  // not installed.
  EXPECT_TRUE(fs::exists(private_dir() / "ffmpeg"));
  EXPECT_TRUE(fs::exists(private_dir() / "ffmpeg.tar.xz"));
  EXPECT_TRUE(fs::exists(private_dir() / "_ff_extract"));
  EXPECT_FALSE(media_tools_runnable());

  const fs::path full = f.archive("full", {"ffmpeg", "ffprobe"});
  auto fixed_peer = f.serve(full);
  ASSERT_TRUE(fixed_peer);
  // Runs on top of those leftovers, which must not get in the way of the new download, unpacking
  // and copying.
  auto second = f.install({fixed_peer->origin("http") + "/ffmpeg.tar.xz", digest_of(full)});
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_TRUE(media_tools_runnable());
}

TEST(MediaToolsSetup, failures_name_what_went_wrong) {
  SetupFixture f;
  const fs::path archive = f.archive("full", {"ffmpeg", "ffprobe"});
  const fs::path junk = f.scratch / "junk.tar.xz";
  write_file(junk, "this is no archive", false);
  auto peer = f.serve(archive);
  auto junk_peer = f.serve(junk);
  ASSERT_TRUE(peer && junk_peer);
  const std::string url = peer->origin("http") + "/ffmpeg.tar.xz";
  struct Case {
    const char* label;
    MediaToolsRelease release;
    std::string path;  // PATH for the run; empty keeps the fixture's
    std::string message_start;
  };
  // Each case stops at a later step: no checksum or no address, an HTTP error, a missing tar, then
  // tar's own failure. The junk file is served with its true digest, so it passes the checksum and
  // fails only when unpacked. The 404 text names the server but not the path.
  const std::vector<Case> cases = {
      {"unpinned build", {url, ""}, "", kInstallFfmpegText},
      {"unpinned address", {"", digest_of(archive)}, "", kInstallFfmpegText},
      {"HTTP error status", {peer->origin("http") + "/gone.tar.xz", digest_of(archive)}, "",
       "could not download ffmpeg: " + peer->origin("http") + ": status code 404"},
      {"no tar on the machine", {url, digest_of(archive)}, (f.scratch / "empty").string(),
       "tar is required to unpack ffmpeg (No such file or directory)"},
      {"not an archive", {junk_peer->origin("http") + "/ffmpeg.tar.xz", digest_of(junk)}, "",
       "could not unpack ffmpeg: "},
  };
  for (const auto& c : cases) {
    // PATH is replaced only for cases that ask for it, and the end of each round puts the
    // fixture's value back.
    std::optional<ScopedPath> path;
    if (!c.path.empty()) path.emplace(c.path);
    auto installed = f.install(c.release);
    ASSERT_FALSE(installed) << c.label;
    // Compares only the beginning, because tar's own words may follow and differ between machines.
    EXPECT_EQ(installed.error().message.rfind(c.message_start, 0), 0u) << c.label << ": " << installed.error().message;
    EXPECT_FALSE(fs::exists(private_dir() / "ffprobe")) << c.label;
  }
}

TEST(MediaToolsSetup, the_set_up_thread_reports_start_progress_and_the_end) {
  // With the system's ffmpeg on the search path the set-up is done at once.
  std::vector<std::string> events;
  run_media_tools_setup([&](const json::Value& e) { events.push_back(json::write_json_compact(e)); });
  EXPECT_EQ(events, (std::vector<std::string>{R"({"kind":"media_setup_start"})", R"({"kind":"media_setup_done"})"}));

  // Created only now, because from here on PATH no longer leads to the system's ffmpeg that the
  // first part needed.
  SetupFixture f;
  const fs::path archive = f.archive("full", {"ffmpeg", "ffprobe"});
  auto peer = f.serve(archive);
  ASSERT_TRUE(peer);
  events.clear();
  run_media_tools_setup([&](const json::Value& e) { events.push_back(json::write_json_compact(e)); },
                        {peer->origin("http") + "/ffmpeg.tar.xz", digest_of(archive)});
  // Start comes first and done last, with each progress step as an event between them. The keys
  // stand in alphabetical order in the written text.
  EXPECT_EQ(events,
            (std::vector<std::string>{
                R"({"kind":"media_setup_start"})",
                R"({"detail":"","kind":"media_setup_progress","pct":10,"stage":"Downloading media tools (ffmpeg, ~210 MB)…"})",
                R"({"detail":"","kind":"media_setup_progress","pct":60,"stage":"Unpacking…"})",
                R"({"detail":"","kind":"media_setup_progress","pct":85,"stage":"Installing…"})",
                R"({"detail":"","kind":"media_setup_progress","pct":100,"stage":"Media tools ready"})",
                R"({"kind":"media_setup_done"})"}));

  // Takes the freshly installed pair away; with it in place the next set-up would be done at once
  // and never look at the release.
  fs::remove_all(private_dir());
  events.clear();
  run_media_tools_setup([&](const json::Value& e) { events.push_back(json::write_json_compact(e)); },
                        {peer->origin("http") + "/ffmpeg.tar.xz", ""});
  // With no checksum the set-up ends in an error event in place of done, and no progress is
  // reported because nothing was downloaded.
  EXPECT_EQ(events, (std::vector<std::string>{R"({"kind":"media_setup_start"})",
                                              R"({"kind":"media_setup_error","text":")" +
                                                  std::string(kInstallFfmpegText) + R"("})"}));
}

}  // namespace
}  // namespace gc::media
