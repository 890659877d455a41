/*
 * Provides the uv program under the data root, downloading it only when it is not there yet. The
 * archive is held in memory until its digest matches, then saved, unpacked by the system's tar
 * into a scratch folder, and the program found there is renamed into its final place. One mutex
 * covers the whole sequence, since callers share the tarball and scratch folder names.
 */
#include "platform/process/uv_download.hpp"

#include <mutex>
#include <optional>
#include <system_error>

#include "base/ascii_case.hpp"
#include "base/files.hpp"
#include "base/unicode.hpp"
#include "platform/http/http_client.hpp"
#include "platform/process/child_process.hpp"
#include "platform/protect/digest.hpp"

#ifndef GC_UV_URL
#define GC_UV_URL ""
#endif
#ifndef GC_UV_SHA256
#define GC_UV_SHA256 ""
#endif

namespace gc::process {

namespace fs = std::filesystem;

UvRelease pinned_uv_release() { return {GC_UV_URL, GC_UV_SHA256}; }

fs::path uv_path(const fs::path& data_root) { return data_root / "runtime" / "bin" / "uv"; }

namespace {

// Release archives keep uv in a folder of their own.
std::optional<fs::path> find_uv(const fs::path& folder) {
  // The error code overloads end the search at the first folder that cannot be read instead of
  // throwing, which the caller sees as nothing found.
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename() == "uv" && it->is_regular_file(ec)) return it->path();
  return std::nullopt;
}

// Both environments share the one download and its folder.
std::mutex uv_mutex;

}  // namespace

Result<fs::path> ensure_uv(const fs::path& data_root, const UvProgress& progress, const UvRelease& release) {
  // Taken before the file check, so a caller that waited out another's download finds the finished
  // file and returns it.
  std::lock_guard lock(uv_mutex);
  const fs::path uv = uv_path(data_root);
  std::error_code ec;
  if (fs::is_regular_file(uv, ec)) return uv;
  const fs::path bin = uv.parent_path();
  fs::create_directories(bin, ec);
  if (ec) return fail("create runtime dir: " + ec.message());
  if (release.url.empty() || release.sha256.empty()) return fail("this build has no pinned uv download");

  progress("Downloading uv (Python manager)…", UvStep::downloading);
  http::ClientOptions options;
  options.connect_timeout = release.connect_timeout;
  options.idle_timeout = release.idle_timeout;
  const http::Client client(std::move(options));
  auto archive = client.get(release.url);
  if (!archive) return fail("could not download uv: " + archive.error().message);
  // sha256_hex answers in lower case, so a pinned digest written in upper case has to be folded
  // first.
  if (platform::sha256_hex(archive->body) != ascii_lower(release.sha256))
    return fail("uv download does not match its pinned checksum");
  const fs::path tarball = bin / "uv.tar.gz";
  if (auto saved = write_file_atomic(tarball, archive->body); !saved)
    return fail("could not save the uv download: " + saved.error().message);

  progress("Unpacking uv…", UvStep::unpacking);
  const fs::path unpacked = bin / "uv-unpacked";
  // Clears what an interrupted earlier run may have left, so find_uv cannot pick up an old copy.
  fs::remove_all(unpacked, ec);
  fs::create_directories(unpacked, ec);
  auto tar = Child::run_to_end({.argv = {"tar", "-xzf", tarball.string(), "-C", unpacked.string()}});
  fs::remove(tarball, ec);
  if (!tar) {
    fs::remove_all(unpacked, ec);
    return fail("tar is required to unpack uv (" + start_failure_reason(tar.error(), "tar") + ")");
  }
  // A tar ended by a signal has code -1 and so lands here too.
  if (tar->status.code != 0) {
    fs::remove_all(unpacked, ec);
    return fail("could not unpack uv: " + unicode::clean_output(tar->err));
  }
  if (auto found = find_uv(unpacked)) {
    // Source and target both lie under `bin`, so this is normally a plain rename rather than a
    // copy. Its error is not examined here; the file check at the end reports a missing uv.
    fs::rename(*found, uv, ec);
    // Mode 0750: the owner may do everything, the group may read and run.
    fs::permissions(uv, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, fs::perm_options::replace,
                    ec);
  }
  fs::remove_all(unpacked, ec);
  if (!fs::is_regular_file(uv, ec)) return fail("uv not found after unpacking");
  return uv;
}

}  // namespace gc::process
