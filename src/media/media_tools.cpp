/*
 * Finds ffmpeg and ffprobe, runs them, and can install a private pair. A lookup takes one snapshot
 * of the environment and the private folder, then turns a tool name into a path; a result without
 * a slash counts as not found. The install is framed by the same check at both ends: it does
 * nothing if both tools already answer, and fails if they still do not afterwards.
 * init_media_tools_dir has to come before an install, while lookups without it just skip the
 * private folder. One mutex guards that folder's path, another is held for a whole install.
 */
#include "media/media_tools.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "base/ascii_case.hpp"
#include "base/files.hpp"
#include "base/unicode.hpp"
#include "platform/http/http_client.hpp"
#include "platform/process/child_process.hpp"
#include "platform/process/this_process.hpp"
#include "platform/protect/digest.hpp"

#ifndef GC_FFMPEG_URL
#define GC_FFMPEG_URL ""
#endif
#ifndef GC_FFMPEG_SHA256
#define GC_FFMPEG_SHA256 ""
#endif

namespace gc::media {

namespace fs = std::filesystem;

namespace {

std::mutex dir_mutex;
std::optional<fs::path> tools_dir;

using process::is_executable_file;

// Takes the first executable match in list order. With "/a:/b" the folders start at 0 and 3, and
// the next start, 6, is past the size of 5 and ends the loop. Empty entries are skipped, so
// "/a::/b" does not search the current folder.
std::optional<std::string> search_path_for(std::string_view name, std::string_view search_path) {
  std::size_t start = 0;
  while (start <= search_path.size()) {
    std::size_t colon = search_path.find(':', start);
    if (colon == std::string_view::npos) colon = search_path.size();
    const std::string_view folder = search_path.substr(start, colon - start);
    if (!folder.empty()) {
      const fs::path candidate = fs::path(folder) / name;
      if (is_executable_file(candidate)) return candidate.string();
    }
    start = colon + 1;
  }
  return std::nullopt;
}

bool answers_version(const std::string& program) {
  // A bare name means the lookup found nothing, so no process is started for it.
  if (program.find('/') == std::string::npos) return false;
  auto ran = process::Child::run_to_end({.argv = {program, "-version"}});
  return ran && ran->status.exited() && ran->status.code == 0;
}

// A folder's error text without the folder, as every other message of the program.
std::string reason(const std::error_code& ec) { return ec.message(); }

std::mutex install_mutex;

}  // namespace

void init_media_tools_dir(const fs::path& data_root) {
  std::lock_guard lock(dir_mutex);
  // Only the first folder is kept, so lookups and installs agree on one place for the life of the
  // process.
  if (!tools_dir) tools_dir = data_root / "runtime" / "bin";
}

std::optional<fs::path> media_tools_dir() {
  std::lock_guard lock(dir_mutex);
  return tools_dir;
}

ToolLocations current_tool_locations() {
  ToolLocations where;
  // getenv gives null for an unset variable, and a std::string must not be assigned from null; the
  // field then stays empty.
  if (const char* o = std::getenv("GC_FFMPEG")) where.ffmpeg_override = o;
  if (const char* p = std::getenv("PATH")) where.search_path = p;
  where.private_dir = media_tools_dir();
  return where;
}

// With the override "/opt/ff/ffmpeg", ffmpeg is that path and ffprobe is "/opt/ff/ffprobe" if that
// is executable. An override without a slash is looked up on the search path for ffmpeg and has no
// effect on ffprobe. Whatever finds no match falls through to the private folder and then the
// search path.
std::string resolve_media_tool_in(std::string_view name, const ToolLocations& where) {
  if (!where.ffmpeg_override.empty()) {
    const std::string& o = where.ffmpeg_override;
    const bool has_folder = o.find('/') != std::string::npos;
    if (name == "ffmpeg") {
      // Returned without a check, so a mistyped path shows up as a start failure instead of
      // quietly using another ffmpeg.
      if (has_folder) return o;
      if (auto found = search_path_for(o, where.search_path)) return *found;
    } else if (has_folder) {
      const fs::path sibling = fs::path(o).parent_path() / name;
      if (is_executable_file(sibling)) return sibling.string();
    }
  }
  // A copy the streamer provisioned for this program is the one it was pinned to, whatever the distribution has.
  if (where.private_dir) {
    const fs::path private_copy = *where.private_dir / name;
    if (is_executable_file(private_copy)) return private_copy.string();
  }
  if (auto found = search_path_for(name, where.search_path)) return *found;
  // The missing slash is what answers_version and run_media_tool test to recognise a failed
  // lookup.
  return std::string(name);
}

std::string resolve_media_tool(std::string_view name) { return resolve_media_tool_in(name, current_tool_locations()); }

bool media_tools_runnable() {
  // One snapshot serves both tools, so they are judged against the same folders.
  const ToolLocations where = current_tool_locations();
  return answers_version(resolve_media_tool_in("ffmpeg", where)) &&
         answers_version(resolve_media_tool_in("ffprobe", where));
}

Result<ToolOutput> run_media_tool(std::string_view name, const std::vector<std::string>& args) {
  const std::string program = resolve_media_tool(name);
  if (program.find('/') == std::string::npos)
    return fail(std::string(name) + " not found — let the app fetch media tools, or install ffmpeg");
  process::SpawnOptions options;
  options.argv.reserve(args.size() + 1);
  options.argv.push_back(program);
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  auto run = process::Child::run_to_end(std::move(options));
  // Spawn's text names the program's path; the streamer knows the tool by its name.
  if (!run) return fail("failed to run " + std::string(name) + ": " + process::start_failure_reason(run.error(), program));
  // A non-zero exit is still a successful Result; callers have to look at the status themselves.
  return ToolOutput{run->status.exited() ? run->status.code : -1, std::move(run->out), std::move(run->err)};
}

// Keeps overwriting the candidate while reading forward, so the last line with visible text
// remains: "bad input\r\n\n" gives "bad input". Leading spaces of the kept line survive, as
// trimming is only used for the test.
std::optional<std::string> last_non_blank_line(std::string_view err) {
  const std::string text = unicode::to_valid_utf8(err);
  std::optional<std::string> last;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!unicode::trim_white_space(line).empty()) last = std::move(line);
    start = nl + 1;
  }
  return last;
}

