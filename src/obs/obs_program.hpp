#pragma once
// OBS Studio as a program on this machine: where it is installed, whether it runs, starting it.
//
// Linux places, in order: /usr/bin/obs, /usr/local/bin/obs, the system and the user Flatpak
// (exports/bin/com.obsproject.Studio), /snap/bin/obs-studio, then "obs" on PATH. A running OBS is a process whose
// name is "obs" (the Flatpak's too). A started OBS belongs to its own session: it is not a child of this program,
// is not waited for and keeps running when this program ends.

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "base/result.hpp"
#include "obs/obs_settings_files.hpp"

namespace gc::obs {

// The seams: environment (HOME, XDG_DATA_HOME, PATH), the root under which the fixed system places are looked up,
// the /proc folder.
struct ProgramPlaces {
  EnvLookup env = process_environment();
  std::filesystem::path root = "/";
  std::filesystem::path proc = "/proc";
};

// The first existing regular file among the places above.
[[nodiscard]] std::optional<std::filesystem::path> find_obs_executable(const ProgramPlaces& places = {});

// A process named `image_name` (ASCII case ignored) runs. On Linux OBS's process is "obs".
[[nodiscard]] bool is_obs_process_running(std::string_view image_name, const ProgramPlaces& places = {});
inline constexpr std::string_view kObsProcessName = "obs";

// Starts the OBS program found by find_obs_executable in its own folder, detached; its path.
// Errors: "OBS Studio was not found in the normal install locations. Open OBS manually, then connect it below.",
// "could not determine OBS working directory for <path>", "could not open OBS at <path>: <reason>".
[[nodiscard]] Result<std::filesystem::path> launch_obs(const ProgramPlaces& places = {});

// What the start-up command needs of the machine, so tests can put a real OBS of their own behind it.
class ObsProgram {
 public:
  virtual ~ObsProgram() = default;
  [[nodiscard]] virtual std::optional<std::filesystem::path> find_executable() = 0;
  [[nodiscard]] virtual bool running() = 0;
  [[nodiscard]] virtual Result<std::filesystem::path> launch() = 0;
};

// The real machine.
class SystemObsProgram final : public ObsProgram {
 public:
  explicit SystemObsProgram(ProgramPlaces places = {}) : places_(std::move(places)) {}
  std::optional<std::filesystem::path> find_executable() override { return find_obs_executable(places_); }
  bool running() override { return is_obs_process_running(kObsProcessName, places_); }
  Result<std::filesystem::path> launch() override { return launch_obs(places_); }

 private:
  ProgramPlaces places_;
};

}  // namespace gc::obs
