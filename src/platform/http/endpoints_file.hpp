#pragma once
// Pointing a running program at stand-ins of the outside services without rebuilding it.
//
// GLOWCAST_ENDPOINTS names a JSON object whose keys are `Endpoints` field names ("twitch_helix", "update_feed",
// ...) and whose values replace those addresses; keys left out keep their production values. GLOWCAST_CA_FILE names
// a PEM file of the authorities to trust instead of the system store. Both are read once at start-up; a file that
// cannot be used stops the program, so a test never reaches a real service by accident.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/http/endpoints.hpp"

namespace gc::http {

// The keys a file may hold, one per `Endpoints` field, in declaration order.
[[nodiscard]] std::span<const std::string_view> endpoint_keys();

// `base` with the overrides of the JSON object `text` applied. Errors (nothing applied): not one JSON object, a key
// that names no address, a value that is not text, an address of the wrong scheme for its service or with a path.
[[nodiscard]] Result<Endpoints> apply_endpoint_overrides(Endpoints base, std::string_view text);

// What a start-up reads from the two variables (null or empty: not set).
struct EndpointOverrides {
  Endpoints endpoints;
  std::string ca_file;  // empty: the system's trust store
};
[[nodiscard]] Result<EndpointOverrides> read_endpoint_overrides(const char* endpoints_file, const char* ca_file);

// Start-up: reads GLOWCAST_ENDPOINTS and GLOWCAST_CA_FILE and installs what they say (set_endpoints,
// set_trusted_ca_file). The error names the variable, the file and the reason.
[[nodiscard]] Result<void> install_endpoint_overrides_from_environment();

}  // namespace gc::http