std::optional<fs::path> find_file_recursive(const fs::path& root, std::string_view name) {
  std::error_code ec;
  fs::directory_iterator it(root, ec), end;
  if (ec) return std::nullopt;
  for (; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    const fs::directory_entry& entry = *it;
    // Kept apart from the walk's own error: an entry whose type cannot be read just fails to
    // match, and the walk goes on.
    std::error_code type_ec;
    // Links are not followed: an archive cannot point the install at files outside its own tree.
    if (entry.is_symlink(type_ec)) continue;
    if (entry.is_directory(type_ec)) {
      // A miss in one subfolder does not end the search; the next entry is tried.
      if (auto hit = find_file_recursive(entry.path(), name)) return hit;
    } else if (entry.is_regular_file(type_ec) && entry.path().filename() == name) {
      return entry.path();
    }
  }
  return std::nullopt;
}

MediaToolsRelease pinned_media_tools_release() { return {GC_FFMPEG_URL, GC_FFMPEG_SHA256}; }

Result<void> install_media_tools(const SetupProgress& progress, const MediaToolsRelease& release) {
  std::lock_guard one_at_a_time(install_mutex);
  // Has to follow the lock, so that a caller who waited sees the pair the other one installed and
  // does not download it again.
  if (media_tools_runnable()) return {};
  const auto dir = media_tools_dir();
  if (!dir) return fail("media tools dir not initialized");
  if (release.url.empty() || release.sha256.empty()) return fail(kInstallFfmpegText);
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return fail("create runtime dir: " + reason(ec));

  progress("Downloading media tools (ffmpeg, ~210 MB)…", "", 10);
  http::ClientOptions options;
  options.max_redirects = 10;
  auto archive = http::Client(options).get(release.url);
  if (!archive) return fail("could not download ffmpeg: " + archive.error().message);
  // Nothing downloaded is unpacked, let alone run, unless it is the archive this build names.
  if (platform::sha256_hex(archive->body) != ascii_lower(release.sha256))
    return fail("ffmpeg download does not match its pinned checksum");
  const fs::path archive_path = *dir / "ffmpeg.tar.xz";
  if (auto saved = write_file_atomic(archive_path, archive->body); !saved)
    return fail("could not download ffmpeg: " + saved.error().message);
  // Clearing alone keeps the buffer's capacity; shrinking asks for the large download's memory
  // back before tar runs.
  archive->body.clear();
  archive->body.shrink_to_fit();

  progress("Unpacking…", "", 60);
  const fs::path extract = *dir / "_ff_extract";
  // A failed attempt returns without cleaning up, so an old tree may still be here, and the search
  // below could pick a program out of it.
  fs::remove_all(extract, ec);
  ec.clear();
  fs::create_directories(extract, ec);
  if (ec) return fail("create temp dir: " + reason(ec));
  auto tar = process::Child::run_to_end({.argv = {"tar", "-xf", archive_path.string(), "-C", extract.string()}});
  if (!tar) return fail("tar is required to unpack ffmpeg (" + process::start_failure_reason(tar.error(), "tar") + ")");
  if (!tar->status.exited() || tar->status.code != 0)
    return fail("could not unpack ffmpeg: " + unicode::trim_white_space(unicode::to_valid_utf8(tar->err)));

  progress("Installing…", "", 85);
  for (const char* name : {"ffmpeg", "ffprobe"}) {
    auto found = find_file_recursive(extract, name);
    if (!found) return fail(std::string(name) + " not found in the downloaded archive");
    // Mode 0755 sets the executable bits, without which the lookup would pass over the copy.
    if (auto copied = copy_file_atomic(*found, *dir / name, WriteOptions{0755, true}); !copied)
      return fail("install " + std::string(name) + ": " + copied.error().message);
  }
  // The programs are already in place, so an error while cleaning up is ignored.
  fs::remove_all(extract, ec);
  fs::remove(archive_path, ec);

  // Uses the normal lookup order, so an override naming a broken ffmpeg makes this fail even
  // though the private copies were written.
  if (!media_tools_runnable()) return fail("ffmpeg still not runnable after install");
  progress("Media tools ready", "", 100);
  return {};
}

}  // namespace gc::media
