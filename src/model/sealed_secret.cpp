#include "model/sealed_secret.hpp"

#include <system_error>

#include "base/unicode.hpp"
#include "platform/protect/digest.hpp"

namespace gc::model {

namespace fs = std::filesystem;

namespace {

// The first 8 bytes of the record's SHA-256 as hex: plenty to tell the few versions of one file apart.
std::string record_digest(std::string_view bytes) { return platform::sha256_hex(bytes).substr(0, 16); }

// "obs-password" and ".bin" of obs-password.bin.
std::pair<std::string, std::string> stem_and_extension(const fs::path& secret) {
  return {secret.stem().string(), secret.extension().string()};
}

bool is_tied_secret_name(const SealedPair& pair, std::string_view name) {
  const auto [stem, extension] = stem_and_extension(pair.secret);
  constexpr std::size_t kDigits = 16;
  if (name.size() != stem.size() + 1 + kDigits + extension.size()) return false;
  if (!name.starts_with(stem + ".") || !name.ends_with(extension)) return false;
  const std::string_view digits = name.substr(stem.size() + 1, kDigits);
  return digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::optional<std::string> unseal(const std::string& sealed, platform::DataProtection& protection) {
  auto plain = protection.unprotect(sealed);
  if (!plain || !unicode::is_valid_utf8(*plain)) return std::nullopt;
  return std::move(*plain);
}

// Removes the tied secrets that belong to no record any more (earlier saves that were cut short).
void remove_tied_secrets(const SealedPair& pair) {
  std::error_code ec;
  for (fs::directory_iterator it(pair.secret.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (is_tied_secret_name(pair, it->path().filename().string())) (void)remove_file_if_present(it->path());
  }
}

// Puts the tied secret in the secret's own place (an empty one removes it). False when that failed.
bool settle_tied_secret(const SealedPair& pair, const fs::path& tied) {
  auto sealed = read_file(tied);
  if (!sealed) return false;
  if (sealed->empty()) return remove_file_if_present(pair.secret) && remove_file_if_present(tied);
  std::error_code ec;
  fs::rename(tied, pair.secret, ec);
  return !ec;
}

}  // namespace

fs::path secret_path_for_record(const SealedPair& pair, std::string_view record_bytes) {
  const auto [stem, extension] = stem_and_extension(pair.secret);
  return pair.secret.parent_path() / (stem + "." + record_digest(record_bytes) + extension);
}

SealedPairText read_sealed_pair(const SealedPair& pair, platform::DataProtection& protection) {
  FileLock lock(pair.record);
  SealedPairText out;
  if (auto text = read_file(pair.record)) out.record = std::move(*text);
  if (out.record) {
    if (auto tied = read_file(secret_path_for_record(pair, *out.record))) {
      if (!tied->empty()) out.secret = unseal(*tied, protection);
      return out;
    }
  }
  if (auto sealed = read_file(pair.secret)) out.secret = unseal(*sealed, protection);
  return out;
}

Result<void> save_sealed_pair(const SealedPair& pair, std::string_view record_bytes, std::string_view secret,
                              platform::DataProtection& protection, const Decodes& decodes, const Clock& clock) {
  FileLock lock(pair.record);
  std::string sealed;
  if (!secret.empty()) sealed = GC_TRY(protection.protect(secret));
  // A save cut short after its record was replaced is finished first, so that the tied name is free again.
  if (auto current = read_file(pair.record)) (void)settle_tied_secret(pair, secret_path_for_record(pair, *current));
  const fs::path tied = secret_path_for_record(pair, record_bytes);
  GC_TRY_VOID(write_file_atomic(tied, sealed, private_file()));
  if (auto saved = save_settings_file(pair.record, record_bytes, decodes, clock); !saved) {
    (void)remove_file_if_present(tied);
    return saved;
  }
  // The record is in place and its secret is found under the tied name; what follows only tidies up, and a
  // failure there still leaves a matching pair.
  if (settle_tied_secret(pair, tied)) remove_tied_secrets(pair);
  return {};
}

}  // namespace gc::model
