#pragma once
// A secret field kept out of its settings file: sealed with the user's data protection in a 0600 file beside it
// (the OBS password, the Discord webhook address). The settings file itself holds the field empty.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/protect/data_protection.hpp"

namespace gc::model {

// The secret; nothing when the file is missing, does not open with this user's key, or does not hold UTF-8 text.
[[nodiscard]] std::optional<std::string> read_sealed_secret(const std::filesystem::path& path,
                                                            platform::DataProtection& protection);

// Seals `secret` into `path` (0600, whole-file replacement); an empty secret removes the file. The parent folder
// must exist. The error is the protection's or the operating system's text.
[[nodiscard]] Result<void> keep_sealed_secret(const std::filesystem::path& path, std::string_view secret,
                                              platform::DataProtection& protection);

}  // namespace gc::model
