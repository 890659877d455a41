/*
 * Finds, detects and starts OBS Studio on a Linux machine. Lookups go through ProgramPlaces, whose
 * root, process folder and environment can be pointed at a test tree. launch_obs takes its path
 * from the search, checks the execute bits and lets a short-lived setsid process start the
 * program. A candidate or process that cannot be read counts as absent and raises no error.
 */
#include "obs/obs_program.hpp"

#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "base/ascii_case.hpp"
#include "platform/process/child_process.hpp"

namespace gc::obs {

namespace fs = std::filesystem;

namespace {

bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// relative_path drops the leading slash, because joining an absolute path would discard `root`.
// With root /tmp/t, /usr/bin/obs becomes /tmp/t/usr/bin/obs.
fs::path under_root(const fs::path& root, std::string_view absolute) {
  return root / fs::path(absolute).relative_path();
}

}  // namespace

std::optional<fs::path> find_obs_executable(const ProgramPlaces& places) {
  std::vector<fs::path> candidates = {
      under_root(places.root, "/usr/bin/obs"),
      under_root(places.root, "/usr/local/bin/obs"),
      under_root(places.root, "/var/lib/flatpak/exports/bin/com.obsproject.Studio"),
  };
  auto home = places.env("HOME");
  // An empty XDG_DATA_HOME counts as unset; when it has a value, the folder under HOME is not
  // tried.
  if (auto data = places.env("XDG_DATA_HOME"); data && !data->empty()) {
    candidates.push_back(fs::path(*data) / "flatpak/exports/bin/com.obsproject.Studio");
  } else if (home && !home->empty()) {
    candidates.push_back(fs::path(*home) / ".local/share/flatpak/exports/bin/com.obsproject.Studio");
  }
  candidates.push_back(under_root(places.root, "/snap/bin/obs-studio"));
  for (const auto& c : candidates)
    if (is_regular(c)) return c;

  // PATH, as a shell would look the name up.
  if (auto path = places.env("PATH")) {
    std::string_view rest = *path;
    while (true) {
      auto colon = rest.find(':');
      std::string_view dir = rest.substr(0, colon);
      // Empty and relative entries are skipped, so they never lead to the current directory: for
      // ":bin:/opt/bin" only /opt/bin/obs is tested.
      if (!dir.empty() && fs::path(dir).is_absolute()) {
        fs::path p = fs::path(dir) / "obs";
        if (is_regular(p)) return p;
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return std::nullopt;
}

bool is_obs_process_running(std::string_view image_name, const ProgramPlaces& places) {
  std::error_code ec;
  fs::directory_iterator it(places.proc, ec);
  if (ec) return false;
  std::string wanted = ascii_lower(image_name);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    const std::string pid = it->path().filename().string();
    // Process folders have all-digit names; entries such as /proc/self and /proc/meminfo are
    // passed over.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm(it->path() / "comm");
    std::string name;
    // A process that ended after its folder was listed has no readable name and is skipped.
    if (!comm || !std::getline(comm, name)) continue;
    if (ascii_lower(name) == wanted) return true;
  }
  return false;
}

Result<fs::path> launch_obs(const ProgramPlaces& places) {
  auto exe = find_obs_executable(places);
  if (!exe) {
    return fail("OBS Studio was not found in the normal install locations. Open OBS manually, then connect it below.");
  }
  fs::path dir = exe->parent_path();
  if (dir.empty()) return fail("could not determine OBS working directory for " + exe->string());
  // The starter below cannot report a failed exec, so a file that cannot be run is refused here.
  std::error_code ec;
  auto perms = fs::status(*exe, ec).permissions();
  // `ec` has to be tested as well: a failed status reports perms::unknown, whose mask includes the
  // execute bits. One execute bit of the three is enough to pass.
  if (ec || (perms & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) == fs::perms::none)
    return fail("could not open OBS at " + exe->string() + ": the file is not executable");

  // setsid -f puts OBS in a session of its own and returns at once: OBS is not our child, so it neither shows up
  // among the children ended at exit nor dies with this program.
  process::SpawnOptions options;
  options.argv = {"setsid", "-f", exe->string()};
  options.cwd = dir;
  options.stdout_mode = process::Stdio::Null;
  options.stderr_mode = process::Stdio::Null;
  auto starter = process::Child::spawn(options);
  if (!starter) return fail("could not open OBS at " + exe->string() + ": " + starter.error().message);
  auto status = starter->wait();
  // An end by signal is reported as 128 plus its number, the shell's convention: signal 9 gives
  // 137.
  if (!status.exited() || status.code != 0) {
    return fail("could not open OBS at " + exe->string() + ": the session starter ended with status " +
                std::to_string(status.exited() ? status.code : 128 + status.signal));
  }
  return *exe;
}

}  // namespace gc::obs
