#pragma once
// The Riot Client's local HTTPS API on 127.0.0.1: its lockfile (port and password), authenticated GETs to four
// allowed paths, and the session a rank check needs (player id, tokens, name, tag, shard, client version).
//
// The Riot Client presents a certificate no authority signed, so the local client pins it on first use per
// lockfile (LocalhostCertificateVerifier). The password and the tokens never leave memory: no file, event, log or
// error text holds them.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "platform/http/http_client.hpp"

namespace gc::games {

inline constexpr std::string_view kLockfileMissing = "Riot Client lockfile not found - open Riot Client or VALORANT";

struct RiotLockfile {
  std::uint16_t port = 0;
  std::string password;
};

// Where the Riot Client writes its lockfile: Riot Games/Riot Client/Config/lockfile in local_app_data_dir().
[[nodiscard]] std::filesystem::path default_riot_lockfile_path();

// The lockfile's text: at least five colon-separated fields, the third the port, the fourth the password.
[[nodiscard]] Result<RiotLockfile> parse_riot_lockfile(std::string_view text);
// Reads and parses the file; every failure is kLockfileMissing.
[[nodiscard]] Result<RiotLockfile> read_riot_lockfile(const std::filesystem::path& path);

// Trusts the first certificate presented after a lockfile with a new port or password was read, and from then on
// only a certificate with the same SHA-256 fingerprint until the lockfile changes. Safe from any thread.
class LocalhostCertificateVerifier {
 public:
  void use_lockfile(const RiotLockfile& lockfile);
  [[nodiscard]] bool check(std::string_view der);

 private:
  std::mutex mutex_;
  std::optional<std::array<unsigned char, 32>> lockfile_;  // a digest of port and password, not the password
  std::optional<std::array<unsigned char, 32>> pin_;
};

// The provider's client for the Riot Client: 6 s per request, no redirect, the pinning verifier.
struct RiotLocalClient {
  std::shared_ptr<LocalhostCertificateVerifier> verifier;
  http::Client client;
};
[[nodiscard]] RiotLocalClient make_riot_local_client();

// The four paths; anything else (a trailing slash too) is refused before any connection.
[[nodiscard]] Result<json::Value> riot_local_get(RiotLocalClient& local, const RiotLockfile& lockfile,
                                                 std::string_view path);

struct RiotLocalSession {
  std::string player_id;
  std::string access_token;
  std::string entitlement_token;
  std::string player_name;  // at most 32 characters, "VALORANT" when none is reported
  std::string tag;          // at most 16 characters
  std::string shard;        // na, eu, ap or kr
  std::optional<std::string> client_version;
};

// The entitlements are required; the chat session (name and tag) may fail, the player id then comes from the
// entitlements' subject. The shard comes from the override, the region answer's `region`, `webRegion` or `shard`,
// then the session's: a shard word or one of Riot's account regions (EUW, LA1, OC1, ...) mapped to its shard.
[[nodiscard]] Result<RiotLocalSession> read_riot_session(RiotLocalClient& local, const RiotLockfile& lockfile,
                                                         const std::optional<std::string>& shard_override);

// The session's fields from the four answers (the last two may be absent).
[[nodiscard]] Result<RiotLocalSession> riot_session_from_answers(const json::Value& session,
                                                                 const json::Value& entitlements,
                                                                 const std::optional<json::Value>& region_locale,
                                                                 const std::optional<json::Value>& version,
                                                                 const std::optional<std::string>& shard_override);

// na, latam, br, eu, ap or kr (trimmed, ASCII lower-cased), or nothing.
[[nodiscard]] std::optional<std::string> riot_region_to_shard(std::string_view word);

// The first member among `keys` that is a text, non-empty once trimmed; trimmed.
[[nodiscard]] std::optional<std::string> first_text_field(const json::Value& value,
                                                          std::initializer_list<std::string_view> keys);

// Control characters dropped, at most `limit` characters kept, then trimmed.
[[nodiscard]] std::string clean_display_text(std::string_view text, std::size_t limit);

}  // namespace gc::games
