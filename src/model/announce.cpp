/*
 * Loads and saves the go-live announcement as a pair of files, a JSON record and a protected
 * webhook address. Loading and saving both name the pair through announce_files, so they cannot
 * disagree on where the halves lie. A load lays the stored secret over the decoded record; a save
 * splits the two again.
 */
#include "model/announce.hpp"

#include "base/files.hpp"
#include "base/settings_notes.hpp"
#include "model/sealed_secret.hpp"
#include "model/settings_file.hpp"

namespace gc::model {

namespace fs = std::filesystem;

Announce default_announce() {
  Announce a;
  a.message = "\U0001F534 We're LIVE now! Come hang \u2192 {url}";
  return a;
}

fs::path announce_path(const fs::path& data_root) { return imported_dir(data_root) / "announce.json"; }
fs::path announce_webhook_path(const fs::path& data_root) {
  return imported_dir(data_root) / "announce-webhook.bin";
}

namespace {

SealedPair announce_files(const fs::path& data_root) {
  return SealedPair{announce_path(data_root), announce_webhook_path(data_root)};
}

}  // namespace

Announce get_announce(const fs::path& data_root, platform::DataProtection& protection) {
  Announce announce = default_announce();
  SealedPairText stored = read_sealed_pair(announce_files(data_root), protection);
  if (stored.record) {
    // When the text does not decode, the defaults from above stay in place and the reason is noted
    // against the record's path.
    if (auto read = announce_from_text(*stored.record)) announce = std::move(*read);
    else note_unreadable_settings(announce_files(data_root).record, read.error().message);
  }
  // Must follow the record step, which replaces the whole struct and would wipe the address.
  if (stored.secret) announce.discord_webhook = std::move(*stored.secret);
  return announce;
}

Result<void> save_announce(const fs::path& data_root, const Announce& announce, platform::DataProtection& protection,
                           const Clock& clock) {
  (void)create_folders(imported_dir(data_root));  // a failure shows up as the write's error
  // Works on a copy because the address is still needed below as its own argument.
  Announce stored = announce;
  stored.discord_webhook.clear();
  auto saved = save_sealed_pair(
      announce_files(data_root), write_announce_pretty(stored), announce.discord_webhook, protection,
      [](std::string_view text) { return announce_from_text(text).has_value(); }, clock);
  if (!saved) return fail("write announce.json: " + saved.error().message);
  return {};
}

}  // namespace gc::model
