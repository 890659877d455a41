/*
 * Turns JSON entries into lines of a capped log file, replacing credentials on the way in. An
 * append loads the stored Twitch tokens, redacts and stamps the entry, and only then takes the
 * locks and writes, so the file is never handed the raw entry. Reading gives the tail of the file
 * back as a JSON array, and clearing deletes the file under the same file lock as an append.
 */
#include "automation/session_log.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/ascii_case.hpp"
#include "app/profile_lock.hpp"
#include "base/files.hpp"
#include "base/line_log.hpp"
#include "listener/twitch_auth.hpp"

namespace gc::automation {

namespace fs = std::filesystem;
using json::Value;

namespace {

constexpr std::string_view kRedacted = "[redacted]";
// Shorter known secrets are left alone: replacing a few common letters would garble every text.
constexpr std::size_t kShortestKnownSecret = 6;

// Matches the listed words anywhere in the lowercased name, so "accessToken" and "webhookUrl" are
// both caught, while "authorization" must be the whole name. A plain "code" does not match, which
// lets a device_code entry keep its code.
bool is_secret_key(std::string_view key) {
  const std::string k = ascii_lower(key);
  static constexpr std::array<std::string_view, 8> parts = {"token",         "secret",  "password", "passwd",
                                                            "webhook",       "api_key", "apikey",   "device_code"};
  if (k == "authorization") return true;
  return std::any_of(parts.begin(), parts.end(), [&](std::string_view p) { return k.find(p) != std::string::npos; });
}

bool is_credential_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '~' || c == '+' || c == '/' || c == '=' || c == '-';
}

bool is_url_end(char c) {
  // Without the cast, UTF-8 bytes would be negative where char is signed and would end an address
  // early.
  return static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '\'' || c == '<' || c == '>' || c == ')';
}

// `what` must not be empty, since an empty match would repeat forever; the caller's minimum length
// rules that out.
void replace_all(std::string& text, std::string_view what, std::string_view with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// The run of credential characters after each marker (any letter case) is replaced.
void redact_after_markers(std::string& text) {
  static constexpr std::array<std::string_view, 7> markers = {
      "bearer ", "oauth:", "access_token=", "refresh_token=", "client_secret=", "device_code=", "token="};
  for (std::string_view marker : markers) {
    std::size_t from = 0;
    while (true) {
      // Lowercasing keeps every byte's position, so an offset found in the copy fits the original.
      // The copy is made again each round because a replacement shifts the text.
      const std::size_t at = ascii_lower(text).find(marker, from);
      if (at == std::string::npos) break;
      const std::size_t start = at + marker.size();
      std::size_t end = start;
      while (end < text.size() && is_credential_char(text[end])) ++end;
      // "token=abc&x=1" becomes "token=[redacted]&x=1". The "[" is no credential character, so
      // when "token=" later matches inside an "access_token=" already handled, the run is empty
      // and nothing is replaced twice.
      if (end > start) text.replace(start, end - start, kRedacted);
      from = start + (end > start ? kRedacted.size() : 0);
    }
  }
}

// A webhook address (".../api/webhooks/<id>/<token>") is replaced whole, from its scheme to its end.
void redact_webhooks(std::string& text) {
  constexpr std::string_view kPath = "/api/webhooks/";
  constexpr std::string_view kWith = "[redacted webhook]";
  std::size_t from = 0;
  while (true) {
    const std::size_t at = ascii_lower(text).find(kPath, from);
    if (at == std::string::npos) break;
    std::size_t start = at;
    while (start > 0 && !is_url_end(text[start - 1])) --start;
    std::size_t end = at + kPath.size();
    while (end < text.size() && !is_url_end(text[end])) ++end;
    text.replace(start, end - start, kWith);
    from = start + kWith.size();
  }
}

std::string redact_text(std::string text, const std::vector<std::string>& known_secrets) {
  // Known secrets go first, while they are still intact: a marker's run can stop inside one, and
  // the remainder would no longer match.
  for (const auto& secret : known_secrets)
    if (secret.size() >= kShortestKnownSecret) replace_all(text, secret, kRedacted);
  redact_webhooks(text);
  redact_after_markers(text);
  return text;
}

void redact_in_place(Value& v, const std::vector<std::string>& known_secrets) {
  if (v.is_string()) {
    v = redact_text(v.get<std::string>(), known_secrets);
  } else if (v.is_array()) {
    for (auto& item : v) redact_in_place(item, known_secrets);
  } else if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      // The whole value goes, even a number or a nested object; under other names only texts are
      // changed.
      if (is_secret_key(it.key()))
        it.value() = std::string(kRedacted);
      else
        redact_in_place(it.value(), known_secrets);
    }
  }
}

std::vector<std::string> stored_twitch_secrets(const fs::path& data_root) {
  // Loaded for each append, so tokens renewed since the last entry are covered. With none stored,
  // the name, webhook and marker rules still apply.
  auto tokens = listener::load_twitch_tokens(listener::token_file_path(data_root));
  if (!tokens) return {};
  return {tokens->access_token, tokens->refresh_token};
}

}  // namespace

fs::path session_log_path(const fs::path& data_root) { return data_root / "imported" / "session-log.jsonl"; }

Value redact_session_log_entry(Value entry, const std::vector<std::string>& known_secrets) {
  // The object test comes first because value() throws on anything else. What is kept still goes
  // through the redaction below.
  if (entry.is_object() && entry.value("kind", Value()) == "device_code") {
    Value kept = Value::object();
    for (const char* key : {"kind", "code", "uri"})
      if (auto it = entry.find(key); it != entry.end()) kept[key] = *it;
    entry = std::move(kept);
  }
  redact_in_place(entry, known_secrets);
  return entry;
}

void append_session_log(const fs::path& data_root, const Value& entry, const Clock& clock) noexcept {
  // The try block covers the redaction too: if that throws, the entry is dropped, not written raw.
  try {
    Value line = redact_session_log_entry(entry, stored_twitch_secrets(data_root));
    if (line.is_object()) line["ts"] = std::max<std::int64_t>(clock.unix_ms(), 0);
    const fs::path path = session_log_path(data_root);
    auto profile = app::profile_lock().shared();
    (void)create_folders(path.parent_path());
    FileLock lock(path);
    append_line_capped(path, json::write_json_compact(line), {kSessionLogCutAbove, kSessionLogKeepLines});
  } catch (...) {
    // Losing the entry is the only failure mode; the router must go on.
  }
}

Value read_session_log(const fs::path& data_root) {
  Value out = Value::array();
  auto text = read_file(session_log_path(data_root));
  if (!text) return out;
  const std::vector<std::string_view> lines = split_lines(*text);
  // With 1000 lines, reading starts at index 200. The lines are views into `text`, which must
  // outlive them.
  const std::size_t first = lines.size() > kSessionLogReadLines ? lines.size() - kSessionLogReadLines : 0;
  for (std::size_t i = first; i < lines.size(); ++i)
    if (auto value = json::json_from_text(lines[i])) out.push_back(std::move(*value));
  return out;
}

Result<void> clear_session_log(const fs::path& data_root) {
  const fs::path path = session_log_path(data_root);
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as a log
  // to remove.
  if (const auto status = fs::symlink_status(path, ec); ec || !fs::exists(status)) return {};
  FileLock lock(path);
  if (auto removed = remove_file_if_present(path); !removed) return fail("clear log: " + removed.error().message);
  return {};
}

}  // namespace gc::automation
