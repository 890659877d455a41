#pragma once
// Profiles: several complete setups on one computer, one of them live. A setup is the settings folder `imported`,
// the Twitch sign-in record gc-auth.json and the folder `voices`; each profile keeps its copy in
// data root / profiles / <id>. Switching stores the live setup into the active profile and puts the chosen one in
// its place; the list is profiles.json in the data root (model/profiles.hpp).

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "model/profiles.hpp"

namespace gc::app {
struct AppState;
class TtsState;
}  // namespace gc::app

namespace gc::alerts {

// Copies a folder's files and folders into `to` (links are not followed or copied). Errors: "mkdir {to}: {os}",
// "read {from}: {os}", "copy {file}: {os}"; the first failure ends the copy.
[[nodiscard]] Result<void> copy_profile_tree(const std::filesystem::path& from, const std::filesystem::path& to);

// Stores the live items into the profile's folder. Errors: those of copy_profile_tree, "snapshot {item}: {os}".
[[nodiscard]] Result<void> snapshot_profile(const std::filesystem::path& data_root, const std::string& id);

// Body of `create_profile`: answers the new id. The first profile ever also makes "Default" from the live setup.
// Errors: "name the profile first", snapshot errors, "write profiles.json: {os}".
[[nodiscard]] Result<std::string> create_profile(const std::filesystem::path& data_root, const std::string& name,
                                                 const std::optional<std::string>& color,
                                                 const Clock& clock = system_clock());

// Makes a profile the live setup. The live items are moved aside first and put back when anything fails, so a
// failed switch leaves the previous setup live and `active` naming it. Errors: "unknown profile", snapshot and
// copy errors, "restore {item}: {os}", "write profiles.json: {os}".
using TreeCopy = std::function<Result<void>(const std::filesystem::path& from, const std::filesystem::path& to)>;
[[nodiscard]] Result<void> activate_profile(const std::filesystem::path& data_root, const std::string& id,
                                            const Clock& clock = system_clock(),
                                            const TreeCopy& copy = copy_profile_tree);

// How long a switch waits for the stopped workers to let go of their files.
struct StopWait {
  std::chrono::milliseconds limit{10000};
  std::chrono::milliseconds step{50};
};

// Body of `switch_profile`: raises the stop flags of the Twitch listener, the chat bot, Spotify and every chat and
// donation feed, stops the voice engine, drops the OBS connection, waits until the workers that were running have
// ended, then activates. Error besides activate's: "the live connections did not stop in time — try again".
[[nodiscard]] Result<void> switch_profile(app::AppState& state, app::TtsState* tts, const std::string& id,
                                          const StopWait& wait = {}, const Clock& clock = system_clock());

// Drops the shared OBS connection (installed by the OBS side).
void set_obs_disconnect(std::function<void(app::AppState&)> disconnect);

}  // namespace gc::alerts
