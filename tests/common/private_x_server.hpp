#pragma once
// An X server (Xvfb) for one test alone, so no other test's grabs, windows or input meet its own, and xdotool
// runs against it to play the keyboard and mouse.

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process/child_process.hpp"

namespace gc::test {

inline bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string dir = rest.substr(0, colon);
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (colon == std::string::npos) break;
    rest.erase(0, colon + 1);
  }
  return false;
}

class PrivateXServer {
 public:
  static std::optional<PrivateXServer> start() {
    process::SpawnOptions options;
    options.argv = {"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "320x240x24"};
    options.stderr_mode = process::Stdio::Null;
    auto child = process::Child::spawn(options);
    if (!child) return std::nullopt;
    auto line = child->read_stdout_line();
    if (!line || line->empty()) return std::nullopt;
    return PrivateXServer(std::move(*child), ":" + *line);
  }
  const std::string& display() const { return display_; }

  // Runs xdotool on this display and waits for it.
  void xdotool(std::vector<std::string> args) const {
    process::SpawnOptions options;
    options.argv = {"xdotool"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.env_set = {{"DISPLAY", display_}};
    auto child = process::Child::spawn(options);
    ASSERT_TRUE(child) << child.error().message;
    EXPECT_EQ(child->wait().code, 0);
  }

 private:
  PrivateXServer(process::Child child, std::string display)
      : child_(std::make_unique<process::Child>(std::move(child))), display_(std::move(display)) {}
  std::unique_ptr<process::Child> child_;
  std::string display_;
};

}  // namespace gc::test
