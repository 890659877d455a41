/*
 * Brings a pack into the settings folder through a staging folder and a journal. PackStager
 * decodes each asset's Base64 into a file and links it into the staged tree; install_pack adds the
 * setup files, writes the journal and has roll_forward rename the tree into place. apply_pack runs
 * both steps for a pack held in memory. The import mutex is taken in begin and travels inside the
 * StagedPack until that is destroyed. A failure before the journal discards the staging; after it,
 * the staging stays for complete_pack_import to finish.
 */
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <system_error>

#include "base/files.hpp"
#include "base/unicode.hpp"
#include "model/command_set.hpp"
#include "model/pack.hpp"
#include "model/pack_stager.hpp"
#include "model/settings_file.hpp"
#include "model/settings_shapes.hpp"

namespace gc::model {

namespace fs = std::filesystem;

namespace {

// The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and count as
// below 0x20.
bool has_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

// After links and ".." are resolved, `rel` still names something below `folder`.
bool resolves_inside(const fs::path& folder, std::string_view rel) {
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  // weakly_canonical resolves links in the part that exists and only tidies the rest, so a file
  // not yet there can be tested.
  const fs::path target = fs::weakly_canonical(folder / fs::path(rel), ec);
  if (ec) return false;
  // Paths are compared component by component. With base /d/imported, the target
  // /d/imported/media/a.png uses up base and stops at media, which passes; /d/imported2/a.png
  // differs at imported2, and a target equal to base has nothing left, so both fail.
  auto [b, t] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
  return b == base.end() && t != target.end();
}


}  // namespace

// Trims the text, drops one leading imported prefix and further slashes, then accepts only the two
// asset folders: /imported/media/a.png becomes media/a.png. The steps work on a view into s, so
// the result is copied out before s goes.
std::optional<std::string> normalize_asset_rel(std::string_view text) {
  std::string s = unicode::trim_white_space(text);
  std::string_view rest = s;
  if (rest.starts_with("/imported/")) {
    rest.remove_prefix(10);
  } else if (rest.starts_with("imported/")) {
    rest.remove_prefix(9);
  }
  while (rest.starts_with('/')) rest.remove_prefix(1);
  // Two dots are refused anywhere, even inside a name such as media/a..b.png. Six is the length of
  // media/, the shorter of the two folder prefixes.
  if (rest.empty() || rest.size() < 6 || rest.find("..") != std::string_view::npos ||
      rest.find('\\') != std::string_view::npos || has_control_character(rest)) {
    return std::nullopt;
  }
  // No folder or file below may be a dot name (hidden, or a link's way out).
  for (std::size_t at = rest.find('/'); at != std::string_view::npos; at = rest.find('/', at + 1)) {
    if (at + 1 < rest.size() && rest[at + 1] == '.') return std::nullopt;
  }
  // A bare media/ or overlay-assets/ passes here; close_asset refuses it for its trailing slash.
  // The first folder needs no dot check above, since it must match one of these prefixes.
  if (rest.starts_with("media/") || (rest.size() >= 15 && rest.starts_with("overlay-assets/"))) {
    return std::string(rest);
  }
  return std::nullopt;
}

// The name gets .json added and becomes a file in overlays, so separators and, for Windows, the
// drive colon must not appear.
bool is_plain_overlay_name(std::string_view name) {
  return !name.empty() && !name.starts_with('.') && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find(':') == std::string_view::npos &&
         name.find("..") == std::string_view::npos && !has_control_character(name);
}

// ---- the streaming decoder ----------------------------------------------------------------------------------

Result<void> Base64Stream::feed(char c, std::string& out) {
  // Built at compile time: each alphabet character maps to its six-bit value and every other byte
  // to -1, so A is 0, a is 26 and the digit 0 is 52.
  static constexpr std::array<int8_t, 256> table = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    return t;
  }();
  // Offsets count characters from zero across the whole asset, so error texts point into the full
  // Base64 text and not into the current piece.
  const std::uint64_t at = offset_++;
  // Anything after a padded group makes that padding misplaced.
  if (closed_) return fail("invalid Base64 padding at offset " + std::to_string(*first_pad_));
  if (c == '=') {
    // Padding may only fill the third and fourth place of a group: in Q=== the second character
    // fails at offset 1.
    if (filled_ < 2) return fail("invalid Base64 padding at offset " + std::to_string(at));
    if (!first_pad_) first_pad_ = at;
    ++padding_;
  } else {
    const int v = table[static_cast<unsigned char>(c)];
    if (v < 0) return fail("invalid Base64 character at offset " + std::to_string(at));
    // A character after "=" inside one group: the "=" was not padding.
    if (padding_ > 0) return fail("invalid Base64 padding at offset " + std::to_string(*first_pad_));
    group_ = (group_ << 6) | static_cast<std::uint32_t>(v);
  }
  // A pad shifts in six zero bits, so the bytes of a padded group sit at the same bit positions as
  // in a full one.
  if (c == '=') group_ <<= 6;
  if (++filled_ < 4) return {};
  filled_ = 0;
  if (padding_ > 0) {
    closed_ = true;  // its bytes and trailing bits are judged at the end, once nothing follows
    return {};
  }
  // Four characters make 24 bits, sent out high byte first: TWFu becomes the three bytes of Man.
  out.push_back(static_cast<char>((group_ >> 16) & 0xFF));
  out.push_back(static_cast<char>((group_ >> 8) & 0xFF));
  out.push_back(static_cast<char>(group_ & 0xFF));
  group_ = 0;
  return {};
}

