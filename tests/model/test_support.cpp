/*
 * Gives the model tests a crash log that belongs to their own process. crash_log_size yields an
 * offset from which crash_lines_since later reads only what was added. The global environment
 * creates the folder and sets the log path before the tests run, and removes the folder after
 * them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "base/crash_log.hpp"
#include "model_test_support.hpp"

namespace gc::model_test {

fs::path crash_log_file() {
  static const fs::path path = fs::temp_directory_path() / ("gc-model-crash-" + std::to_string(::getpid())) /
                               "crash-log.jsonl";
  return path;
}

std::uintmax_t crash_log_size() {
  std::error_code ec;
  const auto size = fs::file_size(crash_log_file(), ec);
  return ec ? 0 : size;
}

std::vector<std::string> crash_lines_since(std::uintmax_t from_size) {
  const std::string all = read_text(crash_log_file());
  std::vector<std::string> lines;
  // substr throws when it starts past the end, so offset 50 in a 20 byte log is cut to 20 and
  // gives no lines.
  std::istringstream in(all.substr(std::min<std::size_t>(from_size, all.size())));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

namespace {

class CrashLogEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    fs::create_directories(crash_log_file().parent_path());
    set_crash_log_path(crash_log_file());
  }
  void TearDown() override { fs::remove_all(crash_log_file().parent_path()); }
};

// Initialising this constant registers the environment before main runs; GoogleTest takes
// ownership and deletes it.
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CrashLogEnvironment);

}  // namespace
}  // namespace gc::model_test
