#pragma once
// Go-live announcement settings, `Announce`, in imported/announce.json. The Discord webhook address is a credential:
// announce.json never holds it; it is kept protected for the user in imported/announce-webhook.bin (0600) and put
// back into the record on loading. An address found in the clear in an older file still loads and moves into the
// protected file at the next save. Never put the address into a log line or an error text.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/record.hpp"
#include "base/result.hpp"
#include "platform/protect/data_protection.hpp"

namespace gc::model {

// Default-constructed, the record is what a file without any key reads as.
struct Announce {
  bool enabled = false;
  std::string discord_webhook;
  std::string message;
  std::string title;
  std::string mention;
  bool operator==(const Announce&) const = default;
};
GC_RECORD_WITH_DEFAULTS(Announce, "Announce",
                        GC_FIELD(enabled), GC_FIELD_CODEC(discord_webhook, "discord_webhook", record::SecretText),
                        GC_FIELD(message), GC_FIELD(title), GC_FIELD(mention))
GC_RECORD_OPERATIONS(Announce, announce)

// What a missing or undecodable announce.json loads as: the default message, everything else empty or off.
[[nodiscard]] Announce default_announce();

[[nodiscard]] std::filesystem::path announce_path(const std::filesystem::path& data_root);
[[nodiscard]] std::filesystem::path announce_webhook_path(const std::filesystem::path& data_root);

// Loads announce.json (the default record on any failure) and takes the webhook from announce-webhook.bin when it
// unprotects to UTF-8 text. Never fails.
[[nodiscard]] Announce get_announce(const std::filesystem::path& data_root, platform::DataProtection& protection);

// Stores the webhook first (protected, or removes announce-webhook.bin when empty), then writes announce.json with
// an empty `discord_webhook`. Error: "write announce.json: {reason}"; when the webhook step fails, announce.json
// is left as it was.
[[nodiscard]] Result<void> save_announce(const std::filesystem::path& data_root, const Announce& announce,
                                         platform::DataProtection& protection, const Clock& clock = system_clock());

}  // namespace gc::model
