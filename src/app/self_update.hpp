#pragma once
// Self-update: ask the update feed whether a newer version exists, and install it.
//
// The feed answers a JSON manifest: `version`, optional `notes` and `pub_date`, and per platform ("linux-x86_64")
// the package `url` and its detached minisign `signature` (Base64 of the .minisig text), or `url` and `signature`
// at the top level for a feed of one platform. The package is verified against the public key of the application
// context before anything is written; on Linux it is the program file itself, streamed to a file beside the running one and
// renamed over it, after which the program starts again from it. A program with the desktop window module beside
// it (platform/shell/native_module.hpp) takes the module of the new version too: the platform entry's `module`,
// an object with its own `url` and `signature`, is verified and renamed over the old module before the program, and put back when the program cannot be.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/record.hpp"
#include "base/result.hpp"
#include "platform/shell/semver.hpp"

namespace gc::platform::shell {
struct AppContext;
}

namespace gc::app {

struct UpdateInfo {
  bool available = false;
  std::string current;
  std::optional<std::string> version;
  std::optional<std::string> notes;
};
GC_RECORD(UpdateInfo, "UpdateInfo", GC_FIELD(available), GC_FIELD(current), GC_FIELD(version), GC_FIELD(notes))

inline constexpr std::string_view kNoUpdateText = "no update available";
inline constexpr std::string_view kUpdateRunningText = "an update is already being installed";

// What an updater is built from: the feed address, the public key and the running version.
struct UpdaterConfig {
  std::string feed_url;
  std::string pubkey_base64;
  platform::shell::SemVer current;
  std::string platform = "linux-x86_64";
};

// The context's updater settings ("endpoints", "pubkey") and package version; an `update_feed` override of the
// endpoint settings replaces the feed's origin. Error: the settings hold no usable feed address.
[[nodiscard]] Result<UpdaterConfig> updater_config(const platform::shell::AppContext& context);

struct OfferedUpdate {
  std::string version;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;
  std::string module_url;  // empty: the feed offers no desktop window module
  std::string module_signature;
};

// Fetches the manifest: nothing when it offers no version newer than the running one.
[[nodiscard]] Result<std::optional<OfferedUpdate>> fetch_update(const UpdaterConfig& config);

[[nodiscard]] Result<UpdateInfo> check_update(const UpdaterConfig& config);

inline constexpr std::uint64_t kMaxPackageBytes = 512ull * 1024 * 1024;

struct InstallSteps {
  std::filesystem::path program_file;     // replaced by the package
  std::function<void()> before_install;   // stop the voice engine and raise the stop flags, as at exit
  std::function<void()> restart;          // end the loop and start the program file again
  std::filesystem::path module_file;      // the desktop window module beside the program; replaced when it exists
  std::uint64_t max_package_bytes = kMaxPackageBytes;  // per file; a download is cut off when it passes this
};

// Checks, then streams each file to "<file>.update" beside the one it replaces (cut off at the cap) and verifies it,
// all while the program runs on; only then `before_install`, the renames (the module first, the program last; a
// failed program rename puts the old module back) and `restart`. Refuses a second call while one runs. A failure
// before the renames leaves the program, its children and its files as they were, with no staged file left.
[[nodiscard]] Result<void> install_update(const UpdaterConfig& config, const InstallSteps& steps);

}  // namespace gc::app
