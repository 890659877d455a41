#include <algorithm>
#include <map>

#include "base/files.hpp"
#include "base/random.hpp"
#include "platform/protect/key_store.hpp"

namespace gc::platform {

namespace fs = std::filesystem;

Result<void> UserKeyProtection::load_keys_locked() {
  if (loaded_) return {};
  std::optional<Error> first_error;
  std::vector<DataKey> keys;
  for (auto& store : stores_) {
    auto found = store->load();
    if (!found) {
      if (!first_error) first_error = found.error();
      continue;
    }
    if (*found && std::find(keys.begin(), keys.end(), **found) == keys.end()) keys.push_back(**found);
  }
  if (keys.empty() && first_error) return std::unexpected(*first_error);
  keys_ = std::move(keys);
  // Nothing found is not final: the next protect makes the key.
  loaded_ = !keys_.empty();
  return {};
}

Result<std::string> UserKeyProtection::protect(std::string_view plain) {
  std::lock_guard guard(mutex_);
  GC_TRY_VOID(load_keys_locked());
  if (keys_.empty()) {
    DataKey fresh{};
    system_random().fill(fresh);
    std::optional<Error> last_error;
    for (auto& store : stores_) {
      auto kept = store->keep(fresh);
      if (kept) {
        keys_ = {*kept};
        loaded_ = true;
        break;
      }
      last_error = kept.error();
    }
    if (keys_.empty()) {
      return fail("could not keep the data protection key" + (last_error ? ": " + last_error->message : ""));
    }
  }
  return seal_with_key(keys_.front(), plain);
}

Result<std::string> UserKeyProtection::unprotect(std::string_view protected_bytes) {
  std::lock_guard guard(mutex_);
  GC_TRY_VOID(load_keys_locked());
  Result<std::string> opened = fail("the protected data could not be unlocked for this user");
  for (const DataKey& key : keys_) {
    opened = open_with_key(key, protected_bytes);
    if (opened) break;
  }
  return opened;
}

std::unique_ptr<DataProtection> make_user_data_protection(const fs::path& key_file,
                                                          std::chrono::milliseconds secret_service_timeout) {
  std::vector<std::unique_ptr<KeyStore>> stores;
  stores.push_back(std::make_unique<SecretServiceKeyStore>(secret_service_timeout));
  stores.push_back(std::make_unique<FileKeyStore>(key_file));
  return std::make_unique<UserKeyProtection>(std::move(stores));
}

fs::path protect_key_file(const fs::path& data_root) { return data_root / "imported" / "protect-key.bin"; }

DataProtection& user_data_protection(const fs::path& data_root) {
  static std::mutex mutex;
  static std::map<fs::path, std::unique_ptr<DataProtection>> by_root;
  std::lock_guard guard(mutex);
  auto& slot = by_root[data_root.lexically_normal()];
  if (!slot) slot = make_user_data_protection(protect_key_file(data_root));
  return *slot;
}

Result<void> write_protected_file(DataProtection& protection, const fs::path& path, std::string_view plain) {
  const std::string sealed = GC_TRY(protection.protect(plain));
  return write_file_atomic(path, sealed, private_file());
}

Result<std::string> read_protected_file(DataProtection& protection, const fs::path& path) {
  const std::string sealed = GC_TRY(read_file(path));
  return protection.unprotect(sealed);
}

}  // namespace gc::platform
