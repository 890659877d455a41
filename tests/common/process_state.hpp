#pragma once
// Whether a process still runs, read from /proc, for tests that end child processes and their groups.

#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace gc::test {

// A process that is gone or only a zombie no longer runs anything.
inline bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  // The state letter follows the command name, which is in parentheses and may itself hold any character.
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return false;
  const char state = text[close + 2];
  return state != 'Z' && state != 'X';
}

// A grandchild is not ours to reap: the kill reaches it at once, but its end is only visible once whoever reaps it
// has done so. Waits a bounded while for that.
inline bool ends_soon(pid_t pid) {
  for (int i = 0; i < 1000 && running(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !running(pid);
}

}  // namespace gc::test
