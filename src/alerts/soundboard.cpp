/*
 * Checks, saves, plays and cleans up the entries of the sound list. An entry names its clip by a
 * web address under one of two imported folders; set_sounds tests that address before saving, and
 * play_sound tests it again because the stored list can also be edited by hand. Playing ends in
 * push_sound, which publishes a frame and handles no audio itself. The start-up clean-up works on
 * the same list and the same sounds folder, and rewrites the list before it deletes files.
 */
#include "alerts/soundboard.hpp"

#include <algorithm>
#include <system_error>

#include "alerts/file_dialogs.hpp"
#include "alerts/frames.hpp"
#include "alerts/picked_file.hpp"
#include "base/ascii_case.hpp"
#include "base/files.hpp"
#include "base/unicode.hpp"
#include "model/settings_file.hpp"

namespace gc::alerts {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSoundsUrl = "/imported/sounds/";
constexpr std::string_view kMediaUrl = "/imported/media/";

Error outside_media_folders(const std::string& id) {
  return Error("sound " + id + ": the clip must be in the imported sounds or media folder");
}

}  // namespace

void push_sound(const model::Sound& sound, const std::string& by, server::FrameSink& frames) {
  publish_frame(frames, json::Value{
      {"by", by}, {"file", sound.file}, {"name", sound.name}, {"t", "sound"}, {"volume", sound.volume}});
}

std::optional<model::Sound> find_sound_by_redeem_title(const std::vector<model::Sound>& sounds,
                                                       const std::string& title) {
  const std::string wanted = unicode::trim_white_space(title);
  // A blank title matches nothing, so a reward without a title cannot set off the entries that
  // have no redeem title.
  if (wanted.empty()) return std::nullopt;
  for (const auto& s : sounds) {
    const std::string own = unicode::trim_white_space(s.redeem_title);
    if (!own.empty() && equals_ignore_ascii_case(own, wanted)) return s;
  }
  return std::nullopt;
}

bool is_clip_address(const std::string& file) {
  std::string_view rest;
  if (file.starts_with(kSoundsUrl)) {
    rest = std::string_view(file).substr(kSoundsUrl.size());
    // Clips in the sounds folder lie directly in it, while media may have subfolders:
    // "/imported/sounds/a/b.wav" is refused and "/imported/media/a/b.wav" goes on to the checks
    // below.
    if (rest.find('/') != std::string_view::npos) return false;
  } else if (file.starts_with(kMediaUrl)) {
    rest = std::string_view(file).substr(kMediaUrl.size());
  } else {
    return false;
  }
  // The empty test must come first, because front() and back() are undefined on an empty view. The
  // ".." test looks at the text and not at path segments, so a name like "a..b.mp3" is refused
  // too.
  if (rest.empty() || rest.find("..") != std::string_view::npos || rest.find('\\') != std::string_view::npos ||
      rest.find("//") != std::string_view::npos || rest.front() == '.' || rest.front() == '/' || rest.back() == '/')
    return false;
  // Where char is signed, the bytes of a non-ASCII UTF-8 name are negative; without the cast they
  // would count as control characters.
  return std::none_of(rest.begin(), rest.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

Result<void> set_sounds(const fs::path& data_root, const std::vector<model::Sound>& sounds, const Clock& clock) {
  // All entries are checked before anything is written, so one bad address leaves the stored list
  // as it was.
  for (const auto& s : sounds)
    if (!is_clip_address(s.file)) return std::unexpected(outside_media_folders(s.id));
  return model::set_sounds(data_root, sounds, clock);
}

Result<void> play_sound(const fs::path& data_root, const std::string& id, server::FrameSink& frames) {
  const auto sounds = model::get_sounds(data_root);
  auto found = std::find_if(sounds.begin(), sounds.end(), [&](const model::Sound& s) { return s.id == id; });
  if (found == sounds.end()) return fail("sound not found");
  if (!is_clip_address(found->file)) return std::unexpected(outside_media_folders(found->id));
  push_sound(*found, "", frames);
  return {};
}

// Only copies the clip and answers its address; the caller has to store an entry through
// set_sounds before the clip can be played by id.
std::optional<std::string> import_sound(const fs::path& data_root, FileDialogs& dialogs) {
  auto name = pick_and_copy(dialogs, "Pick a sound clip",
                            {"Audio", {"mp3", "wav", "ogg", "m4a", "aac", "flac", "opus", "webm"}},
                            model::imported_dir(data_root) / "sounds");
  if (!name) return std::nullopt;
  return std::string(kSoundsUrl) + *name;
}

const std::vector<std::string>& retired_sound_ids() {
  static const std::vector<std::string> ids = {"arena-horn",   "crowd-pop", "victory-sting", "fail-wobble",
                                               "error-buzzer", "suspense-hit", "rimshot",    "ui-pop",
                                               "impact-boom",  "fast-whoosh"};
  return ids;
}

Result<std::size_t> clean_retired_sounds(const fs::path& data_root, const Clock& clock) {
  const fs::path list_path = model::sounds_path(data_root);
  std::size_t removed = 0;
  std::vector<model::Sound> kept;
  std::error_code ec;
  if (fs::exists(list_path, ec)) {
    auto text = read_file(list_path);
    // A list that cannot be read or parsed ends the clean-up before any file is deleted, since the
    // clips still in use would be unknown.
    if (!text) return fail("read sounds.json: " + text.error().message);
    auto sounds = model::sounds_from_text(*text);
    if (!sounds) return fail("parse sounds.json: " + sounds.error().message);
    const auto& ids = retired_sound_ids();
    for (auto& s : *sounds) {
      // Both the id and the address must match: "rimshot" with "/imported/sounds/rimshot.wav" is
      // dropped, but "rimshot" pointed at another clip is the user's own choice and stays.
      const bool retired = std::find(ids.begin(), ids.end(), s.id) != ids.end() &&
                           s.file == std::string(kSoundsUrl) + s.id + ".wav";
      if (retired)
        ++removed;
      else
        kept.push_back(std::move(s));
    }
    // Saving comes before deleting: if it fails, the clips are still there for the entries that
    // remain on disk.
    if (removed > 0) GC_TRY_VOID(model::set_sounds(data_root, kept, clock));
  }
  const fs::path folder = model::imported_dir(data_root) / "sounds";
  // Runs even when no entry was dropped, so files left behind by an earlier failed removal are
  // tried again at the next start.
  for (const auto& id : retired_sound_ids()) {
    const std::string file = id + ".wav";
    // A clip of the streamer's own that happens to carry a retired name stays while an entry plays it.
    const bool still_used = std::any_of(kept.begin(), kept.end(), [&](const model::Sound& s) {
      return s.file == std::string(kSoundsUrl) + file;
    });
    if (still_used) continue;
    const fs::path target = folder / file;
    // A file that is already gone makes remove answer false without an error, so repeated starts
    // pass quietly.
    if (!fs::remove(target, ec) && ec && ec != std::errc::no_such_file_or_directory)
      return fail("remove " + target.string() + ": " + ec.message());
  }
  return removed;
}

}  // namespace gc::alerts
