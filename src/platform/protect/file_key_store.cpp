#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "base/files.hpp"
#include "base/random.hpp"
#include "platform/protect/key_store.hpp"

namespace gc::platform {

Result<std::optional<DataKey>> FileKeyStore::load() {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path_, ec))) return std::optional<DataKey>{};
  auto bytes = read_file(path_);
  if (!bytes) return std::unexpected(bytes.error());
  DataKey key{};
  if (bytes->size() != key.size()) return fail("the data protection key file " + path_.string() + " is damaged");
  std::memcpy(key.data(), bytes->data(), key.size());
  return std::optional<DataKey>(key);
}

Result<DataKey> FileKeyStore::keep(const DataKey& key) {
  if (path_.has_parent_path()) GC_TRY_VOID(create_folders(path_.parent_path()));
  // Written whole under a unique name, then linked into place: link never replaces, so the first key to arrive
  // wins and no reader ever sees a partial key.
  std::filesystem::path temp = path_;
  temp += "." + random_hex(6) + ".tmp";
  GC_TRY_VOID(write_file(temp, std::string_view(reinterpret_cast<const char*>(key.data()), key.size()),
                         private_file()));
  const int linked = ::link(temp.c_str(), path_.c_str());
  const int err = errno;
  ::unlink(temp.c_str());
  if (linked != 0 && err != EEXIST) {
    return fail("could not write the data protection key file " + path_.string() + ": " + errno_text(err));
  }
  if (linked == 0) return key;
  auto existing = GC_TRY(load());
  if (!existing) return fail("could not write the data protection key file " + path_.string());
  return *existing;
}

}  // namespace gc::platform
