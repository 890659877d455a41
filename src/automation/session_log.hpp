#pragma once
// The session log imported/session-log.jsonl: what the Twitch listener and the event pipeline saw, one compact JSON
// value per line (LF), newest last, each object stamped with `ts` (Unix ms) when it is appended. The dashboard's
// "Last stream report" reads it back.
//
// Every entry passes `redact_session_log_entry` before it is written, so no token, refresh token, device code,
// password or webhook address ever reaches the file. Appends and cuts of one file run under its path's lock
// (base/files.hpp FileLock), so a cut never drops a line another thread appended meanwhile.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace gc::automation {

// After an append, a file larger than this is cut to its last kSessionLogKeepLines lines.
inline constexpr std::uintmax_t kSessionLogCutAbove = 400'000;
inline constexpr std::size_t kSessionLogKeepLines = 1'500;
// read_session_log looks at no more than this many of the last lines.
inline constexpr std::size_t kSessionLogReadLines = 800;

[[nodiscard]] std::filesystem::path session_log_path(const std::filesystem::path& data_root);

// What of an entry may be logged. A `device_code` entry keeps only `kind`, `code` (the code the streamer types) and
// `uri` (the verification page). Anywhere in the value: members named like a secret (token, secret, password,
// webhook, authorization, device code, API key) have their value replaced, and in every text the `known_secrets`,
// webhook addresses and the credential after "Bearer ", "OAuth ", "oauth:" or "access_token=" (and the like) are.
[[nodiscard]] json::Value redact_session_log_entry(json::Value entry, const std::vector<std::string>& known_secrets);

// Appends the redacted entry (the stored Twitch tokens are the known secrets); an object gets `ts` = now (0 before
// 1970), replacing any it had; any other value is written as it is. Then cuts the file when it has grown past
// kSessionLogCutAbove bytes. Never fails: a failure loses that entry or that cut.
void append_session_log(const std::filesystem::path& data_root, const json::Value& entry,
                        const Clock& clock = system_clock()) noexcept;

// The values of the last kSessionLogReadLines lines that parse (whatever JSON they hold), oldest first; lines that do
// not parse are skipped but count. A missing or unreadable file gives [].
[[nodiscard]] json::Value read_session_log(const std::filesystem::path& data_root);

// Deletes the log; no log is success. Error: "clear log: {}" with the system's text.
[[nodiscard]] Result<void> clear_session_log(const std::filesystem::path& data_root);

}  // namespace gc::automation
