#pragma once
// File helpers shared by tests of several folders, a folder that a death test's parent and child agree on, and the
// process crash log.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/crash_log.hpp"
#include "base/files.hpp"

namespace gc::test {

inline std::string slurp(const std::filesystem::path& p) {
  auto r = read_file(p);
  return r ? *r : std::string("<unreadable>");
}

inline void put(const std::filesystem::path& p, std::string_view bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("could not write " + p.string());
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// A folder that a death test's parent and its re-executed child agree on (the child runs the test body again, so a
// fresh temporary name would differ): named after the parent's process id and the running test.
class DeathTestDir {
 public:
  explicit DeathTestDir(std::string_view prefix = "gc-app-death-") {
    const bool in_child = !GTEST_FLAG_GET(internal_run_death_test).empty();
    const pid_t owner = in_child ? ::getppid() : ::getpid();
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::path("/tmp") / (std::string(prefix) + std::to_string(owner) + "-" + test->test_suite_name() +
                                             "-" + test->name());
    in_child_ = in_child;
    if (!in_child_) {
      std::error_code ec;
      std::filesystem::remove_all(path_, ec);
    }
    std::filesystem::create_directories(path_);
  }
  ~DeathTestDir() {
    if (in_child_) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  DeathTestDir(const DeathTestDir&) = delete;
  DeathTestDir& operator=(const DeathTestDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

 private:
  std::filesystem::path path_;
  bool in_child_ = false;
};

// The process's crash log: set once, on first use, to a file that outlives every test of this process. Tests look
// for their own unique messages in it.
inline const std::filesystem::path& process_log_file() {
  static const std::filesystem::path path = [] {
    char pattern[] = "/tmp/gc-test-log-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    static std::string folder = pattern;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    });
    std::filesystem::path p = std::filesystem::path(folder) / "imported" / "crash-log.jsonl";
    set_crash_log_path(p);
    return p;
  }();
  return path;
}

// Lines of the process crash log that contain `needle`.
inline std::vector<std::string> process_log_lines_with(std::string_view needle) {
  std::vector<std::string> found;
  for (auto& line : lines_of(slurp(process_log_file())))
    if (line.find(needle) != std::string::npos) found.push_back(line);
  return found;
}

}  // namespace gc::test
