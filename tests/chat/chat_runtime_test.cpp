// Provisioning the chat runtime with a stand-in uv (a shell script) run as a real child process.
#include "chat/chat_runtime.hpp"

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "chat_test_support.hpp"
#include "common/temp_dir.hpp"

namespace gc::chat {
namespace {

namespace fs = std::filesystem;

// Builds the chat runtime step by step in a temporary root and checks messages, logs and the
// marker file that records a finished build. The fixture puts a script where uv is expected, so
// the fixture tests need no download; files placed beside it make a chosen step fail, and its logs
// show what ran. ensure() keeps the progress of the latest call only, which is how a test tells a
// rebuild from an immediate answer. The later tests leave the fixture aside and reach the system
// Python path and the uv download directly, the latter against a local HTTP peer.
struct RuntimeFixture : ::testing::Test {
  void SetUp() override {
    fs::create_directories(uv_path(root.path()).parent_path());
    fs::copy_file(fs::path(GC_TEST_FIXTURES) / "stand_in_uv.sh", uv_path(root.path()));
  }
  fs::path bin() const { return uv_path(root.path()).parent_path(); }
  void fail_step(const std::string& step, const std::string& text) { ASSERT_TRUE(write_file_atomic(bin() / ("fail-" + step), text)); }
  // A log that does not exist reads as empty text, so empty means uv has not run since the log was
  // last removed.
  std::string uv_log() const { return read_file(bin() / "uv.log").value_or(""); }
  Result<fs::path> ensure() {
    progress.clear();
    return ensure_chat_runtime(root.path(), [this](std::string_view m, int pct) {
      progress.push_back(std::string(m) + " " + std::to_string(pct));
    });
  }
  gc::test::TempDir root{"gc-chat-runtime"};
  std::vector<std::string> progress;
};

TEST_F(RuntimeFixture, builds_once_then_answers_at_once) {
  auto python = ensure();
  ASSERT_TRUE(python) << python.error().message;
  EXPECT_EQ(*python, root / "runtime" / "chatenv" / "bin" / "python");
  EXPECT_EQ(progress, (std::vector<std::string>{"Creating chat runtime (Python 3.12)… 30", "Installing TikTokLive… 60",
                                                "Verifying… 95", "Chat runtime ready 100"}));
  const std::string env_dir = (root / "runtime" / "chatenv").string();
  // The log holds the arguments of each uv call followed by the variable's value: the venv step
  // runs with it set to 1, the pip step without a value. The install must name the new
  // environment's interpreter, or the package would land elsewhere.
  EXPECT_EQ(uv_log(), "venv " + env_dir + " --clear --python 3.12 UV_NO_MODIFY_PATH=1\n" +
                          "pip install --prerelease=allow --python " + python->string() +
                          " TikTokLive==6.6.6 UV_NO_MODIFY_PATH=\n");
  // The verifying step starts the environment's own interpreter and imports the package, so an
  // install that cannot be loaded does not count as ready.
  EXPECT_EQ(read_file(bin() / "python.log").value_or(""), "-c import TikTokLive\n");
  EXPECT_EQ(read_file(chat_env_marker_path(root.path())).value_or(""), "tiktoklive-6.6.6");

  ASSERT_TRUE(ensure());
  EXPECT_TRUE(progress.empty());
  // The first call's "venv" stands at position 0, so searching from 10 finds a later one only. The
  // path's "chatenv" does not match, as it ends in "tenv".
  EXPECT_EQ(uv_log().find("venv", 10), std::string::npos) << "nothing ran a second time";
}

TEST_F(RuntimeFixture, marker_decides_whether_to_rebuild) {
  struct Case {
    const char* name;
    std::optional<std::string> marker;
    bool remove_python;
    bool rebuilds;
  };
  // A line end after the marker is tolerated. Any other difference in the text means a rebuild,
  // and so does a missing interpreter, even when the marker is right.
  const Case cases[] = {
      {"marker with a line end", "tiktoklive-6.6.6\r\n", false, false},
      {"another version", "tiktoklive-6.5.0", false, true},
      {"no marker", std::nullopt, false, true},
      {"marker without interpreter", "tiktoklive-6.6.6", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Repairs whatever the previous row broke, so that each row starts from a complete runtime and
    // changes one thing.
    ASSERT_TRUE(ensure());
    // From here the log shows only the call under test. After a row that did not rebuild there is
    // no log to remove, and fs::remove then just returns false.
    fs::remove(bin() / "uv.log");
    if (c.marker)
      ASSERT_TRUE(write_file_atomic(chat_env_marker_path(root.path()), *c.marker));
    else
      fs::remove(chat_env_marker_path(root.path()));
    if (c.remove_python) fs::remove(chat_env_python_path(root.path()));
    ASSERT_TRUE(ensure());
    // Two independent signs must agree: whether uv ran, and whether progress was reported.
    EXPECT_EQ(!uv_log().empty(), c.rebuilds);
    EXPECT_EQ(progress.empty(), !c.rebuilds);
  }
}

TEST_F(RuntimeFixture, each_failing_step_names_itself_with_the_tools_error_output) {
  struct Case {
    const char* step;
    const char* message;
  };
  const Case cases[] = {
      {"venv", "create chat venv failed: No interpreter found for Python 3.12"},
      {"pip", "install TikTokLive failed: No interpreter found for Python 3.12"},
      {"import", "TikTokLive import failed: No interpreter found for Python 3.12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    // Clears the failure set by the previous row; otherwise an earlier step would fail first and
    // hide the one being tested.
    for (const char* s : {"venv", "pip", "import"}) fs::remove(bin() / (std::string("fail-") + s));
    // The spaces in front and the empty line behind are there to be trimmed from the message.
    fail_step(c.step, "  No interpreter found for Python 3.12\n\n");
    auto r = ensure();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.message) << "stderr, trimmed, not stdout";
    // A marker left after a failed step would make the next call take a half-built environment for
    // a finished one.
    EXPECT_FALSE(fs::exists(chat_env_marker_path(root.path())));
  }
  for (const char* s : {"venv", "pip", "import"}) fs::remove(bin() / (std::string("fail-") + s));
  // pip's output of a failed install runs to many lines: the card gets the first, the crash log the rest.
  fail_step("pip", "ERROR: Could not find a version that satisfies the requirement TikTokLive\n"
                   "  Retrying (Retry(total=4)) after connection broken by 'NewConnectionError'\n");
  auto long_output = ensure();
  ASSERT_FALSE(long_output);
  EXPECT_EQ(long_output.error().message,
            "install TikTokLive failed: ERROR: Could not find a version that satisfies the requirement TikTokLive "
            "(the rest is in the crash log)");
  for (const char* s : {"venv", "pip", "import"}) fs::remove(bin() / (std::string("fail-") + s));
  // With this file present the venv step reports success but leaves no interpreter, so its exit
  // status alone is not enough and the path has to be checked.
  ASSERT_TRUE(write_file_atomic(bin() / "no-python", ""));
  auto missing = ensure();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "chat venv python missing after creation");
}

TEST(ChatRuntimeSystemPython, marker_names_the_requirement) {
  // The marker is the requirement in lower case with "==" turned into "-".
  EXPECT_EQ(runtime_marker("TikTokLive==6.6.6"), "tiktoklive-6.6.6");
  EXPECT_EQ(runtime_marker("gcstandin==1.0"), "gcstandin-1.0");
  // Ties the two constants together: changing the package version without the marker fails here,
  // where it would otherwise leave old environments in use.
  EXPECT_EQ(runtime_marker(kTiktokLivePackage), kChatRuntimeMarker);
}

// Without uv and without a pinned uv download the system's python3 makes the runtime; what it lacks is said.
TEST(ChatRuntimeSystemPython, a_missing_python_or_venv_module_is_named) {
  struct Case {
    const char* name;
    std::string python;
    // Only the start is compared for the first row, because what follows the path is the reason
    // the program could not be started.
    std::string error_start;
  };
  const std::string fixtures = GC_TEST_FIXTURES;
  const std::vector<Case> cases = {
      {"no python3 at all", "/nonexistent/python3", "Python 3 is needed for TikTok chat (/nonexistent/python3: "},
      {"python3 without python3-venv", fixtures + "/python_without_venv.sh",
       "create chat venv failed: The virtual environment was not created successfully because ensurepip is not "
       "available."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gc::test::TempDir root{"gc-chat-runtime"};
    RuntimeSource source;
    source.system_python = c.python;
    // Without a release to download, the system interpreter is the remaining way to build the
    // environment.
    source.uv = {};
    std::vector<std::string> progress;
    auto r = ensure_chat_runtime(root.path(), [&](std::string_view m, int) { progress.emplace_back(m); }, source);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with(c.error_start)) << r.error().message;
    // The single message shows that the failure came while creating the environment, before the
    // package install was announced.
    EXPECT_EQ(progress, std::vector<std::string>{"Creating chat runtime (system Python)…"}) << "no uv download";
    EXPECT_FALSE(fs::exists(uv_path(root.path())));
    EXPECT_FALSE(fs::exists(chat_env_marker_path(root.path())));
  }
}

TEST(ChatRuntimeUv, download_is_checked_against_its_pinned_digest) {
  gc::test::TempDir root{"gc-uv"};
  auto peer = peers::start_scripted_peer(
      "http_peer.mjs", {{"routes", {{{"path", "/uv.tar.gz"}, {"answer", {{"status", 200}, {"body", "not a tarball"}}}}}}});
  ASSERT_TRUE(peer);
  const std::string url = peer->origin("http") + "/uv.tar.gz";
  std::vector<std::string> progress;
  auto record = [&](std::string_view m, int) { progress.emplace_back(m); };

  auto unpinned = ensure_uv(root.path(), record, UvRelease{url, ""});
  ASSERT_FALSE(unpinned);
  EXPECT_EQ(unpinned.error().message, "this build has no pinned uv download");

  auto mismatch = ensure_uv(root.path(), record, UvRelease{url, std::string(64, '0')});
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().message, "uv download does not match its pinned checksum");
  // After a mismatch neither the program nor the downloaded archive may remain, so a later call
  // cannot pick up the rejected bytes.
  EXPECT_FALSE(fs::exists(uv_path(root.path())));
  EXPECT_FALSE(fs::exists(uv_path(root.path()).parent_path() / "uv.tar.gz")) << "nothing unchecked is kept";

  // sha256("not a tarball"): the digest matches, so the archive reaches tar, which refuses it.
  progress.clear();
  // The digest is written in capitals and still matches, so the comparison must not depend on the
  // case of the hex digits.
  auto unpack = ensure_uv(root.path(), record,
                          UvRelease{url, "F6CEF031194D159250E65FD2D428BAFCE307D46124A9D7CC1D38A1B0AF47E462"});
  ASSERT_FALSE(unpack);
  EXPECT_TRUE(unpack.error().message.starts_with("could not unpack uv: ")) << unpack.error().message;
  // Reaching the second message proves that the download passed the digest check; the failure then
  // belongs to tar, whose own wording is left open above.
  EXPECT_EQ(progress, (std::vector<std::string>{"Downloading uv (Python manager)…", "Unpacking uv…"}));

  auto gone = ensure_uv(root.path(), record, UvRelease{peer->origin("http") + "/missing", std::string(64, 'a')});
  ASSERT_FALSE(gone);
  // A failed status is reported as a download error, not as a checksum mismatch, and the message
  // names the server without the path.
  EXPECT_EQ(gone.error().message, "could not download uv: " + peer->origin("http") + ": status code 404");
}

}  // namespace
}  // namespace gc::chat
