#pragma once
// Per-user data protection: bytes protected here can be turned back only by the same user on this machine.
// Guards the OBS password (obs-password.bin), the Discord webhook (announce-webhook.bin) and the YouTube and Spotify
// tokens. Protected bytes are "GCP1" + 12-byte nonce + AES-256-GCM ciphertext + 16-byte tag; the magic is
// authenticated too, so any change to the bytes is detected.
//
// The Linux layer keeps one 32-byte key per user in the Secret Service (libsecret) when one is reachable, else in a
// 0600 key file under the data root (imported/protect-key.bin). Tests use FixedKeyProtection.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/random.hpp"
#include "base/result.hpp"

namespace gc::platform {

using DataKey = std::array<uint8_t, 32>;

class DataProtection {
 public:
  virtual ~DataProtection() = default;
  // Protects `plain` for the current user. Fails only when no key can be found or stored.
  [[nodiscard]] virtual Result<std::string> protect(std::string_view plain) = 0;
  // Reverses protect. Fails on bytes that were changed, cut short, or protected by another user or machine.
  [[nodiscard]] virtual Result<std::string> unprotect(std::string_view protected_bytes) = 0;
};

// The sealed form with one key; the building block of every DataProtection here.
[[nodiscard]] Result<std::string> seal_with_key(const DataKey& key, std::string_view plain,
                                                RandomSource& random = system_random());
[[nodiscard]] Result<std::string> open_with_key(const DataKey& key, std::string_view protected_bytes);

// Test fake: protects with one fixed key held in memory.
class FixedKeyProtection final : public DataProtection {
 public:
  explicit FixedKeyProtection(const DataKey& key) : key_(key) {}
  [[nodiscard]] Result<std::string> protect(std::string_view plain) override { return seal_with_key(key_, plain); }
  [[nodiscard]] Result<std::string> unprotect(std::string_view protected_bytes) override {
    return open_with_key(key_, protected_bytes);
  }

 private:
  DataKey key_;
};

// The key file's place under a data root.
[[nodiscard]] std::filesystem::path protect_key_file(const std::filesystem::path& data_root);

// The Linux layer for the current user with the key file under `data_root`. One instance per data root for the
// whole process (the key is looked up once). Safe to use from any thread.
[[nodiscard]] DataProtection& user_data_protection(const std::filesystem::path& data_root);

// Protects `plain` and writes it whole to `path` (temporary file and rename, mode 0600).
[[nodiscard]] Result<void> write_protected_file(DataProtection& protection, const std::filesystem::path& path,
                                                std::string_view plain);
// Reads `path` and unprotects it.
[[nodiscard]] Result<std::string> read_protected_file(DataProtection& protection, const std::filesystem::path& path);

}  // namespace gc::platform
