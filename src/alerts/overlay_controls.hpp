#pragma once
// Overlays driven live from the dashboard: the poll, the subathon timer, the highlighted message and the settings
// panel. Each command turns its arguments into one frame.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace gc::alerts {

struct PollControl {
  std::string action;
  std::optional<std::string> question;
  std::optional<std::vector<std::string>> options;
  std::optional<std::string> accent;
  std::optional<std::string> id;
};

struct HighlightMessage {
  std::string text;
  std::optional<std::string> user;
  std::optional<std::string> platform;
  std::optional<std::string> accent;
  std::optional<std::int64_t> seconds;
  std::optional<bool> clear;
};

[[nodiscard]] json::Value poll_frame(const PollControl& poll);
[[nodiscard]] json::Value timer_frame(const std::string& action, std::int64_t seconds);
[[nodiscard]] json::Value highlight_frame(const HighlightMessage& highlight);
[[nodiscard]] json::Value settings_pop_frame();

}  // namespace gc::alerts
