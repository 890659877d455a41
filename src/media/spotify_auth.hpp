#pragma once
// Linking a Spotify account: the authorization-code flow with PKCE (S256) and a loopback redirect, the token
// requests and the callback server. The accounts service comes from http::endpoints().spotify_accounts.
//
// The callback runs on the local server core (Host must be loopback). Besides the code challenge the authorize
// address carries a random `state`; only GET /callback with that state decides the sign-in, any other request is
// answered and the wait goes on. Each connection has a bounded time and size for its request, so a connection that
// sends nothing holds nothing.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/flags.hpp"
#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/random.hpp"
#include "base/result.hpp"
#include "model/tokens.hpp"
#include "platform/http/http_client.hpp"

namespace gc::media {

inline constexpr std::uint16_t kSpotifyCallbackPort = 4749;
inline constexpr std::string_view kSpotifyScopes = "user-read-currently-playing user-read-playback-state";

// 64 random bytes, Base64url without padding (86 characters).
[[nodiscard]] std::string pkce_verifier(RandomSource& random);
[[nodiscard]] std::string spotify_redirect_uri(std::uint16_t port);

struct AuthorizeRequest {
  std::string url;
  std::string verifier;
  std::string state;
};
// 24 random bytes, Base64url without padding: the `state` the callback must bring back.
[[nodiscard]] std::string callback_state(RandomSource& random);
// The accounts service's authorize address for these values.
[[nodiscard]] std::string authorize_address(std::string_view client_id, std::uint16_t port, std::string_view verifier,
                                            std::string_view state);
// Draws a verifier and a state and builds the address.
[[nodiscard]] AuthorizeRequest spotify_authorize_url(std::string_view client_id, std::uint16_t port,
                                                     RandomSource& random = system_random());

// The code of the browser's request text: the query of the request line's target (up to a second "?"), the first
// item named "code" (without "=": none). Method and path are the callback server's business.
[[nodiscard]] std::optional<std::string> parse_callback_code(std::string_view request);

// The token endpoint's answer -> tokens (expiry from now; 3600 s when `expires_in` is not a whole number >= 0).
// Errors: the answer's `error_description` when it is a string, else "no access_token in response".
[[nodiscard]] Result<model::SpotifyTokens> tokens_from_token_response(const json::Value& answer,
                                                                      const Clock& clock = system_clock());
// "spotify <status>: <body>" for an error status, else the HTTP client's own description.
[[nodiscard]] std::string describe_request_error(const http::HttpError& error);

[[nodiscard]] Result<model::SpotifyTokens> spotify_exchange_code(std::string_view client_id, std::string_view code,
                                                                 std::string_view verifier, std::uint16_t port,
                                                                 const Clock& clock = system_clock());
// What a refresh that Spotify answers `invalid_grant` fails with: the refresh token expired (Spotify lets them lapse)
// or the link was revoked, so only a new sign-in helps.
inline constexpr std::string_view kSpotifySignInExpired = "Spotify sign-in expired: connect again";
// A refresh whose answer has no refresh token keeps the one that was sent. Fails with kSpotifySignInExpired when
// Spotify refuses the grant.
[[nodiscard]] Result<model::SpotifyTokens> spotify_refresh(std::string_view client_id,
                                                           std::string_view refresh_token,
                                                           const Clock& clock = system_clock());

struct CallbackOptions {
  std::uint16_t port = kSpotifyCallbackPort;  // 0 picks a free one (tests)
  std::chrono::milliseconds request_timeout{10'000};
  std::chrono::milliseconds stop_check{200};
};

// The callback listener, open before the browser is sent to the accounts service.
class SpotifyCallback {
 public:
  // Error: "couldn't open callback port {port}: {system's text}".
  [[nodiscard]] static Result<std::unique_ptr<SpotifyCallback>> open(std::string state, CallbackOptions options = {});
  virtual ~SpotifyCallback() = default;
  [[nodiscard]] virtual std::uint16_t port() const = 0;
  // Waits for GET /callback with the state, or the stop flag ("cancelled"). A visit without a code gives
  // "Spotify returned no code (declined?)"; the browser gets the same page either way.
  [[nodiscard]] virtual Result<std::string> wait(const app::Flag& stop) = 0;
};

// The page the browser gets back.
[[nodiscard]] std::string_view spotify_connected_page();

}  // namespace gc::media
