// One program per data root: a second lock on the same folder is refused, from this process or another, and a child
// process started while the lock is held does not keep it after the program lets go (a restart takes it again).
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "program/data_root_lock.hpp"
#include "common/temp_dir.hpp"

extern char** environ;

namespace gc::app {
namespace {

// What another process sees: util-linux flock(1) trying the same lock without waiting.
bool other_process_can_lock(const std::filesystem::path& root) {
  const std::string command = "flock -n '" + (root / "glowcast.lock").string() + "' true";
  return std::system(command.c_str()) == 0;
}

TEST(DataRootLock, a_second_lock_on_the_same_root_is_refused_until_the_first_lets_go) {
  test::TempDir dir("gc-lock");
  const auto root = dir.path() / "not yet made";
  {
    auto first = lock_data_root(root);
    ASSERT_TRUE(first) << first.error().message;
    auto second = lock_data_root(root);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, kAlreadyRunningText);
    EXPECT_EQ(second.error().kind, ErrorKind::already_running) << "start-up tells it from other failures by its kind";
    EXPECT_FALSE(other_process_can_lock(root));
    auto elsewhere = lock_data_root(dir.path() / "another root");
    EXPECT_TRUE(elsewhere) << "another data folder is another program's";
  }
  EXPECT_TRUE(other_process_can_lock(root));
  EXPECT_TRUE(lock_data_root(root));
}

TEST(DataRootLock, children_started_while_it_is_held_do_not_keep_it) {
  test::TempDir dir("gc-lock-child");
  pid_t child = -1;
  {
    auto lock = lock_data_root(dir.path());
    ASSERT_TRUE(lock);
    char sh[] = "sh";
    char dash_c[] = "-c";
    char script[] = "read line";  // waits on its standard input until the test is done
    char* argv[] = {sh, dash_c, script, nullptr};
    int in[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);  // only fd 0 of the child, not the write end, or it never sees the end
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    ASSERT_EQ(::posix_spawnp(&child, "sh", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    lock = DataRootLock();  // the program lets go while its child still runs
    EXPECT_TRUE(other_process_can_lock(dir.path()));
    ::close(in[1]);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
}

}  // namespace
}  // namespace gc::app
