#pragma once
// Linking a YouTube channel: Google's installed-application sign-in (authorization code, loopback redirect, PKCE),
// refresh and revocation of the tokens, and the channel the account owns. Google hosts come from
// http::endpoints().google_accounts, .google_oauth and .google_apis.
//
// Tokens never appear in error texts or reports. The token file is model::save_youtube_tokens' (protected, 0600).

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "chat/chat_state.hpp"
#include "base/clock.hpp"
#include "base/random.hpp"
#include "base/result.hpp"
#include "chat/chat_status.hpp"
#include "model/tokens.hpp"
#include "platform/protect/data_protection.hpp"

namespace gc::chat {

// The client id built into the program (build setting GC_YOUTUBE_CLIENT_ID) when not blank, else
// GLOWCAST_YOUTUBE_CLIENT_ID trimmed, else nothing. The secret the same way (GC_YOUTUBE_CLIENT_SECRET,
// GLOWCAST_YOUTUBE_CLIENT_SECRET).
[[nodiscard]] std::optional<std::string> youtube_client_id();
[[nodiscard]] std::optional<std::string> youtube_client_secret();

struct GoogleClient {
  std::string id;
  std::optional<std::string> secret;
};

// A failed token request; `refused` when Google itself turned the grant down (invalid_grant), as opposed to a
// network failure or another answer.
struct TokenError {
  std::string message;
  bool refused = false;
};

// The code from the callback request, or why there is none.
[[nodiscard]] Result<std::string> parse_youtube_callback(std::string_view request, std::string_view expected_state);

[[nodiscard]] Result<model::YoutubeTokens> parse_google_tokens(const json::Value& answer,
                                                               const std::optional<std::string>& previous_refresh,
                                                               const Clock& clock);
[[nodiscard]] Result<model::YoutubeTokens> exchange_youtube_code(const GoogleClient& client, std::string_view code,
                                                                 std::string_view verifier, std::uint16_t port,
                                                                 const Clock& clock = system_clock());
// True when it refreshed the record, false when the access token was still good for more than 90 s.
[[nodiscard]] std::expected<bool, TokenError> refresh_youtube_token(const GoogleClient& client,
                                                                    model::YoutubeTokens& tokens,
                                                                    const Clock& clock = system_clock());
void revoke_youtube_token(std::string_view token);
// Fills channel_id and channel_title from the account's channel.
[[nodiscard]] Result<void> lookup_youtube_channel(model::YoutubeTokens& tokens);

struct SigninSeams {
  // Opens the authorization address in the user's browser.
  std::function<Result<void>(const std::string& url)> open_url;
  const Clock* clock = &system_clock();
  RandomSource* random = &system_random();
  std::chrono::milliseconds timeout{300'000};
  // How often the wait looks at the cancel flag and the clock.
  std::chrono::milliseconds accept_step{150};
};

// The browser sign-in up to the code exchange; the record's channel fields are empty. The callback runs on the
// local server core (Host checked): only GET /callback carrying this sign-in's state ends the wait; any other
// request is answered (404, or 400 for another state) and the wait goes on.
[[nodiscard]] Result<model::YoutubeTokens> wait_youtube_callback(const GoogleClient& client, const app::Flag& cancel,
                                                                 const SigninSeams& seams);
// Tells the dashboard, signs in, then looks the channel up.
[[nodiscard]] Result<model::YoutubeTokens> youtube_oauth_signin(const EventSink& emit, const GoogleClient& client,
                                                                const app::Flag& cancel, const SigninSeams& seams);

// The command bodies.
[[nodiscard]] model::YoutubeLinkStatus youtube_oauth_status(const std::filesystem::path& data_root,
                                                            platform::DataProtection& protection);
[[nodiscard]] Result<void> youtube_oauth_forget(ChatState& state, platform::DataProtection& protection,
                                                const FeedSeams& seams = {});

}  // namespace gc::chat