// Call once after the last character: it releases the padded group that feed held back. Empty
// input passes and adds nothing.
Result<void> Base64Stream::finish(std::string& out) {
  if (filled_ != 0) return fail("invalid Base64 length " + std::to_string(offset_));
  if (!closed_) return {};
  // Bits below the real bytes must be zero, so a padded group has one spelling. QQ== gives group
  // 0x410000 and the byte 0x41, while QR== gives 0x411000 and is refused.
  if (padding_ == 2 && (group_ & 0xFFFF) != 0) return fail("invalid Base64 trailing bits");
  if (padding_ == 1 && (group_ & 0xFF) != 0) return fail("invalid Base64 trailing bits");
  out.push_back(static_cast<char>((group_ >> 16) & 0xFF));
  // One pad leaves two bytes, two pads leave one: QUI= is 0x414200 and yields 0x41 and 0x42.
  if (padding_ < 2) out.push_back(static_cast<char>((group_ >> 8) & 0xFF));
  return {};
}

// ---- staging ---------------------------------------------------------------------------------------------------

namespace {

std::mutex g_import_mutex;  // one import stages and installs at a time: they share the staging folder

fs::path journal_path(const fs::path& staging) { return staging / "journal"; }
fs::path staged_files(const fs::path& staging) { return staging / "files"; }

void reach(const PackProbe& probe, std::string_view point) {
  if (probe) probe(point);
}

// remove_all does not treat a missing path as an error, so this may run when there is nothing to
// remove.
Result<void> remove_tree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
  if (ec) return fail("pack import: remove " + p.filename().string() + ": " + ec.message());
  return {};
}

// Every staged file's path relative to the staged tree, in a fixed order: assets first, the setup files last.
std::vector<fs::path> staged_list(const fs::path& files) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(files, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_regular_file(type_ec) && !is_temporary_name(it->path().filename().string()))
      out.push_back(it->path().lexically_relative(files));
  }
  // alerts.json falls to the last rank, after commands.json. Equal ranks sort by path, so the
  // order does not depend on how the folder is listed.
  auto rank = [](const fs::path& rel) {
    const std::string first = rel.begin()->string();
    return first == "media" || first == "overlay-assets" ? 0 : first == "overlays" ? 1 : first == "commands.json" ? 2 : 3;
  };
  std::sort(out.begin(), out.end(), [&](const fs::path& a, const fs::path& b) {
    return rank(a) != rank(b) ? rank(a) < rank(b) : a < b;
  });
  return out;
}

