/*
 * Starts real programs such as printf, sh, cat and sleep through Child and checks what reaches
 * them, what comes back and what is left of them afterwards. Tests that read output drain a pipe
 * to its end before they look at the exit status. The count of live children belongs to the whole
 * test process, so a test expecting zero also relies on earlier tests having ended theirs.
 */
#include "platform/process/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/process_state.hpp"

namespace gc::process {
namespace {

using test::ends_soon;
using test::running;

// Blocks until stdout reaches its end, so it suits children that finish by themselves; with `sleep
// 1000` it would hold up the test. An empty line arrives as an engaged optional with "" in it and
// does not end the loop.
std::vector<std::string> all_stdout_lines(Child& child) {
  std::vector<std::string> lines;
  while (auto line = child.read_stdout_line()) lines.push_back(*line);
  return lines;
}

TEST(ChildProcess, arguments_reach_the_program_unchanged_without_a_shell) {
  // printf repeats its format for each further argument, so three arguments give three lines. A
  // shell would have split at the semicolon, run touch and expanded the star.
  auto child = Child::spawn({.argv = {"printf", "%s\\n", "a;b $(touch /tmp/x) 'q'", "*", ""}});
  ASSERT_TRUE(child) << child.error().message;
  EXPECT_EQ(all_stdout_lines(*child), (std::vector<std::string>{"a;b $(touch /tmp/x) 'q'", "*", ""}));
  EXPECT_EQ(child->wait().code, 0);
}

TEST(ChildProcess, reads_lines_split_on_lf_with_cr_dropped_and_a_last_line_without_lf) {
  // The doubled backslashes leave the escapes for printf to expand. The child writes one CR LF,
  // two LF, a bare LF and then last, so the bare LF must show up as an empty line.
  auto child = Child::spawn({.argv = {"printf", "one\\r\\ntwo\\n\\nlast"}});
  ASSERT_TRUE(child);
  EXPECT_EQ(all_stdout_lines(*child), (std::vector<std::string>{"one", "two", "", "last"}));
}

TEST(ChildProcess, environment_working_folder_and_stderr) {
  // Reading stdout to its end before stderr works here because the few bytes of oops fit in the
  // pipe; a child with much to say on stderr would block.
  auto child = Child::spawn({.argv = {"sh", "-c", "echo \"$GC_TEST_VALUE\"; pwd; echo oops >&2"},
                             .cwd = "/tmp",
                             .env_set = {{"GC_TEST_VALUE", "hello there"}}});
  ASSERT_TRUE(child);
  EXPECT_EQ(all_stdout_lines(*child), (std::vector<std::string>{"hello there", "/tmp"}));
  EXPECT_EQ(child->read_stderr_line(), "oops");
  EXPECT_EQ(child->read_stderr_line(), std::nullopt);
}

TEST(ChildProcess, stdin_pipe_feeds_the_child) {
  auto child = Child::spawn({.argv = {"cat"}, .stdin_mode = Stdio::Pipe});
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->write_stdin("first\nsecond\n"));
  // cat ends only when its input does. With the pipe left open, the read below would wait forever.
  child->close_stdin();
  EXPECT_EQ(all_stdout_lines(*child), (std::vector<std::string>{"first", "second"}));
}

TEST(ChildProcess, refuses_what_cannot_be_started) {
  struct Case {
    std::vector<std::string> argv;
    std::string error;
  };
  // The last case needs the explicit length 3: from the literal alone the string would stop at
  // "a", and echo would simply start.
  std::vector<Case> cases = {
      {{}, "no program given"},
      {{"glowcast-no-such-program-here"}, "could not start glowcast-no-such-program-here: No such file or directory"},
      {{"/nonexistent/bin/tool"}, "could not start /nonexistent/bin/tool: No such file or directory"},
      {{"echo", std::string("a\0b", 3)}, "argument holds a NUL byte"},
  };
  for (const auto& c : cases) {
    auto child = Child::spawn({.argv = c.argv});
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error().message, c.error);
  }
}

TEST(ChildProcess, exit_code_and_signal_are_reported) {
  auto exits = Child::spawn({.argv = {"sh", "-c", "exit 3"}});
  ASSERT_TRUE(exits);
  auto st = exits->wait();
  EXPECT_EQ(st.code, 3);
  EXPECT_TRUE(st.exited());

  auto sleeper = Child::spawn({.argv = {"sleep", "1000"}});
  ASSERT_TRUE(sleeper);
  EXPECT_EQ(sleeper->try_wait(), std::nullopt);
  auto killed = sleeper->kill_and_wait();
  EXPECT_EQ(killed.signal, SIGKILL);
  EXPECT_FALSE(running(sleeper->pid()));
}

