#pragma once
// Places that can keep the data-protection key. UserKeyProtection asks them in order.

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/protect/data_protection.hpp"

namespace gc::platform {

class KeyStore {
 public:
  virtual ~KeyStore() = default;
  // nullopt: this store holds no key (or is not reachable). An error: it holds something that is not a key, which
  // must not be replaced (data protected with it would be lost).
  [[nodiscard]] virtual Result<std::optional<DataKey>> load() = 0;
  // Keeps a new key and returns the key the store now holds: `key`, or the one another process kept first.
  // Fails when the store is unreachable or refuses.
  [[nodiscard]] virtual Result<DataKey> keep(const DataKey& key) = 0;
};

// A 32-byte key file, created with mode 0600 and never overwritten: when two processes create it at once, both
// end up with the one that was linked into place first.
class FileKeyStore final : public KeyStore {
 public:
  explicit FileKeyStore(std::filesystem::path path) : path_(std::move(path)) {}
  [[nodiscard]] Result<std::optional<DataKey>> load() override;
  [[nodiscard]] Result<DataKey> keep(const DataKey& key) override;

 private:
  std::filesystem::path path_;
};

// The desktop's Secret Service (libsecret), key kept in the default collection. Every call is bounded by
// `timeout`: D-Bus activation, a hung bus or an unlock prompt nobody answers end in "not reachable", never a hang.
// After one failed contact the service is not tried again by this store.
class SecretServiceKeyStore final : public KeyStore {
 public:
  explicit SecretServiceKeyStore(std::chrono::milliseconds timeout = std::chrono::seconds(5)) : timeout_(timeout) {}
  [[nodiscard]] Result<std::optional<DataKey>> load() override;
  [[nodiscard]] Result<DataKey> keep(const DataKey& key) override;

 private:
  // False once the service has failed to answer, or when no session bus is configured.
  bool reachable();

  std::chrono::milliseconds timeout_;
  bool unreachable_ = false;
};

// Protection with the first key any store holds (opening tries every store's key, so data protected while the
// Secret Service was away still opens when it is back). With no key anywhere, protect makes one and keeps it in the
// first store that accepts it. Keys are looked up once and then cached.
class UserKeyProtection final : public DataProtection {
 public:
  explicit UserKeyProtection(std::vector<std::unique_ptr<KeyStore>> stores) : stores_(std::move(stores)) {}
  [[nodiscard]] Result<std::string> protect(std::string_view plain) override;
  [[nodiscard]] Result<std::string> unprotect(std::string_view protected_bytes) override;

 private:
  [[nodiscard]] Result<void> load_keys_locked();

  std::mutex mutex_;
  std::vector<std::unique_ptr<KeyStore>> stores_;
  bool loaded_ = false;
  std::vector<DataKey> keys_;
};

// Secret Service first, then the key file.
[[nodiscard]] std::unique_ptr<DataProtection> make_user_data_protection(
    const std::filesystem::path& key_file, std::chrono::milliseconds secret_service_timeout = std::chrono::seconds(5));

}  // namespace gc::platform