// The renames: each staged file over its place in `imported`. Run again after a kill, it goes on where it stopped
// (a file already moved is no longer staged).
Result<void> roll_forward(const fs::path& data_root, const fs::path& staging, const PackProbe& probe) {
  const fs::path imported = imported_dir(data_root);
  const fs::path files = staged_files(staging);
  // The list is complete before the first rename, so moving files does not disturb the directory
  // walk.
  for (const fs::path& rel : staged_list(files)) {
    const fs::path target = imported / rel;
    if (auto made = create_folders(target.parent_path()); !made)
      return fail("pack import: " + rel.generic_string() + ": " + made.error().message);
    FileLock lock(target);
    std::error_code ec;
    fs::rename(files / rel, target, ec);
    // Returning here leaves the journal and the remaining files staged, so a later run can go on
    // from this file.
    if (ec) return fail("pack import: " + rel.generic_string() + ": " + ec.message());
    reach(probe, "installed " + rel.generic_string());
  }
  // The journal goes only after the renames; removing it earlier would make start-up discard files
  // not yet installed.
  GC_TRY_VOID(remove_tree(staging));
  reach(probe, "cleaned");
  return {};
}

}  // namespace

// What a staged import owns: its folder, the lock on the import mutex and, in done, whether the
// journal is written. Once done is set, the folder is no longer the destructor's to delete.
struct StagedPack::State {
  fs::path data_root;
  fs::path staging;
  std::unique_lock<std::mutex> lock;
  bool done = false;
};

StagedPack::StagedPack() = default;
StagedPack::StagedPack(StagedPack&&) noexcept = default;
StagedPack& StagedPack::operator=(StagedPack&&) noexcept = default;
// A moved-from object has no state and does nothing. The folder is removed while state_ still
// holds the mutex, which is released when the member is destroyed after this body, so no other
// import can start in a folder being deleted. A std::mutex must be unlocked by the thread that
// locked it, so the object has to die on the thread that began the import.
StagedPack::~StagedPack() {
  if (state_ && !state_->done) {
    std::error_code ec;
    fs::remove_all(state_->staging, ec);
  }
}

StagingPath PackStager::staging_dir(const fs::path& data_root) { return data_root / ".pack-import"; }

// Waits for the import mutex, then clears and creates the staging folder. The stager keeps a
// pointer to limits, so limits must outlive it. If a step fails, the stager's StagedPack is
// destroyed, which removes the folder and frees the mutex.
Result<PackStager> PackStager::begin(const fs::path& data_root, const PackReadLimits& limits, const PackProbe& probe) {
  PackStager stager;
  stager.limits_ = &limits;
  stager.probe_ = probe;
  stager.staged_.state_ = std::make_unique<StagedPack::State>();
  auto& state = *stager.staged_.state_;
  // Locked before the folder is touched. A thread that still holds a StagedPack must not come here
  // again, as std::mutex does not allow a second lock by its owner.
  state.lock = std::unique_lock(g_import_mutex);
  state.data_root = data_root;
  state.staging = staging_dir(data_root);
  // A leftover here is a run that never reached its journal (start-up finishes the others).
  GC_TRY_VOID(remove_tree(state.staging));
  if (auto made = create_folders(staged_files(state.staging)); !made)
    return fail("pack import: " + made.error().message);
  return stager;
}

// Starts one asset with a fresh decoder, count and buffer, so nothing carries over from the one
// before. The bytes collect in a single working file until close_asset links it at its staged
// place.
Result<void> PackStager::open_asset() {
  auto file = StreamedFile::open(staged_.state_->staging / "asset");
  if (!file) return fail("write " + label() + ": " + file.error().message);
  file_.emplace(std::move(*file));
  decoder_ = Base64Stream();
  decoded_ = 0;
  pending_.clear();
  return {};
}

Result<void> PackStager::flush() {
  if (pending_.empty()) return {};
  // The size is added and compared before the write, so bytes beyond the cap do not reach the
  // file; a size equal to the cap is allowed.
  decoded_ += pending_.size();
  if (decoded_ > limits_->max_asset_bytes) return fail("asset too large: " + label());
  if (auto written = file_->append(pending_); !written) return fail("write " + label() + ": " + written.error().message);
  pending_.clear();
  return {};
}

Result<void> PackStager::asset_text(std::string_view b64_chars) {
  for (char c : b64_chars) {
    if (auto fed = decoder_.feed(c, pending_); !fed) return fail("decode " + label() + ": " + fed.error().message);
  }
  // The buffer is tested once per call, after the whole piece is decoded, so it can pass 64 KiB by
  // what one piece holds. apply_pack hands over an entire asset as one piece.
  if (pending_.size() >= (64u << 10)) GC_TRY_VOID(flush());
  return {};
}