TEST(ChildProcess, runs_in_its_own_process_group) {
  auto child = Child::spawn({.argv = {"sleep", "1000"}});
  ASSERT_TRUE(child);
  // A group id equal to the pid makes the child the leader of its group, so a signal to that group
  // reaches its descendants there but not the test itself.
  EXPECT_EQ(::getpgid(child->pid()), child->pid());
  EXPECT_NE(::getpgid(child->pid()), ::getpgrp());
}

TEST(ChildProcess, ending_all_children_takes_their_grandchildren_too) {
  // The shell starts a grandchild in the same group and reports its pid.
  auto child = Child::spawn({.argv = {"sh", "-c", "sleep 1000 & echo $!; wait"}});
  ASSERT_TRUE(child);
  // Takes a single line because the background sleep inherits stdout and keeps it open; reading to
  // the end would block.
  auto line = child->read_stdout_line();
  ASSERT_TRUE(line);
  pid_t grandchild = std::stoi(*line);
  ASSERT_TRUE(running(grandchild));
  EXPECT_GE(live_child_count(), 1u);

  end_all_children();

  EXPECT_FALSE(running(child->pid()));
  // The shell is our own child and can be waited for, but the grandchild is not: once the shell
  // dies, another process has to reap it, which may take a moment.
  EXPECT_TRUE(ends_soon(grandchild));
  EXPECT_EQ(live_child_count(), 0u);
  // The status can still be asked for after end_all_children has already ended the child.
  EXPECT_EQ(child->wait().signal, SIGKILL);
}

TEST(ChildProcess, dropping_a_running_child_kills_and_reaps_it) {
  // Declared outside the block because the Child is gone when the checks run; its destructor at
  // the closing brace is what is being tested.
  pid_t pid;
  {
    auto child = Child::spawn({.argv = {"sleep", "1000"}});
    ASSERT_TRUE(child);
    pid = child->pid();
  }
  EXPECT_FALSE(running(pid));
  EXPECT_EQ(::kill(pid, 0), -1);  // reaped, not left as a zombie
}

TEST(ChildProcess, long_output_lines_come_out_in_bounded_pieces) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string text = std::string(10, 'x') + "\nend";
  // Writing before anyone reads cannot block, as 14 bytes fit in a pipe. The write end must be
  // closed before reading, or the reader would not see the end.
  ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fds[1]);
  // With a limit of 4, the ten x's come out as 4, 4 and 2. The LF ends the third piece without
  // adding an empty one.
  LineReader reader(fds[0], 4);
  std::vector<std::string> got;
  while (auto l = reader.next_line()) got.push_back(*l);
  ::close(fds[0]);
  EXPECT_EQ(got, (std::vector<std::string>{"xxxx", "xxxx", "xx", "end"}));
}

TEST(ChildProcess, run_to_end_drains_both_streams_whole_as_bytes) {
  // 1 MiB on stderr before stdout is touched: a runner that read one stream after the other would stall on a full
  // pipe. CR bytes and a missing final line feed are kept as they are.
  auto run = Child::run_to_end({.argv = {"sh", "-c",
                                         "head -c 1048576 /dev/zero | tr '\\0' e >&2; printf 'a\\r\\nb'; "
                                         "printf 'tail' >&2; exit 3"}});
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(run->status.code, 3);
  EXPECT_EQ(run->out, "a\r\nb");
  // 1048576 times e, plus the 4 bytes of tail. The last five bytes are checked next to show that
  // the two writes join without loss.
  EXPECT_EQ(run->err.size(), 1048576u + 4);
  EXPECT_EQ(run->err.substr(run->err.size() - 5), "etail");
  EXPECT_EQ(live_child_count(), 0u);
}

TEST(ChildProcess, run_to_end_of_a_missing_program_is_an_error) {
  auto run = Child::run_to_end({.argv = {"/nonexistent/gc-no-such-tool"}});
  ASSERT_FALSE(run);
  EXPECT_NE(run.error().message.find("No such file"), std::string::npos) << run.error().message;
}

TEST(ChildProcess, inherits_no_descriptor_past_its_standard_streams) {
  // As a library's socket would be: open without close-on-exec.
  const int leaked = ::open("/dev/null", O_RDONLY);
  // Numbers 0 to 2 are the standard streams, which the child has in any case, so a lower number
  // would prove nothing.
  ASSERT_GE(leaked, 3);
  auto child = Child::spawn({.argv = {"sh", "-c", "test -e /proc/$$/fd/" + std::to_string(leaked) +
                                                      " && echo inherited || echo clean"}});
  ::close(leaked);
  ASSERT_TRUE(child) << child.error().message;
  EXPECT_EQ(all_stdout_lines(*child), (std::vector<std::string>{"clean"}));
}

}  // namespace
}  // namespace gc::process
