#pragma once
// Runs a program to its end with its output captured: the provisioning steps of the chat runtime.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "platform/process/child_process.hpp"

namespace gc::chat {

struct FinishedRun {
  process::ExitStatus status;
  std::string out;
  std::string err;
};

// Error: the system's text when the program cannot be started.
[[nodiscard]] Result<FinishedRun> run_to_end(std::vector<std::string> argv,
                                             std::vector<std::pair<std::string, std::string>> env = {});

// The bytes as UTF-8, every ill-formed sequence replaced by U+FFFD.
[[nodiscard]] std::string to_valid_utf8(std::string_view bytes);
// The same, white space trimmed.
[[nodiscard]] std::string clean_output(std::string_view bytes);

}  // namespace gc::chat
