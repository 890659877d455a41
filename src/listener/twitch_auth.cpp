/*
 * Signs the streamer in to Twitch and keeps the token pair on disk. `device_login` has the shared
 * sign-in holder check saved tokens first; if there are none or they are refused, it asks for a
 * device code, polls for approval, saves the new pair, validates it and gives it to the holder.
 * `ensure_twitch_session` draws on that same holder. Saving and removing lock the token file, and
 * loading falls back to the `.bak` copy that saving leaves. The error kind tells a refused sign-in
 * from other failures.
 */
#include "listener/twitch_auth.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "base/ascii_case.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/record.hpp"
#include "base/clock.hpp"
#include "listener/helix.hpp"
#include "listener/sign_in_holder.hpp"
#include "app/desktop_integration.hpp"
#include "platform/http/endpoints.hpp"
#include "platform/http/http_client.hpp"

namespace gc::listener {

namespace fs = std::filesystem;

GC_RECORD(Tokens, "Tokens", GC_FIELD(access_token), GC_FIELD(refresh_token))
GC_RECORD(ValidateResp, "ValidateResp", GC_FIELD(user_id), GC_FIELD(login), GC_FIELD(client_id), GC_FIELD(scopes))
GC_RECORD(TokenResp, "TokenResp", GC_FIELD(access_token), GC_FIELD(refresh_token), GC_FIELD(expires_in))
GC_RECORD(DeviceResp, "DeviceResp", GC_FIELD(device_code), GC_FIELD(user_code), GC_FIELD(verification_uri),
          GC_FIELD(expires_in), GC_FIELD(interval))

namespace {

constexpr std::string_view kDeviceGrant = "urn:ietf:params:oauth:grant-type:device_code";

std::string oauth_url(std::string_view path) { return http::endpoints().twitch_oauth + "/oauth2/" + std::string(path); }

// Appends to the whole name, so `gc-auth.json` with `.bak` gives `gc-auth.json.bak`; replacing the
// extension would lose `.json`.
fs::path sibling(const fs::path& path, std::string_view suffix) {
  fs::path out = path;
  out += std::string(suffix);
  return out;
}

// A missing file and one that does not parse both come back as nothing, so `load_twitch_tokens`
// goes on to the copy in either case.
std::optional<Tokens> read_tokens_file(const fs::path& path) {
  auto text = read_file(path);
  if (!text) return std::nullopt;
  auto tokens = tokens_from_text(*text);
  if (!tokens) return std::nullopt;
  return *tokens;
}

// Waits on the program's clock (a whole-program test's clock file moves it) in short steps, so a raised stop
// flag ends the wait early.
void wait_unless_stopped(std::chrono::milliseconds wait, const app::Flag& stop) {
  const Clock& time = program_clock();
  const auto until = time.steady_now() + wait;
  while (!stop.load() && time.steady_now() < until) time.sleep_for(std::chrono::milliseconds(50));
}

// The user turned the sign-in down, or Twitch no longer takes the grant: the answer's "message" says so. Only a
// new sign-in the streamer starts helps; a new device code every minute would not.
bool sign_in_turned_down(std::string_view body) {
  // Text that is not a JSON object, or has no string `message`, counts as not turned down. The
  // whole message must match, ignoring ASCII case: `Access_Denied` does, a longer sentence
  // containing it does not.
  auto answer = json::json_from_text(body);
  if (!answer || !answer->is_object()) return false;
  auto message = answer->find("message");
  if (message == answer->end() || !message->is_string()) return false;
  const std::string word = ascii_lower(message->get<std::string>());
  return word == "access_denied" || word == "invalid_grant";
}

}  // namespace

std::vector<std::string> missing_twitch_scopes(const std::vector<std::string>& granted) {
  std::vector<std::string> missing;
  std::string_view rest = kTwitchScopes;
  while (!rest.empty()) {
    // For the last scope `find` gives npos, so `substr` takes all that is left; the sizes are then
    // equal and `rest` becomes empty, which ends the loop.
    const std::string_view scope = rest.substr(0, rest.find(' '));
    rest = scope.size() < rest.size() ? rest.substr(scope.size() + 1) : std::string_view{};
    if (std::find(granted.begin(), granted.end(), scope) == granted.end()) missing.emplace_back(scope);
  }
  return missing;
}

std::string missing_scopes_text(const std::vector<std::string>& missing) {
  if (missing.empty()) return {};
  std::string text = "the Twitch sign-in lacks ";
  for (std::size_t i = 0; i < missing.size(); ++i) text += (i > 0 ? ", " : "") + missing[i];
  return text + ": press Connect to sign in again";
}

fs::path token_file_path(const fs::path& data_root) { return data_root / std::string(kTokenFileName); }

std::string write_tokens_pretty(const Tokens& tokens) { return record::write_pretty(tokens); }
Result<Tokens> tokens_from_text(std::string_view text) { return record::from_text<Tokens>(text); }
Result<DeviceResp> device_resp_from_text(std::string_view text) { return record::from_text<DeviceResp>(text); }
Result<TokenResp> token_resp_from_text(std::string_view text) { return record::from_text<TokenResp>(text); }
Result<ValidateResp> validate_resp_from_text(std::string_view text) { return record::from_text<ValidateResp>(text); }

std::optional<Tokens> load_twitch_tokens(const fs::path& path) {
  if (auto tokens = read_tokens_file(path)) return tokens;
  return read_tokens_file(sibling(path, ".bak"));
}

Result<void> save_twitch_tokens(const fs::path& path, const Tokens& tokens) {
  FileLock lock(path);
  // The new text goes to its temporary file before anything else changes: if that fails, the
  // current file and its copy stay as they were.
  auto pending = GC_TRY(write_pending_file(path, write_tokens_pretty(tokens), private_file()));
  keep_undecodable_file(path, [](std::string_view text) { return tokens_from_text(text).has_value(); });
  std::error_code ec;
  // An error from `exists` reads as no file, so the copy is skipped and the save goes on.
  if (fs::exists(path, ec)) {
    // The copy holds the previous tokens: private like the file itself, whatever mode the old file had.
    if (auto old = read_file(path)) (void)write_file_atomic(sibling(path, ".bak"), *old, private_file());
  }
  return pending.commit();
}

Result<void> remove_twitch_tokens(const fs::path& path) {
  FileLock lock(path);
  // `fs::remove` does not treat a missing file as an error, so these names can be listed without
  // checking.
  std::vector<fs::path> files{path, sibling(path, ".bak"), sibling(path, ".tmp")};
  // A save cut short by a crash leaves its temporary ("gc-auth.json.<hex>.tmp", also for the copy) with tokens in it.
  const std::string prefix = path.filename().string() + ".";
  // A listing error only ends the search; the files already gathered are still removed. Gathering
  // first keeps the directory unchanged while it is being read.
  std::error_code listed;
  for (fs::directory_iterator it(path.parent_path(), listed), end; !listed && it != end; it.increment(listed)) {
    const std::string name = it->path().filename().string();
    // The length test wants at least one character between prefix and suffix. The prefix
    // `gc-auth.json.` has 13 characters, so a name needs 18 or more; `gc-auth.json.tmp`, with 16,
    // fails but is in the list already.
    if (name.size() > prefix.size() + 4 && name.starts_with(prefix) && name.ends_with(".tmp")) files.push_back(it->path());
  }
  for (const fs::path& file : files) {
    std::error_code ec;
    fs::remove(file, ec);
    if (ec) return fail("could not remove " + file.filename().string() + ": " + ec.message());
  }
  // Reached only when every listed file is gone: a failed removal returns earlier and leaves the
  // held sign-in in place.
  twitch_sign_in(path).forget();
  return {};
}

Result<ValidateResp> validate_twitch_token(std::string_view access_token) {
  auto answer = GC_TRY(twitch_http().send(
      http::Request::get(oauth_url("validate")).with_header("Authorization", "OAuth " + std::string(access_token))));
  return validate_resp_from_text(answer.body);
}

// False also covers a request that failed or an answer that did not parse, so it does not prove
// that Twitch rejected the token.
bool twitch_token_is_valid(std::string_view access_token) { return validate_twitch_token(access_token).has_value(); }

Result<TokenResp> refresh_twitch_token(std::string_view client_id, std::string_view refresh_token) {
  auto answer = GC_TRY(twitch_http().post_form(oauth_url("token"), {{"client_id", std::string(client_id)},
                                                                      {"grant_type", "refresh_token"},
                                                                      {"refresh_token", std::string(refresh_token)}}));
  return token_resp_from_text(answer.body);
}

Result<TwitchSession> ensure_twitch_session(std::string_view client_id, const fs::path& token_path) {
  return twitch_sign_in(token_path).current(client_id);
}

DeviceLoginOptions default_device_login_options() {
  DeviceLoginOptions o;
  o.sleep = [](std::chrono::seconds wait, const app::Flag& stop) { wait_unless_stopped(wait, stop); };
  o.open_url = [](const std::string& url) { (void)app::open_external(url); };
  o.wait = wait_unless_stopped;
  return o;
}

Result<TwitchSession> device_login(std::string_view client_id, const fs::path& token_path, const app::Flag& stop,
                                   const ListenerCallback& report, const DeviceLoginOptions& options) {
  auto status = [&](std::string text) { report(Status{std::move(text)}); };
  TwitchSignIn& holder = twitch_sign_in(token_path);

  // Only the presence of readable tokens matters here; the loaded pair is dropped and the holder
  // does the checking.
  if (load_twitch_tokens(token_path)) {
    bool told_expired = false;
    for (;;) {
      CheckResult check = holder.check_now(client_id);
      if (check.outcome == CheckOutcome::valid) {
        status("using cached login: " + check.session->login);
        return std::move(*check.session);
      }
      if (!told_expired && check.outcome != CheckOutcome::retry) status("cached token expired, refreshing…");
      told_expired = told_expired || check.outcome != CheckOutcome::retry;
      if (check.outcome == CheckOutcome::refreshed) {
        status("refreshed login: " + check.session->login);
        return std::move(*check.session);
      }
      if (check.outcome == CheckOutcome::refused) {
        status("refresh failed, re-authorizing…");
        break;
      }
      // Twitch did not answer: the saved sign-in may well be good, so it is asked again rather than replaced.
      status("Twitch is not answering (" + check.session.error().message + ") — retrying in " +
             std::to_string(whole_seconds(check.retry_in)) + "s");
      // A stop can end this wait early, hence the check right after it, before Twitch is asked
      // again.
      options.wait(check.retry_in, stop);
      if (stop.load()) return fail("authorization cancelled");
    }
  }

  const std::string scopes(kTwitchScopes);
  auto device_answer = GC_TRY(twitch_http().post_form(
      oauth_url("device"), {{"client_id", std::string(client_id)}, {"scopes", scopes}}));
  auto device = GC_TRY(device_resp_from_text(device_answer.body));
  report(DeviceCode{device.user_code, device.verification_uri});
  // `open_url` may be left empty, but `sleep` and `wait` are called unchecked, so custom options
  // must set them.
  if (options.open_url) options.open_url(device.verification_uri);

  // An interval of 0 would poll without a pause, so it becomes 1 s; 5 stays 5 s.
  std::chrono::seconds interval(device.interval == 0 ? 1 : static_cast<std::int64_t>(device.interval));
  for (;;) {
    if (stop.load()) return fail("authorization cancelled");
    options.sleep(interval, stop);
    // Checked again so that a stop during the sleep prevents another poll, which could still
    // complete the sign-in.
    if (stop.load()) return fail("authorization cancelled");
    auto polled = twitch_http().post_form(oauth_url("token"), {{"client_id", std::string(client_id)},
                                                               {"scopes", scopes},
                                                               {"device_code", device.device_code},
                                                               {"grant_type", std::string(kDeviceGrant)}});
    // Twitch answers with an error status while approval is outstanding, so polling continues from
    // this branch. A failure without a status has no answer to read and ends the sign-in.
    if (!polled) {
      const http::HttpError& error = polled.error();
      if (!error.is_status()) return fail("token request failed: " + error.message);
      const std::string& body = error.response->body;
      if (body.find("authorization_pending") != std::string::npos) continue;
      if (body.find("slow_down") != std::string::npos) {
        // The longer interval stays for later polls: 5 s becomes 7, then 9 after a second
        // `slow_down`.
        interval += std::chrono::seconds(2);
        continue;
      }
      // Twitch's answer once the code's 30 minutes are up: a new code would open the browser again unasked.
      if (body.find("invalid device code") != std::string::npos)
        return fail(ErrorKind::sign_in_refused, std::string(kDeviceCodeExpiredText));
      // The supervisor stops on an error of kind `sign_in_refused`; a plain failure like the one
      // below is the sort it retries.
      if (sign_in_turned_down(body)) return fail(ErrorKind::sign_in_refused, "authorization failed: " + body);
      return fail("authorization failed: " + body);
    }
    auto token = token_resp_from_text(polled->body);
    if (!token) return fail("bad token response: " + token.error().message);
    const Tokens fresh{token->access_token, token->refresh_token};
    // Saved before validation: if that request fails, the approved tokens are on disk and the next
    // `device_login` starts by checking them instead of asking for a new code.
    GC_TRY_VOID(save_twitch_tokens(token_path, fresh));
    auto who = GC_TRY(validate_twitch_token(token->access_token));
    TwitchSession session{who.client_id && !who.client_id->empty() ? *who.client_id : std::string(client_id),
                          fresh.access_token, who.user_id, who.login};
    // Comes after the save, so the holder is not given a pair that failed to reach the file.
    holder.adopt(fresh, session, token->expires_in, who.scopes);
    return session;
  }
}

}  // namespace gc::listener
