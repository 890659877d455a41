#pragma once
// Names of shell events: letters and digits of any script, and "-", "/", ":" and "_".

#include <string_view>

namespace gc::platform::shell {

[[nodiscard]] bool valid_event_name(std::string_view name);

inline constexpr std::string_view kInvalidEventNameText =
    "event name may contain only letters, digits, \"-\", \"/\", \":\" and \"_\"";

}  // namespace gc::platform::shell
