#pragma once
// Twitch sign-in: the device-code flow, the token cache `gc-auth.json` and the signed-in session every
// Twitch-facing feature starts from.
//
// The current sign-in of a token file is held once per process (sign_in_holder.hpp): every caller gets the same
// token, a refresh by one is seen by all, and the pair keeps the client id Twitch's validate answer names for it,
// so that every Helix call and refresh carries that token's own application whatever id the caller passed. The OAuth
// host comes from `http::endpoints().twitch_oauth` at each call. Tokens never appear in error texts (the HTTP
// client's texts name scheme and host only) and the token file and its copies are private to the user (0600).

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/flags.hpp"
#include "base/result.hpp"
#include "listener/listener_event.hpp"

namespace gc::listener {

// The application's own Twitch client id.
inline constexpr std::string_view kBuiltinTwitchClientId = "k8dwz3ntr5ga1qxm9chj2ul6ybe4fo";

// The eleven scopes asked for at sign-in, as one space-separated field.
inline constexpr std::string_view kTwitchScopes =
    "moderator:read:followers channel:read:subscriptions bits:read chat:read chat:edit channel:read:redemptions "
    "channel:manage:broadcast clips:edit moderator:manage:banned_users moderator:manage:chat_messages "
    "moderator:manage:chat_settings";

inline constexpr std::string_view kTokenFileName = "gc-auth.json";

// The end of a device sign-in whose code expired before the streamer approved it (kind sign_in_refused).
inline constexpr std::string_view kDeviceCodeExpiredText = "the sign-in code expired: press Connect to try again";

// The record of the token file.
struct Tokens {
  std::string access_token;
  std::string refresh_token;
  bool operator==(const Tokens&) const = default;
};

struct ValidateResp {
  std::string user_id;
  std::string login;
  // The application the token was issued to; Twitch refuses the token with any other Client-Id.
  std::optional<std::string> client_id;
  // What the streamer granted; a token from before glowcast asked for more lacks some of kTwitchScopes.
  std::optional<std::vector<std::string>> scopes;
};

// The scopes of kTwitchScopes that `granted` lacks, in that order.
[[nodiscard]] std::vector<std::string> missing_twitch_scopes(const std::vector<std::string>& granted);
// "the Twitch sign-in lacks bits:read, clips:edit: press Connect to sign in again" (empty for none missing).
[[nodiscard]] std::string missing_scopes_text(const std::vector<std::string>& missing);

struct TokenResp {
  std::string access_token;
  std::string refresh_token;
  // Seconds the new access token lasts, as Twitch says.
  std::optional<std::uint64_t> expires_in;
};

struct DeviceResp {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  std::uint64_t expires_in = 0;
  std::uint64_t interval = 0;
};

// The signed-in session: a plain value, copied freely. The refresh token stays in the file. `client_id` is the
// application the token was issued to (the validate answer's), not necessarily the one the caller passed.
struct TwitchSession {
  std::string client_id;
  std::string access_token;
  std::string user_id;
  std::string login;
  bool operator==(const TwitchSession&) const = default;
};

// The data root joined with "gc-auth.json".
[[nodiscard]] std::filesystem::path token_file_path(const std::filesystem::path& data_root);

// The file's text: one object, the two members in order, two-space indent, no final line feed.
[[nodiscard]] std::string write_tokens_pretty(const Tokens& tokens);
// Both members required (missing or repeated: unreadable), other keys ignored, nothing but white space after.
[[nodiscard]] Result<Tokens> tokens_from_text(std::string_view text);
[[nodiscard]] Result<DeviceResp> device_resp_from_text(std::string_view text);
[[nodiscard]] Result<TokenResp> token_resp_from_text(std::string_view text);
[[nodiscard]] Result<ValidateResp> validate_resp_from_text(std::string_view text);

// The file, else its ".bak" copy, else nothing. Nothing is reported or repaired.
[[nodiscard]] std::optional<Tokens> load_twitch_tokens(const std::filesystem::path& path);
// Writes path + ".tmp" (0600), keeps the current file as path + ".bak" (0600; a failed copy is ignored) and renames
// the temporary file over the path.
[[nodiscard]] Result<void> save_twitch_tokens(const std::filesystem::path& path, const Tokens& tokens);
// Sign-out: removes the file, then its ".bak" and ".tmp" siblings, so the old tokens cannot be read back. A file
// that does not exist is success. Error: "could not remove gc-auth.json: " + the system's text.
[[nodiscard]] Result<void> remove_twitch_tokens(const std::filesystem::path& path);

// GET oauth2/validate with "Authorization: OAuth <token>".
[[nodiscard]] Result<ValidateResp> validate_twitch_token(std::string_view access_token);
[[nodiscard]] bool twitch_token_is_valid(std::string_view access_token);
// POST oauth2/token: client_id, grant_type=refresh_token, refresh_token.
[[nodiscard]] Result<TokenResp> refresh_twitch_token(std::string_view client_id, std::string_view refresh_token);

// The held session of the token file (sign_in_holder.hpp): validated hourly, refreshed when due; never asks the
// streamer anything. `client_id` is used only where the tokens' own application is not known yet (a refresh of a
// pair this process never validated). Error: "not connected to Twitch" without tokens, else the failed refresh's,
// save's or validation's text.
[[nodiscard]] Result<TwitchSession> ensure_twitch_session(std::string_view client_id,
                                                          const std::filesystem::path& token_path);

// The outside seams of the device flow.
struct DeviceLoginOptions {
  // Waits between polls. The default waits on the program's clock in short steps and returns early once the stop
  // flag rises.
  std::function<void(std::chrono::seconds, const app::Flag& stop)> sleep;
  // Opens the verification page in the streamer's browser; its failure is ignored.
  std::function<void(const std::string& url)> open_url;
  // The back-off's wait while Twitch does not answer the check of a saved sign-in; returns early on a stop.
  std::function<void(std::chrono::milliseconds, const app::Flag& stop)> wait;
};

[[nodiscard]] DeviceLoginOptions default_device_login_options();

// The listener's way in: the cached login when Twitch still takes it (refreshed when needed), else a device
// sign-in that polls until Twitch answers or the stop flag rises ("authorization cancelled").
[[nodiscard]] Result<TwitchSession> device_login(std::string_view client_id, const std::filesystem::path& token_path,
                                                 const app::Flag& stop, const ListenerCallback& report,
                                                 const DeviceLoginOptions& options = default_device_login_options());

}  // namespace gc::listener
