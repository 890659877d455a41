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
  std::optional<std::string> question = std::nullopt;
  std::optional<std::vector<std::string>> options = std::nullopt;
  std::optional<std::string> accent = std::nullopt;
  std::optional<std::string> id = std::nullopt;
};

struct HighlightMessage {
  std::string text;
  std::optional<std::string> user = std::nullopt;
  std::optional<std::string> platform = std::nullopt;
  std::optional<std::string> accent = std::nullopt;
  std::optional<std::int64_t> seconds = std::nullopt;
  std::optional<bool> clear = std::nullopt;
};

[[nodiscard]] json::Value poll_frame(const PollControl& poll);
[[nodiscard]] json::Value timer_frame(const std::string& action, std::int64_t seconds);
[[nodiscard]] json::Value highlight_frame(const HighlightMessage& highlight);
[[nodiscard]] json::Value settings_pop_frame();

}  // namespace gc::alerts