// Ends the asset in a fixed order: last bytes decoded and written, path checked, then the file
// linked into the staged tree. The error texts here use rel as the pack wrote it, while the place
// on disk comes from the normalised path.
Result<void> PackStager::close_asset(const std::string& rel) {
  current_rel_ = rel;
  if (auto ended = decoder_.finish(pending_); !ended) return fail("decode " + rel + ": " + ended.error().message);
  GC_TRY_VOID(flush());
  auto normal = normalize_asset_rel(rel);
  if (!normal) return fail("bad asset path: " + rel);
  if (limits_->check_asset) GC_TRY_VOID(limits_->check_asset(rel));
  if (normal->ends_with('/')) return fail("write " + rel + ": " + errno_text(EISDIR));
  const fs::path target = staged_files(staged_.state_->staging) / fs::path(*normal);
  if (auto made = create_folders(target.parent_path()); !made) return fail("write " + rel + ": " + made.error().message);
  (void)remove_file_if_present(target);  // a path named twice: the last one counts, as it would on disk
  auto linked = file_->link_new(target);
  file_.reset();
  if (!linked) return fail("write " + rel + ": " + linked.error().message);
  reach(probe_, "staged " + *normal);
  current_rel_.clear();
  return {};
}

// Moves the staging state and its lock out to the caller, so the stager must not be used
// afterwards.
StagedPack PackStager::finish(Pack pack) {
  staged_.pack = std::move(pack);
  return std::move(staged_);
}

// Checks the pack, stages the setup files, then commits by writing the journal. An error before
// the journal leaves the staging to the StagedPack's destructor; an error after it leaves the
// staging for start-up.
Result<PackImportSummary> install_pack(const fs::path& data_root, StagedPack& staged, const Clock& clock,
                                       const PackProbe& probe) {
  // Refuses a StagedPack that was moved from or has already reached its journal.
  if (!staged.state_ || staged.state_->done) return fail("pack import: nothing staged");
  const Pack& pack = staged.pack;
  const fs::path staging = staged.state_->staging;
  const fs::path files = staged_files(staging);
  if (pack.format != "gcpack") return fail("not a glowcast pack (.gcpack)");
  if (pack.pack_version > kPackVersion) {
    return fail("this pack needs a newer glowcast (pack v" + std::to_string(pack.pack_version) + " > v" +
                std::to_string(kPackVersion) + ")");
  }
  const fs::path imported = imported_dir(data_root);
  if (auto made = create_folders(imported); !made) return fail("create imported: " + made.error().message);
  PackImportSummary summary;
  summary.name = pack.name;
  // Each asset's place: inside `imported` once links are resolved, and not a folder.
  for (const Asset& asset : pack.assets) {
    // A path that does not normalise becomes empty, which resolves to imported itself and so fails
    // the next test.
    const std::string rel = normalize_asset_rel(asset.rel).value_or("");
    if (!resolves_inside(imported, rel)) return fail("bad asset path: " + asset.rel);
    std::error_code ec;
    // A folder at the target would make the rename fail after the journal is written, so it is
    // refused while the import can still be dropped.
    if (fs::is_directory(fs::symlink_status(imported / rel, ec)))
      return fail("write " + asset.rel + ": " + errno_text(EISDIR));
    ++summary.assets;
  }

  // The setup files beside the assets; a live one that does not decode is kept aside before the renames replace it.
  auto stage_setup = [&](const fs::path& rel, const json::Value& value, const Decodes& decodes) -> Result<void> {
    const std::string name = rel.filename().string();
    if (auto made = create_folders((files / rel).parent_path()); !made)
      return fail("write " + name + ": " + made.error().message);
    if (auto written = write_file_atomic(files / rel, json::write_json_pretty(value)); !written)
      return fail("write " + name + ": " + written.error().message);
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(imported / rel, ec))) return fail("write " + name + ": " + errno_text(EISDIR));
    keep_undecodable_file(imported / rel, decodes, clock);
    reach(probe, "staged " + rel.generic_string());
    return {};
  };
  if (pack.alerts) {
    GC_TRY_VOID(stage_setup("alerts.json", *pack.alerts, decodes_as_alert_file));
    if (pack.alerts->is_object()) {
      // Only an object with an array called alerts gives a count; any other shape is still staged
      // and counts 0.
      if (auto it = pack.alerts->find("alerts"); it != pack.alerts->end() && it->is_array()) summary.alerts = it->size();
    }
  }
  if (pack.commands) {
    GC_TRY_VOID(stage_setup("commands.json", *pack.commands,
                            [](std::string_view text) { return command_set_from_text(text).has_value(); }));
    summary.commands = true;
  }
  if (pack.overlays.is_object()) {
    // Object members come in ascending name order.
    for (const auto& [name, config] : pack.overlays.items()) {
      // A name such as ../x is skipped without an error and is not counted.
      if (!is_plain_overlay_name(name)) continue;
      GC_TRY_VOID(stage_setup(fs::path("overlays") / (name + ".json"), config, overlay_config_decodes(name)));
      ++summary.overlays;
    }
    // The folder is made even for an empty overlays object, but a failure is then ignored.
    if (auto made = create_folders(imported / "overlays"); !made && !pack.overlays.empty())
      return fail("create overlays dir: " + made.error().message);
  }

  // From here on the import is finished, by this run or by the next start.
  if (auto written = write_file_atomic(journal_path(staging), "install\n"); !written)
    return fail("pack import: " + written.error().message);
  // Set before the renames: if one of them fails, the destructor must leave the staged files, as
  // others may already be live.
  staged.state_->done = true;
  reach(probe, "journal");
  GC_TRY_VOID(roll_forward(data_root, staging, probe));
  return summary;
}

