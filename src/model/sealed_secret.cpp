#include "model/sealed_secret.hpp"

#include "base/unicode.hpp"
#include "model/settings_file.hpp"

namespace gc::model {

std::optional<std::string> read_sealed_secret(const std::filesystem::path& path, platform::DataProtection& protection) {
  auto sealed = read_whole_file(path);
  if (!sealed) return std::nullopt;
  auto plain = protection.unprotect(*sealed);
  if (!plain || !unicode::is_valid_utf8(*plain)) return std::nullopt;
  return std::move(*plain);
}

Result<void> keep_sealed_secret(const std::filesystem::path& path, std::string_view secret,
                                platform::DataProtection& protection) {
  if (secret.empty()) return remove_file_if_present(path);
  auto sealed = protection.protect(secret);
  if (!sealed) return std::unexpected(sealed.error());
  return replace_file(path, *sealed, /*private_file=*/true);
}

}  // namespace gc::model
