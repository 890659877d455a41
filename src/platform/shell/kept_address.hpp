#pragma once
// The browser shell's address kept per data root: the port and the URL token of the last run, so that a restart
// serves the same address and the page keeps its origin (and with it its stored state).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace gc::platform::shell {

struct KeptAddress {
  std::uint16_t port = 0;
  std::string token;  // 64 lower-case hex digits
};

// The kept address; nothing when the file is absent or does not hold a port and a token of the right form.
[[nodiscard]] std::optional<KeptAddress> read_kept_address(const std::filesystem::path& file);

// Writes it whole, readable by the user only (the token is a secret).
[[nodiscard]] Result<void> keep_address(const std::filesystem::path& file, const KeptAddress& address);

}  // namespace gc::platform::shell
