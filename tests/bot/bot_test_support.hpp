#pragma once
// Shared pieces of the bot tests: a data root per test and whole-file helpers.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "common/temp_dir.hpp"

namespace gc::bot_test {

namespace fs = std::filesystem;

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
  EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error().message);
  return v ? *v : json::Value();
}

// Files beside `path` whose names start with its name followed by ".corrupt-".
inline std::vector<fs::path> kept_aside(const fs::path& path) {
  std::vector<fs::path> out;
  if (!fs::exists(path.parent_path())) return out;
  for (const auto& e : fs::directory_iterator(path.parent_path()))
    if (e.path().filename().string().starts_with(path.filename().string() + ".corrupt-")) out.push_back(e.path());
  return out;
}

}  // namespace gc::bot_test
