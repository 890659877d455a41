/*
 * Keeps the Twitch token pair of each token file usable by validating it, renewing it and
 * answering from the cached session while no check is due. Checks run one at a time under `work_`,
 * while `mutex_` guards the fields and is released during network calls, so state queries do not
 * wait for Twitch. Where both locks are needed, `work_` is taken first. Methods ending in
 * `_locked` expect `mutex_` to be held already. A registry at the end gives one shared holder per
 * path and can also find a holder by its access token.
 */
#include "listener/sign_in_holder.hpp"

#include <algorithm>
#include <map>
#include <memory>

#include "base/ascii_case.hpp"
#include "listener/helix.hpp"
#include "platform/http/endpoints.hpp"

namespace gc::listener {

namespace fs = std::filesystem;

namespace {

// Bounds the list of replaced access tokens; the oldest is dropped first.
constexpr std::size_t kEarlierTokensKept = 8;

// One counter for all holders, so their `last_used` values can be compared with each other. The
// first use stores 1, so 0 means never used.
std::atomic<std::uint64_t>& use_counter() {
  static std::atomic<std::uint64_t> n{0};
  return n;
}

std::string oauth_url(std::string_view path) { return http::endpoints().twitch_oauth + "/oauth2/" + std::string(path); }

// The answers with their statuses, so that a refusal can be told from an outage.
struct Validated {
  ValidateResp who;
  std::optional<std::uint64_t> expires_in;
};

// A body without an unsigned `expires_in` gives nothing rather than an error: the check still
// succeeds without a lifetime from that answer.
std::optional<std::uint64_t> expires_in_of(std::string_view body) {
  auto value = json::json_from_text(body);
  if (!value || !value->is_object()) return std::nullopt;
  auto it = value->find("expires_in");
  if (it == value->end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

http::HttpResult<Validated> validate(std::string_view access_token) {
  auto answer = twitch_http().send(
      http::Request::get(oauth_url("validate")).with_header("Authorization", "OAuth " + std::string(access_token)));
  if (!answer) return std::unexpected(std::move(answer.error()));
  auto who = validate_resp_from_text(answer->body);
  if (!who) return std::unexpected(http::HttpError(who.error().message));
  return Validated{std::move(*who), expires_in_of(answer->body)};
}

struct Refreshed {
  Tokens tokens;
  std::optional<std::uint64_t> expires_in;
};

// The request carries the client id but no client secret. The refresh token sent may be spent by a
// successful answer, so the returned pair has to replace the held one.
http::HttpResult<Refreshed> refresh(std::string_view client_id, std::string_view refresh_token) {
  auto answer = twitch_http().post_form(oauth_url("token"), {{"client_id", std::string(client_id)},
                                                               {"grant_type", "refresh_token"},
                                                               {"refresh_token", std::string(refresh_token)}});
  if (!answer) return std::unexpected(std::move(answer.error()));
  auto pair = token_resp_from_text(answer->body);
  if (!pair) return std::unexpected(http::HttpError(pair.error().message));
  return Refreshed{Tokens{pair->access_token, pair->refresh_token}, expires_in_of(answer->body)};
}

// Validation refused the token itself (as opposed to not answering).
bool token_refused(const http::HttpError& error) {
  // 429 is left out because a rate limit says nothing about the token. A 401 gives true; a 503 or
  // no answer at all gives false.
  return error.is_status() && error.status() >= 400 && error.status() < 500 && error.status() != 429;
}

}  // namespace

bool refresh_refused(const http::HttpError& error) {
  if (!error.is_status()) return false;
  const int status = error.status();
  if (status == 400 || status == 401 || status == 403) return true;
  // With any other status the body decides. It is lower-cased first because the phrases searched
  // for are in lower case.
  const std::string body = ascii_lower(error.response->body);
  return body.find("invalid refresh token") != std::string::npos || body.find("invalid_grant") != std::string::npos;
}

// Not the exact opposite of `refresh_refused`: a 404 whose body has neither phrase is false for
// both.
bool is_transient(const http::HttpError& error) {
  return !error.is_status() || error.status() == 429 || error.status() >= 500;
}

TwitchSignIn::TwitchSignIn(fs::path token_path) : path_(std::move(token_path)) {}

// Called before the held pair is relied on, so a file changed elsewhere is noticed without a
// restart. A file that no longer yields a pair empties the holder.
void TwitchSignIn::sync_with_file_locked() {
  auto file = load_twitch_tokens(path_);
  // An unchanged pair must leave here, or each call would throw away the validation and the
  // back-off.
  if (file && tokens_ && *file == *tokens_) return;
  if (!file && !tokens_) return;
  // A sign-in, a sign-out or another writer changed the file: start over from what it holds.
  if (tokens_) earlier_tokens_.push_back(tokens_->access_token);
  if (earlier_tokens_.size() > kEarlierTokensKept) earlier_tokens_.erase(earlier_tokens_.begin());
  tokens_ = file;
  // The client id outlives the reset because `run_check` prefers it to its caller's argument.
  const std::string client = session_.client_id;
  session_ = TwitchSession{};
  session_.client_id = client;
  if (tokens_) session_.access_token = tokens_->access_token;
  validated_ = false;
  token_refused_ = false;
  validated_at_.reset();
  expires_at_.reset();
  retry_at_.reset();
  refused_ = false;
  error_.clear();
  backoff_.reset();
}

// The order of the tests sets the priority: a refusal ends all checks, a running back-off holds
// back even a needed refresh, and a refresh goes before a validation.
TwitchSignIn::Due TwitchSignIn::due_locked(Instant t) const {
  if (!tokens_ || refused_) return Due::nothing;
  if (retry_at_ && t < *retry_at_) return Due::wait;
  if (token_refused_) return Due::refresh;
  // With the five-minute margin, a token answered with 14400 s falls due for refresh after 14100
  // s.
  if (expires_at_ && t + kRenewBeforeExpiry >= *expires_at_) return Due::refresh;
  if (!validated_ || !validated_at_ || t - *validated_at_ >= kValidateEvery) return Due::validate;
  // `retry_at_` stays set after its time has passed, so a failed check is made again even if the
  // last good validation is less than an hour old.
  if (retry_at_) return Due::validate;
  return Due::nothing;
}

Result<TwitchSession> TwitchSignIn::session_locked() const {
  if (!tokens_) return fail(ErrorKind::not_found, "not connected to Twitch");
  if (refused_) return fail(ErrorKind::sign_in_refused, error_);
  if (!validated_) return fail(error_.empty() ? "not connected to Twitch" : error_);
  return session_;
}

// Sets the earliest time of the next attempt; `wait`, when given, receives the same delay for the
// caller's result. Successful checks clear `retry_at_` and reset the back-off.
void TwitchSignIn::note_retry_locked(std::string error, Instant t, std::chrono::milliseconds* wait) {
  const auto next = backoff_.next();
  retry_at_ = t + next;
  error_ = std::move(error);
  if (wait) *wait = next;
}

// Copies the pair under `mutex_`, talks to Twitch without it, then locks again to store the
// result. The caller's hold on `work_` keeps two checks from spending the same refresh token.
CheckResult TwitchSignIn::run_check(std::string_view client_id, bool force_refresh) {
  Tokens held;
  std::string owner;
  bool must_refresh = force_refresh;
  {
    std::lock_guard lock(mutex_);
    sync_with_file_locked();
    if (!tokens_) return {CheckOutcome::refused, fail(ErrorKind::not_found, "not connected to Twitch")};
    if (refused_) return {CheckOutcome::refused, fail(ErrorKind::sign_in_refused, error_)};
    held = *tokens_;
    // The client id already tied to this session wins over the argument, since a refresh token
    // works only for the client it was issued to.
    owner = session_.client_id.empty() ? std::string(client_id) : session_.client_id;
    // A token known to be refused or about to expire goes straight to the refresh, without a
    // validation first.
    must_refresh = must_refresh || token_refused_ || (expires_at_ && now() + kRenewBeforeExpiry >= *expires_at_);
  }

  if (!must_refresh) {
    auto who = validate(held.access_token);
    std::lock_guard lock(mutex_);
    const Instant t = now();
    if (who) {
      if (who->who.client_id && !who->who.client_id->empty()) owner = *who->who.client_id;
      session_ = TwitchSession{owner, held.access_token, who->who.user_id, who->who.login};
      validated_ = true;
      if (who->who.scopes) missing_scopes_ = missing_twitch_scopes(*who->who.scopes);
      validated_at_ = t;
      if (who->expires_in) expires_at_ = t + std::chrono::seconds(*who->expires_in);
      retry_at_.reset();
      error_.clear();
      backoff_.reset();
      // A token that lives only a few more minutes is renewed now.
      if (!(expires_at_ && t + kRenewBeforeExpiry >= *expires_at_)) return {CheckOutcome::valid, session_};
    } else if (!token_refused(who.error())) {
      // No verdict on the token, only a failed attempt: `token_refused_` stays unset, so a session
      // validated earlier can go on serving during the back-off.
      CheckResult r{CheckOutcome::retry, fail(who.error().message)};
      note_retry_locked(who.error().message, t, &r.retry_in);
      return r;
    } else {
      // Remembered beyond this call: if the refresh below fails for a passing reason, the next
      // check refreshes at once and the refused token is not served meanwhile.
      token_refused_ = true;
    }
  }

  auto renewed = refresh(owner, held.refresh_token);
  if (!renewed) {
    std::lock_guard lock(mutex_);
    if (refresh_refused(renewed.error())) {
      // Final for this pair. No check is due while the flag is set; it clears when the file's pair
      // changes or through `adopt` or `forget`.
      refused_ = true;
      error_ = renewed.error().message;
      return {CheckOutcome::refused, fail(ErrorKind::sign_in_refused, error_)};
    }
    CheckResult r{CheckOutcome::retry, fail(renewed.error().message)};
    note_retry_locked(renewed.error().message, now(), &r.retry_in);
    return r;
  }
  bool known_user = false;
  {
    // Saved and taken in one step, so no reader takes the new file for somebody else's sign-in.
    std::lock_guard lock(mutex_);
    if (auto saved = save_twitch_tokens(path_, renewed->tokens); !saved) {
      CheckResult r{CheckOutcome::retry, fail(saved.error().message)};
      note_retry_locked(saved.error().message, now(), &r.retry_in);
      return r;
    }
    // Calls already sent with the old token may still come back with a 401; keeping it lets
    // `knows_token` trace them to this holder.
    earlier_tokens_.push_back(held.access_token);
    if (earlier_tokens_.size() > kEarlierTokensKept) earlier_tokens_.erase(earlier_tokens_.begin());
    tokens_ = renewed->tokens;
    session_.client_id = owner;
    session_.access_token = renewed->tokens.access_token;
    token_refused_ = false;
    retry_at_.reset();
    error_.clear();
    backoff_.reset();
    const Instant t = now();
    // The old expiry belonged to the old token; left in place, it would make the new one look due
    // for refresh straight away.
    expires_at_.reset();
    if (renewed->expires_in) expires_at_ = t + std::chrono::seconds(*renewed->expires_in);
    // A refresh keeps the same account, so a user id and login already known remain right. The
    // refresh then counts as a validation, and the next one is due an hour later.
    known_user = validated_ && !session_.user_id.empty();
    if (known_user) {
      validated_at_ = t;
      return {CheckOutcome::refreshed, session_};
    }
  }
  // A pair this process never validated: Twitch names its account.
  auto who = validate(renewed->tokens.access_token);
  std::lock_guard lock(mutex_);
  if (!who) {
    // The new pair is already saved and held, so the retry only has to validate it and needs no
    // second refresh.
    CheckResult r{CheckOutcome::retry, fail(who.error().message)};
    note_retry_locked(who.error().message, now(), &r.retry_in);
    return r;
  }
  if (who->who.client_id && !who->who.client_id->empty()) session_.client_id = *who->who.client_id;
  session_.user_id = who->who.user_id;
  session_.login = who->who.login;
  validated_ = true;
  if (who->who.scopes) missing_scopes_ = missing_twitch_scopes(*who->who.scopes);
  validated_at_ = now();
  return {CheckOutcome::refreshed, session_};
}

// An empty result tells `current` that a check must be made now.
std::optional<Result<TwitchSession>> TwitchSignIn::answer_without_check_locked() const {
  const Instant t = now();
  const Due due = due_locked(t);
  if (due == Due::nothing) return session_locked();
  // While a check is being retried the held token serves, unless Twitch refused it or it has run out.
  if (retry_at_ && usable_locked(t)) return session_;
  if (due == Due::wait) return Result<TwitchSession>(fail(error_));
  return std::nullopt;
}

// Uses the real expiry without the five-minute margin: three minutes before the end a refresh is
// due, yet the token still serves if that refresh fails. An unknown expiry does not count against
// it.
bool TwitchSignIn::usable_locked(Instant t) const {
  return validated_ && !token_refused_ && !refused_ && !(expires_at_ && t >= *expires_at_);
}

Result<TwitchSession> TwitchSignIn::current(std::string_view client_id) {
  last_used_.store(++use_counter());
  {
    std::lock_guard lock(mutex_);
    sync_with_file_locked();
    if (auto answer = answer_without_check_locked()) return std::move(*answer);
  }
  // Callers that find a check under way queue here, then look again below, so one check answers
  // them all.
  std::lock_guard work(work_);
  {
    // Another caller may have made the check meanwhile.
    std::lock_guard lock(mutex_);
    if (auto answer = answer_without_check_locked()) return std::move(*answer);
  }
  CheckResult r = run_check(client_id, false);
  // A passing failure is hidden from the caller as long as the old token can still be used.
  if (r.outcome == CheckOutcome::retry) {
    std::lock_guard lock(mutex_);
    if (usable_locked(now())) return session_;
  }
  return std::move(r.session);
}

Result<TwitchSession> TwitchSignIn::renew(std::string_view client_id, std::string_view refused_token) {
  last_used_.store(++use_counter());
  std::lock_guard work(work_);
  {
    std::lock_guard lock(mutex_);
    sync_with_file_locked();
    if (!tokens_) return fail(ErrorKind::not_found, "not connected to Twitch");
    if (refused_) return fail(ErrorKind::sign_in_refused, error_);
    // Two callers may both get a 401 for token A. The first renews it to B; the second, having
    // waited for `work_`, finds B held and gets that session without another refresh.
    if (tokens_->access_token != refused_token) {
      if (validated_) return session_;
    } else {
      // Makes `run_check` skip the validation and refresh directly, since a 401 has already
      // answered that question.
      token_refused_ = true;
      if (retry_at_ && now() < *retry_at_) return fail(error_);
    }
  }
  return std::move(run_check(client_id, false).session);
}

CheckResult TwitchSignIn::check_now(std::string_view client_id) {
  last_used_.store(++use_counter());
  std::lock_guard work(work_);
  {
    std::lock_guard lock(mutex_);
    // Drops the wait so that the check goes ahead at once, but leaves `backoff_` as it is; only a
    // success resets that.
    retry_at_.reset();
  }
  return run_check(client_id, false);
}

void TwitchSignIn::maintain(std::string_view client_id) {
  {
    std::lock_guard lock(mutex_);
    const Due due = due_locked(now());
    if (due == Due::nothing || due == Due::wait) return;
  }
  // Tries the lock instead of waiting, so a worker's loop is not held up by somebody else's
  // network call.
  std::unique_lock work(work_, std::try_to_lock);
  if (!work.owns_lock()) return;  // a check is under way; its result serves everyone
  {
    // Looked at again because another check may have finished between the first look and taking
    // `work_`.
    std::lock_guard lock(mutex_);
    const Due due = due_locked(now());
    if (due == Due::nothing || due == Due::wait) return;
  }
  (void)run_check(client_id, false);
}

std::vector<std::string> TwitchSignIn::missing_scopes() const {
  std::lock_guard lock(mutex_);
  return missing_scopes_;
}

// The pair must be in the file before this call; otherwise the next sync would see a difference
// and replace the adopted pair with the file's content.
void TwitchSignIn::adopt(const Tokens& tokens, const TwitchSession& session, std::optional<std::uint64_t> expires_in,
                         const std::optional<std::vector<std::string>>& scopes) {
  std::lock_guard lock(mutex_);
  missing_scopes_ = scopes ? missing_twitch_scopes(*scopes) : std::vector<std::string>{};
  if (tokens_) earlier_tokens_.push_back(tokens_->access_token);
  tokens_ = tokens;
  session_ = session;
  validated_ = true;
  token_refused_ = false;
  refused_ = false;
  error_.clear();
  retry_at_.reset();
  backoff_.reset();
  validated_at_ = now();
  expires_at_.reset();
  if (expires_in) expires_at_ = now() + std::chrono::seconds(*expires_in);
}

// Clears memory only. If the file still holds a pair, the next sync takes it up again, so a
// sign-out has to remove the file too. The dropped token stays recognisable to `knows_token`.
void TwitchSignIn::forget() {
  std::lock_guard lock(mutex_);
  if (tokens_) earlier_tokens_.push_back(tokens_->access_token);
  tokens_.reset();
  session_ = TwitchSession{};
  missing_scopes_.clear();
  validated_ = token_refused_ = refused_ = false;
  validated_at_.reset();
  expires_at_.reset();
  retry_at_.reset();
  error_.clear();
  backoff_.reset();
}

SignInState TwitchSignIn::state() const {
  std::lock_guard lock(mutex_);
  if (!tokens_) return SignInState::none;
  if (refused_) return SignInState::refused;
  // Stays `retrying` after the wait has run out, until a check succeeds or the pair is replaced.
  if (retry_at_) return SignInState::retrying;
  return SignInState::signed_in;
}

std::chrono::milliseconds TwitchSignIn::retry_in() const {
  std::lock_guard lock(mutex_);
  if (!retry_at_) return std::chrono::milliseconds(0);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*retry_at_ - now());
  // A wait that has already passed would give a negative time, so it is raised to 0.
  return std::max(left, std::chrono::milliseconds(0));
}

std::string TwitchSignIn::last_error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

// Reads the file but asks Twitch nothing, so the token returned may be expired or refused.
std::string TwitchSignIn::access_token() {
  std::lock_guard lock(mutex_);
  sync_with_file_locked();
  return tokens_ ? tokens_->access_token : std::string();
}

bool TwitchSignIn::holds_token(std::string_view token) const {
  std::lock_guard lock(mutex_);
  return tokens_ && tokens_->access_token == token;
}

bool TwitchSignIn::knows_token(std::string_view token) const {
  std::lock_guard lock(mutex_);
  if (tokens_ && tokens_->access_token == token) return true;
  return std::find(earlier_tokens_.begin(), earlier_tokens_.end(), token) != earlier_tokens_.end();
}

namespace {

std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}

std::map<std::string, std::unique_ptr<TwitchSignIn>>& registry() {
  // Allocated and never deleted, so references to holders stay valid while other static objects
  // are destroyed at exit.
  static auto* holders = new std::map<std::string, std::unique_ptr<TwitchSignIn>>();
  return *holders;
}

}  // namespace

TwitchSignIn& twitch_sign_in(const fs::path& token_path) {
  std::lock_guard lock(registry_mutex());
  // The absolute, normalised path makes "a/../x.json" and "x.json" share a holder; two holders of
  // one file could each spend the same refresh token. The normalising is purely textual and does
  // not follow symbolic links.
  auto& slot = registry()[fs::absolute(token_path).lexically_normal().string()];
  if (!slot) slot = std::make_unique<TwitchSignIn>(token_path);
  return *slot;
}

TwitchSignIn* twitch_sign_in_of_token(std::string_view access_token) {
  if (access_token.empty()) return nullptr;
  // Held while each holder's `mutex_` is taken in turn, so code holding a holder's `mutex_` must
  // not call into the registry.
  std::lock_guard lock(registry_mutex());
  // The holder that holds the token now comes first, then one that held it; among several (one token file per
  // data root, so only where several roots are used in one process) the one used last.
  TwitchSignIn* best = nullptr;
  int best_rank = 0;
  for (auto& [path, holder] : registry()) {
    const int rank = holder->holds_token(access_token) ? 2 : holder->knows_token(access_token) ? 1 : 0;
    // `best` is not null in the tie case: an equal rank above 0 means an earlier holder has
    // already set it.
    if (rank > best_rank || (rank > 0 && rank == best_rank && holder->last_used() > best->last_used())) {
      best = holder.get();
      best_rank = rank;
    }
  }
  return best;
}

}  // namespace gc::listener