// The journal decides: without one the staging is discarded, with one the renames are finished.
// When there is no staging folder it returns at once, so it can run at each start.
Result<void> complete_pack_import(const fs::path& data_root) {
  const fs::path staging = PackStager::staging_dir(data_root);
  std::lock_guard lock(g_import_mutex);
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link under the staging name still counts
  // as present and gets removed.
  if (!fs::exists(fs::symlink_status(staging, ec))) return {};
  if (!fs::is_regular_file(fs::symlink_status(journal_path(staging), ec))) return remove_tree(staging);
  return roll_forward(data_root, staging, {});
}

// Refuses a bad format, version or asset path before anything is staged, then feeds each asset
// through a stager and installs the result under the same lock.
Result<PackImportSummary> apply_pack(const fs::path& data_root, const Pack& pack, const Clock& clock,
                                     const PackProbe& probe) {
  if (pack.format != "gcpack") return fail("not a glowcast pack (.gcpack)");
  if (pack.pack_version > kPackVersion) {
    return fail("this pack needs a newer glowcast (pack v" + std::to_string(pack.pack_version) + " > v" +
                std::to_string(kPackVersion) + ")");
  }
  // Every asset path is checked before the first write, so a crafted pack writes nothing at all.
  for (const Asset& asset : pack.assets)
    if (!normalize_asset_rel(asset.rel)) return fail("bad asset path: " + asset.rel);
  {
    // Links out of `imported` too, before anything is staged.
    std::error_code ec;
    const fs::path imported = imported_dir(data_root);
    // Without an imported folder there are no links in it to follow; install_pack repeats the test
    // once it has created the folder.
    if (fs::exists(imported, ec)) {
      for (const Asset& asset : pack.assets)
        if (!resolves_inside(imported, *normalize_asset_rel(asset.rel))) return fail("bad asset path: " + asset.rel);
    }
  }
  // The pack is already in memory, so no cap applies. The stager points to limits, which is
  // declared first and therefore outlives it.
  const PackReadLimits limits{.max_asset_bytes = UINT64_MAX, .max_document_bytes = UINT64_MAX, .check_asset = {}};
  PackStager stager = GC_TRY(PackStager::begin(data_root, limits, probe));
  // A copy, because each b64 is cleared once staged and the caller's pack is const.
  Pack rest = pack;
  for (Asset& asset : rest.assets) {
    stager.name_asset(asset.rel);
    GC_TRY_VOID(stager.open_asset());
    GC_TRY_VOID(stager.asset_text(asset.b64));
    GC_TRY_VOID(stager.close_asset(asset.rel));
    asset.b64.clear();
  }
  StagedPack staged = stager.finish(std::move(rest));
  return install_pack(data_root, staged, clock, probe);
}

}  // namespace gc::model
