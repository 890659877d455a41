#include <cstring>

#include "base/files.hpp"
#include "platform/protect/key_store.hpp"

namespace gc::platform {

Result<std::optional<DataKey>> FileKeyStore::load() {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path_, ec))) return std::optional<DataKey>{};
  auto bytes = read_file(path_);
  if (!bytes) return fail("could not read the data protection key file: " + bytes.error().message);
  DataKey key{};
  if (bytes->size() != key.size()) return fail("the data protection key file " + path_.filename().string() + " is damaged");
  std::memcpy(key.data(), bytes->data(), key.size());
  return std::optional<DataKey>(key);
}

Result<DataKey> FileKeyStore::keep(const DataKey& key) {
  if (path_.has_parent_path()) GC_TRY_VOID(create_folders(path_.parent_path()));
  // Written whole, then linked into place: a link never replaces, so the first key to arrive wins and no reader
  // ever sees a partial key.
  auto created = create_new_file(path_, std::string_view(reinterpret_cast<const char*>(key.data()), key.size()),
                                 private_file());
  if (!created) return fail("could not write the data protection key file: " + created.error().message);
  if (*created) return key;
  auto existing = GC_TRY(load());
  if (!existing) return fail("could not write the data protection key file");
  return *existing;
}

}  // namespace gc::platform
