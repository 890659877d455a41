// A pack import killed (SIGKILL, in a child process) at every point where it can be cut short, then the next
// start-up's completion: the live setup is the old one or the new one, byte for byte, never a mix. And a pack is
// read as it streams in: an asset over the cap, or text beyond the document cap, stops the read there.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "model/pack.hpp"
#include "model_test_support.hpp"

namespace gc::model_test {
namespace {

namespace fs = std::filesystem;

// Every file below `folder` by relative path, with its bytes.
std::map<std::string, std::string> tree(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) out[fs::relative(it->path(), folder).string()] = read_text(it->path());
  return out;
}

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

void make_old_setup(const fs::path& root) {
  write(root / "imported" / "alerts.json", R"({"alerts":[{"id":"old"}]})");
  write(root / "imported" / "commands.json", "{}");
  write(root / "imported" / "media" / "a.png", "old a");
  write(root / "imported" / "media" / "keep.png", "old keep");
  write(root / "imported" / "overlays" / "goals.json", R"({"target":1})");
}

model::Pack new_pack() {
  return model::pack_from_text(
             R"({"format":"gcpack","pack_version":1,"name":"New","created":"1","app_version":"v",)"
             R"("alerts":{"alerts":[{"id":"new"}]},"commands":{"prefix":"?"},)"
             R"("overlays":{"goals":{"target":9},"banner":{"text":"hi"}},)"
             R"("assets":[{"rel":"media/a.png","b64":"bmV3IGE="},{"rel":"media/b.png","b64":"bmV3IGI="},)"
             R"({"rel":"overlay-assets/f.woff2","b64":"Zm9udA=="}]})")
      .value();
}

// Runs the import in a child killed at its `kill_at`-th point; true when it was killed.
bool import_killed_at(const fs::path& root, int kill_at) {
  const pid_t child = ::fork();
  if (child == 0) {
    int reached = 0;
    auto r = model::apply_pack(root, new_pack(), system_clock(), [&](std::string_view) {
      if (++reached == kill_at) ::raise(SIGKILL);
    });
    ::_exit(r ? 0 : 3);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return true;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the import itself failed, status " << status;
  return false;
}

TEST(PackImportKill, a_kill_at_any_point_leaves_the_old_setup_or_the_new_one_whole) {
  test::TempDir before("gc-pack-kill-old"), after("gc-pack-kill-new");
  make_old_setup(before.path());
  make_old_setup(after.path());
  ASSERT_TRUE(model::apply_pack(after.path(), new_pack()));
  const auto old_tree = tree(before.path() / "imported");
  const auto new_tree = tree(after.path() / "imported");
  ASSERT_NE(old_tree, new_tree);

  int kills = 0, olds = 0, news = 0;
  for (int kill_at = 1;; ++kill_at) {
    SCOPED_TRACE("killed at point " + std::to_string(kill_at));
    test::TempDir dir("gc-pack-kill");
    make_old_setup(dir.path());
    const bool killed = import_killed_at(dir.path(), kill_at);
    kills += killed ? 1 : 0;
    auto completed = model::complete_pack_import(dir.path());  // the next start-up
    ASSERT_TRUE(completed) << completed.error().message;
    EXPECT_FALSE(fs::exists(dir.path() / ".pack-import"));
    const auto now = tree(dir.path() / "imported");
    if (now == old_tree) {
      ++olds;
    } else {
      EXPECT_EQ(now, new_tree) << "a mix of the old and the new setup";
      ++news;
    }
    if (!killed) break;
  }
  EXPECT_GE(kills, 10);
  EXPECT_GT(olds, 0);
  EXPECT_GT(news, 1);
}

// A source of `count` bytes of `fill` after `head`, made as it is asked for, that counts what it handed out.
struct LazySource {
  LazySource(std::string h, std::uint64_t n, char f, std::string t)
      : head(std::move(h)), count(n), fill(f), tail(std::move(t)) {}
  std::string head;
  std::uint64_t count;
  char fill;
  std::string tail;
  std::uint64_t given = 0;
  std::string piece;
  int stage = 0;
  Result<std::string_view> operator()() {
    if (stage == 0) {
      stage = 1;
      given += head.size();
      return std::string_view(head);
    }
    if (stage == 1 && count > 0) {
      const std::uint64_t n = std::min<std::uint64_t>(count, 64 << 10);
      piece.assign(n, fill);
      count -= n;
      given += n;
      return std::string_view(piece);
    }
    if (stage == 1) {
      stage = 2;
      given += tail.size();
      return std::string_view(tail);
    }
    return std::string_view();
  }
};

TEST(PackStream, caps_stop_the_read_where_they_are_passed) {
  test::TempDir root("gc-pack-stream");
  const std::string head = R"({"format":"gcpack","pack_version":1,"name":"p","created":"1","app_version":"v",)";
  model::PackReadLimits limits;
  limits.max_asset_bytes = 1 << 20;
  limits.max_document_bytes = 1 << 20;
  {
    // 64 MiB of Base64 for one asset: refused once a little over 1 MiB is decoded.
    LazySource source{head + R"("assets":[{"rel":"media/big.png","b64":")", 64u << 20, 'A', R"("}]})"};
    auto staged = model::stage_pack(root.path(), std::ref(source), limits);
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().message, "asset too large: media/big.png");
    EXPECT_LT(source.given, 3u << 20);
  }
  {
    // The same for everything else a pack holds, kept in memory while it is read.
    LazySource source{head + R"("alerts":{"text":")", 64u << 20, 'x', R"("}})"};
    auto staged = model::stage_pack(root.path(), std::ref(source), limits);
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().message, "not a valid glowcast pack (.gcpack)");
    EXPECT_LT(source.given, 3u << 20);
  }
  EXPECT_FALSE(fs::exists(root.path() / ".pack-import"));
  EXPECT_FALSE(fs::exists(root.path() / "imported"));
  {
    // Within the caps it reads, in either form of asset entry, with escapes standing for Base64 characters.
    LazySource source{head + R"("assets":[["media\/a.png","QU\/D"],{"b64":"QUJD","x":[1,{"y":"}"}],"rel":"media/b.png"}]})", 0, 'A', ""};
    auto staged = model::stage_pack(root.path(), std::ref(source), limits);
    ASSERT_TRUE(staged) << staged.error().message;
    auto installed = model::install_pack(root.path(), *staged);
    ASSERT_TRUE(installed) << installed.error().message;
    EXPECT_EQ(installed->assets, 2u);
    EXPECT_EQ(read_text(root.path() / "imported" / "media" / "a.png"), "AO\xc3");
    EXPECT_EQ(read_text(root.path() / "imported" / "media" / "b.png"), "ABC");
  }
}

}  // namespace
}  // namespace gc::model_test
