#pragma once
// The one holder of the current Twitch sign-in of a token file (one client id and user), shared by the listener,
// the chat bot, the Helix calls and every poller of the process.
//
// It keeps the pair of `gc-auth.json`, whom it belongs to and how long Twitch said it lasts. A refresh by any caller
// is seen by all at once; refreshes (and validations) are made one at a time, and a caller that finds one under way
// takes its result instead of spending the single-use refresh token again. What triggers one refresh: a 401
// anywhere (`renew`), the hourly validate finding the token refused, or the expiry the token answer gave coming
// near (`maintain`). A failure that passes by itself (no network, 5xx, 429) is tried again after a back-off
// (backoff.hpp) and the held token stays in use meanwhile; only Twitch's refusal of the refresh token (a 400 / 401
// / 403 answer to the refresh grant, "Invalid refresh token") ends in `refused`: the streamer must sign in again.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/random.hpp"
#include "base/result.hpp"
#include "base/clock.hpp"
#include "listener/backoff.hpp"
#include "listener/twitch_auth.hpp"
#include "platform/http/http_client.hpp"

namespace gc::listener {

// Twitch asks every program to validate its tokens hourly.
inline constexpr std::chrono::minutes kValidateEvery{60};
// A token is renewed this long before the expiry its answer gave.
inline constexpr std::chrono::minutes kRenewBeforeExpiry{5};

enum class SignInState {
  none,      // no token file
  signed_in, // the held token is good as far as Twitch last said
  retrying,  // the last validation or refresh failed in a way that passes; tried again after a back-off
  refused,   // Twitch refused the refresh token: only a new sign-in helps
};

// What one check of the held pair found.
enum class CheckOutcome { valid, refreshed, retry, refused };

struct CheckResult {
  CheckOutcome outcome = CheckOutcome::valid;
  Result<TwitchSession> session = fail("not connected to Twitch");
  std::chrono::milliseconds retry_in{0};  // for `retry`: the back-off's wait
};

class TwitchSignIn {
 public:
  explicit TwitchSignIn(std::filesystem::path token_path);

  // The current session without a network call when Twitch took the token within the hour (or when a check is
  // failing in a way that passes and the token has not expired). Otherwise the due check is made first.
  // Errors: "not connected to Twitch", or the failed validation's or refresh's text.
  [[nodiscard]] Result<TwitchSession> current(std::string_view client_id);

  // A call made with `refused_token` was answered 401: renews once. When the held token is already another one
  // (someone renewed it), or a back-off is running, no new refresh is made and the held state answers.
  [[nodiscard]] Result<TwitchSession> renew(std::string_view client_id, std::string_view refused_token);

  // Validates now (after a suspend, or at a sign-in), refreshing when Twitch refuses the token; waits for a check
  // under way. Also used by the device sign-in, which tells apart the cached login, a refreshed one and a refusal.
  [[nodiscard]] CheckResult check_now(std::string_view client_id);

  // The hourly validate and the renewal before expiry, and a retry whose back-off has run out; nothing when
  // nothing is due. Long-running workers call it on every pass of their loops.
  void maintain(std::string_view client_id);

  // A new pair of the device sign-in, already saved and validated.
  void adopt(const Tokens& tokens, const TwitchSession& session, std::optional<std::uint64_t> expires_in,
             const std::optional<std::vector<std::string>>& scopes = std::nullopt);
  // The scopes glowcast asks for that the last validated token was not granted (Twitch answers 403 where they
  // are needed); empty while none is known to be missing.
  [[nodiscard]] std::vector<std::string> missing_scopes() const;
  // Sign-out: nothing is held any more.
  void forget();

  [[nodiscard]] SignInState state() const;
  // How long until the running back-off allows the next attempt (0 when none runs).
  [[nodiscard]] std::chrono::milliseconds retry_in() const;
  // The last failure's text while retrying or refused; "" otherwise.
  [[nodiscard]] std::string last_error() const;
  // The access token of the token file, as held now ("" without one).
  [[nodiscard]] std::string access_token();
  [[nodiscard]] bool holds_token(std::string_view token) const;
  // When a caller last asked for the session (a sequence number of the process).
  [[nodiscard]] std::uint64_t last_used() const { return last_used_.load(); }
  // True when `token` is the held token or one this holder held before.
  [[nodiscard]] bool knows_token(std::string_view token) const;

  // Seams for tests: the clocks (program_clock() by default) and the back-off's random source.
  void set_time(const Clock* time) { time_ = time; }
  void set_random(RandomSource* random) { backoff_ = Backoff(random); }

 private:
  using Instant = std::chrono::steady_clock::time_point;
  enum class Due { nothing, validate, refresh, wait };

  [[nodiscard]] Instant now() const { return (time_ ? *time_ : program_clock()).steady_now(); }
  // Brings the held pair in line with the file (a sign-in or another writer replaced it). Under `mutex_`.
  void sync_with_file_locked();
  [[nodiscard]] Due due_locked(Instant now) const;
  [[nodiscard]] Result<TwitchSession> session_locked() const;
  [[nodiscard]] bool usable_locked(Instant now) const;
  // The answer of `current` when no check is needed (or possible) now; nothing when one must be made.
  [[nodiscard]] std::optional<Result<TwitchSession>> answer_without_check_locked() const;
  // One validation and, when Twitch refuses the token, one refresh. Called with `work_` held.
  CheckResult run_check(std::string_view client_id, bool force_refresh);
  void note_retry_locked(std::string error, Instant now, std::chrono::milliseconds* wait);

  const std::filesystem::path path_;
  const Clock* time_ = nullptr;

  mutable std::mutex mutex_;  // the fields below
  std::optional<Tokens> tokens_;
  TwitchSession session_;  // client id, token, user id and login once validated
  bool validated_ = false;
  std::vector<std::string> missing_scopes_;
  bool token_refused_ = false;  // Twitch answered 401 for the held token
  std::optional<Instant> validated_at_;
  std::optional<Instant> expires_at_;
  std::optional<Instant> retry_at_;
  std::string error_;
  bool refused_ = false;
  Backoff backoff_;
  std::vector<std::string> earlier_tokens_;

  std::mutex work_;  // one validation or refresh at a time
  std::atomic<std::uint64_t> last_used_{0};
};

// The holder of a token file; one per path for the life of the process.
[[nodiscard]] TwitchSignIn& twitch_sign_in(const std::filesystem::path& token_path);
// The holder that holds or held `access_token`, if any.
[[nodiscard]] TwitchSignIn* twitch_sign_in_of_token(std::string_view access_token);

// How an answer of the token service reads: refused for good, or worth asking again after a wait.
[[nodiscard]] bool refresh_refused(const http::HttpError& error);
[[nodiscard]] bool is_transient(const http::HttpError& error);

}  // namespace gc::listener
