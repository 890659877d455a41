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
#include <string_view>
#include <utility>
#include <vector>

#include "app/flags.hpp"
#include "base/clock.hpp"
#include "base/result.hpp"
#include "model/profiles.hpp"
#include "server/frame_sink.hpp"

namespace gc::app {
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

// Called at every point where a switch can be cut short: after each journal write, each rename and each copied
// file (tests end the process there).
using SwitchProbe = std::function<void(std::string_view point)>;

// Makes a profile the live setup, as a journaled sequence that survives a kill at any point. The journal,
// profiles/.switch, names the profile left, the profile made live and the step about to run; it is replaced whole
// before every step. First the live setup
// (the new stored copy of the active profile) and the chosen profile's stored copy are copied into
// profiles/.switching, while nothing live is touched; then every change is a rename, each named in the journal
// before it runs; then profiles.json names the new profile. A failure while copying leaves everything as it was.
// Errors: "unknown profile", "profile id is not a plain name: {id}", copy errors, "switch profiles: {os}",
// "write profiles.json: {os}". `copy` copies the folders (empty: copy_profile_tree).
using TreeCopy = std::function<Result<void>(const std::filesystem::path& from, const std::filesystem::path& to)>;
[[nodiscard]] Result<void> activate_profile(const std::filesystem::path& data_root, const std::string& id,
                                            const Clock& clock = system_clock(), const TreeCopy& copy = {},
                                            const SwitchProbe& probe = {});

// Start-up, before anything reads the live setup: a switch that a kill cut short is finished (once its renames
// had begun) or undone (while it was still copying), so one whole profile is live and every stored profile is
// whole. A profiles/.switching left without a journal (by an older version) is kept aside as
// profiles/.switching-kept-<unix ms>, never deleted. Nothing to do is success.
[[nodiscard]] Result<void> complete_profile_switch(const std::filesystem::path& data_root,
                                                   const Clock& clock = system_clock(),
                                                   const SwitchProbe& probe = {});

// True for an id that can name a folder in `profiles`: a plain file name (no separator, no "..", no leading dot,
// no control character).
[[nodiscard]] bool is_plain_profile_id(std::string_view id);

// How long a switch waits for the stopped workers to let go of their files.
struct StopWait {
  std::chrono::milliseconds limit{10000};
  std::chrono::milliseconds step{50};
};

// What a profile switch ends before it moves the files: the workers (each stop flag raised, then the switch waits
// for its running flag), the feed registries (every feed stopped and waited for), the voice engine and the shared
// OBS connection. The top folder fills it from the application state.
struct LiveWork {
  std::vector<std::pair<app::Flag, app::RunningFlag>> workers;
  std::vector<app::FeedRegistry*> feeds;
  app::TtsState* tts = nullptr;
  std::function<void()> drop_obs;
};

// Body of `switch_profile`: raises the stop flags of `live` (the Twitch listener, the chat bot, Spotify and every
// chat and donation feed), stops the voice engine, drops the OBS connection, waits until the workers that were
// running have ended, then activates and has open overlays reload their alert designs (the frame goes to `frames`).
// Error besides activate's: "the live connections did not stop in time — try again".
[[nodiscard]] Result<void> switch_profile(const LiveWork& live, const std::filesystem::path& data_root,
                                          const std::string& id, const StopWait& wait = {},
                                          const Clock& clock = system_clock(),
                                          server::FrameSink& frames = server::process_frame_sink());

}  // namespace gc::alerts
