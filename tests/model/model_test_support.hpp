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
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "common/temp_dir.hpp"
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

// One case of a reader table: with `error` nullptr the read succeeds, else it fails with exactly that text. True when
// it succeeded, so that the case can go on to check the value.
template <class T>
bool expect_read(const Result<T>& r, const char* error, std::string_view label) {
  if (error == nullptr) {
    EXPECT_TRUE(r.has_value()) << label << ": " << r.error().message;
    return r.has_value();
  }
  EXPECT_FALSE(r.has_value()) << label;
  if (!r.has_value()) {
    EXPECT_EQ(r.error().message, error) << label;
  }
  return false;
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
  const fs::path& root() const { return root_.path(); }
  fs::path imported() const { return root_ / "imported"; }

 private:
  test::TempDir root_{"gc-model"};
};

}  // namespace gc::model_test
