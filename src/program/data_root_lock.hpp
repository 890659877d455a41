#pragma once
// One glowcast per data root: two programs writing the same settings files would undo each other's saves. The lock
// is an advisory lock on `<data root>/glowcast.lock`, held by an open descriptor for the life of the process. The
// descriptor is closed on exec, so a restart into an updated program takes the lock again.

#include <filesystem>
#include <string_view>
#include <utility>

#include "base/result.hpp"
#include "platform/process/this_process.hpp"

namespace gc::app {

inline constexpr std::string_view kAlreadyRunningText = "glowcast is already running with this data folder";

class DataRootLock {
 public:
  DataRootLock() = default;
  explicit DataRootLock(process::InstanceLock lock) : lock_(std::move(lock)) {}

 private:
  process::InstanceLock lock_;
};

// Creates the data root when missing and takes its lock. Errors: kAlreadyRunningText when another process holds it;
// "could not lock the data folder: <reason>" when the lock file cannot be opened or locked.
[[nodiscard]] Result<DataRootLock> lock_data_root(const std::filesystem::path& data_root);

}  // namespace gc::app
