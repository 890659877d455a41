#pragma once
// A settings record whose secret field is kept out of its file: sealed with the user's data protection in a 0600
// file beside it (obs.json + obs-password.bin, announce.json + announce-webhook.bin). The record's file holds the
// field empty.
//
// The two files are replaced one after the other, so a save that is killed between them must not pair one
// version's record with the other's secret. A save therefore first seals the new secret under a name tied to the
// new record's bytes ("obs-password.<digest>.bin"; an empty file there stands for "no secret"), then replaces the
// record, then renames the secret to its own name. A reader takes the secret tied to the record it read when that
// file exists, else the secret file: whatever point a save was killed at, the pair read is one save's pair.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/files.hpp"
#include "base/result.hpp"
#include "platform/protect/data_protection.hpp"

namespace gc::model {

struct SealedPair {
  std::filesystem::path record;  // the settings file, e.g. imported/obs.json
  std::filesystem::path secret;  // its sealed secret, e.g. imported/obs-password.bin
};

struct SealedPairText {
  std::optional<std::string> record;  // the record file's bytes; nothing when it cannot be read
  std::optional<std::string> secret;  // the secret that belongs to them; nothing when none is stored or it is unreadable
};

// Where a save seals the secret that belongs to the record bytes `record_bytes` before it replaces the record.
[[nodiscard]] std::filesystem::path secret_path_for_record(const SealedPair& pair, std::string_view record_bytes);

// The record's bytes and the secret stored with them, read as one pair (under the record's lock). A secret that
// does not unprotect to UTF-8 text counts as none.
[[nodiscard]] SealedPairText read_sealed_pair(const SealedPair& pair, platform::DataProtection& protection);

// Saves the record's new bytes with `secret` (empty: no secret file). An undecodable record file is kept aside first.
// A failure to protect or write the secret leaves both files as they were. The error is the protection's or the
// operating system's text; the owner names the file.
[[nodiscard]] Result<void> save_sealed_pair(const SealedPair& pair, std::string_view record_bytes,
                                            std::string_view secret, platform::DataProtection& protection,
                                            const Decodes& decodes, const Clock& clock = system_clock());

}  // namespace gc::model
