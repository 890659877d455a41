#include "model/announce.hpp"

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

Announce get_announce(const fs::path& data_root, platform::DataProtection& protection) {
  Announce announce = default_announce();
  if (auto text = read_whole_file(announce_path(data_root))) {
    if (auto read = announce_from_text(*text)) announce = std::move(*read);
  }
  if (auto webhook = read_sealed_secret(announce_webhook_path(data_root), protection)) {
    announce.discord_webhook = std::move(*webhook);
  }
  return announce;
}

Result<void> save_announce(const fs::path& data_root, const Announce& announce, platform::DataProtection& protection,
                           const Clock& clock) {
  (void)create_folder(imported_dir(data_root));  // a failure shows up as the write's error

  if (auto kept = keep_sealed_secret(announce_webhook_path(data_root), announce.discord_webhook, protection); !kept) {
    return fail("write announce.json: " + kept.error().message);
  }

  Announce stored = announce;
  stored.discord_webhook.clear();
  auto saved = save_settings_file(
      announce_path(data_root), write_announce_pretty(stored),
      [](std::string_view text) { return announce_from_text(text).has_value(); }, clock);
  if (!saved) return fail("write announce.json: " + saved.error().message);
  return {};
}

}  // namespace gc::model
