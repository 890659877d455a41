#pragma once
// Shared pieces of the model tests: a fresh data root per test, whole-file helpers and the crash log that every
// test binary's process writes to.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "platform/protect/data_protection.hpp"

namespace gc::model_test {

namespace fs = std::filesystem;

// The process crash log of the model tests (set once by the test environment).
fs::path crash_log_file();

// Lines of the crash log written after `from_size` bytes.
std::vector<std::string> crash_lines_since(std::uintmax_t from_size);
std::uintmax_t crash_log_size();

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_text(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

inline json::Value parse(std::string_view text) {
  auto v = json::json_from_text(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

inline std::vector<fs::path> files_below(const fs::path& root) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_directory()) out.push_back(fs::relative(it->path(), root));
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline platform::DataKey test_key(uint8_t fill) {
  platform::DataKey key{};
  key.fill(fill);
  return key;
}

// A fresh data root for each test, removed afterwards.
class DataRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::temp_directory_path() / ("gc-model-" + std::to_string(::getpid())) /
            (std::string(info->test_suite_name()) + "." + info->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  const fs::path& root() const { return root_; }
  fs::path imported() const { return root_ / "imported"; }

 private:
  fs::path root_;
};

}  // namespace gc::model_test
