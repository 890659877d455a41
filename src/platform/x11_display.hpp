#pragma once
// The X display a back end opens: its own setting, else DISPLAY. `what` names the feature in the refusal
// ("raw input needs", "global shortcuts need"), which says whether a Wayland session is the reason.
#include <cstdlib>
#include <string>

#include "base/result.hpp"

namespace gc::platform {

inline Result<std::string> x11_display_name(std::string configured, const std::string& what) {
  if (configured.empty()) {
    const char* env = std::getenv("DISPLAY");
    configured = env ? env : "";
  }
  if (!configured.empty()) return configured;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) return fail(what + " X11, and this Wayland session has no X display");
  return fail(what + " an X11 display, and DISPLAY is not set");
}

}  // namespace gc::platform
