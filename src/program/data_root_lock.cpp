/*
 * Creates the data folder, locks a file in it and words the failures, keeping the already_running
 * kind because main exits with status 1 on that kind alone.
 */
#include "program/data_root_lock.hpp"

#include <system_error>

namespace gc::app {

Result<DataRootLock> lock_data_root(const std::filesystem::path& data_root) {
  std::error_code ec;
  // The error_code form does not throw on a filesystem error, so the lock attempt below still runs
  // and gives the result.
  std::filesystem::create_directories(data_root, ec);
  const auto file = data_root / "glowcast.lock";
  auto lock = process::InstanceLock::take(file);
  if (!lock && lock.error().kind == ErrorKind::already_running)
    return fail(ErrorKind::already_running, std::string(kAlreadyRunningText));
  if (!lock) return fail("could not lock the data folder: " + lock.error().message);
  return DataRootLock(std::move(*lock));
}

}  // namespace gc::app
