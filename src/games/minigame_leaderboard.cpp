/*
 * Polls a minigame leaderboard for the signed-in channel and publishes an alert frame when its top
 * entry is beaten. start_leaderboard launches a detached thread whose loop sleeps, then runs
 * leaderboard_cycle, and each cycle answers how long to sleep next. A cycle gets the login,
 * fetches the board, reduces it to its first entry and lets LeaderboardWatch compare that with the
 * one before. Login, fetch and frame sink come in through LeaderboardSeams, so a cycle can run
 * without the real services.
 */
#include "games/minigame_leaderboard.hpp"

#include <chrono>
#include <limits>
#include <mutex>
#include <thread>

#include "app/supervised_thread.hpp"
#include "base/ascii_case.hpp"
#include "base/files.hpp"
#include "listener/twitch_auth.hpp"
#include "model/settings_file.hpp"
#include "platform/http/endpoints.hpp"
#include "platform/http/http_client.hpp"
#include "platform/http/retry_after.hpp"

namespace gc::games {
namespace {

constexpr std::chrono::seconds kCycle{20};

// Only a readable object whose "enabled" is the boolean false switches the alerts off; a missing
// file, broken JSON or the string "false" leaves them on. The file is read in each cycle, so a
// change takes effect without a restart.
bool switched_off(const std::filesystem::path& root) {
  auto text = read_file(model::imported_dir(root) / "pixelcatapult-alert.json");
  if (!text) return false;
  auto value = json::json_from_text(*text);
  if (!value || !value->is_object()) return false;
  auto it = value->find("enabled");
  return it != value->end() && it->is_boolean() && !it->get<bool>();
}

}  // namespace

// Other characters are dropped, not replaced, so "Foo Bar!" gives "foobar". What remains needs no
// escaping in the query string that fetch builds. The limit of 32 counts kept characters.
std::string leaderboard_channel_key(std::string_view login) {
  std::string key;
  for (char ch : login) {
    if (key.size() == 32) break;
    const char c = ascii_lower(ch);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') key.push_back(c);
  }
  return key;
}

// Only the first element is read, so the answer's own order decides who leads. A name is required;
// a distance that is missing, fractional or too large for the signed type becomes 0.
std::optional<LeaderboardTop> leaderboard_top(const json::Value& answer) {
  if (!answer.is_object()) return std::nullopt;
  auto top = answer.find("top");
  if (top == answer.end() || !top->is_array() || top->empty()) return std::nullopt;
  const json::Value& first = top->front();
  if (!first.is_object()) return std::nullopt;
  auto name = first.find("name");
  if (name == first.end() || !name->is_string() || name->get_ref<const std::string&>().empty()) return std::nullopt;
  LeaderboardTop out{name->get<std::string>(), 0};
  if (auto dist = first.find("dist"); dist != first.end()) {
    if (dist->is_number_unsigned()) {
      const auto u = dist->get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) out.dist = static_cast<std::int64_t>(u);
    } else if (dist->is_number_integer()) {
      out.dist = dist->get<std::int64_t>();
    }
  }
  return out;
}

// {name} and {amount} stay in the message as written and their values travel in "vars"; a dist of
// 1200 is sent as "1200m".
std::string highscore_frame(const LeaderboardTop& top) {
  const json::Value frame = {
      {"alert",
       {{"event", "highscore"},
        {"layout", {{"animation", "pop"}, {"disposition", "center-view"}, {"duration_ms", 4500}}},
        {"message", "\xF0\x9F\x8F\x86 NEW HIGH SCORE  {name}  {amount}"},
        {"style",
         {{"color", "#ffd34d"}, {"color_secondary", "#7fe7ff"}, {"container_bg", "#2a2440"}, {"font", "Orbitron"},
          {"size", 34}}}}},
      {"t", "alertPreview"},
      {"vars", {{"amount", std::to_string(top.dist) + "m"}, {"name", top.name}}}};
  return json::write_json_compact(frame);
}

// The first call only sets the baseline, so a record that already stood raises no alert. After
// that Ann 100 to Ann 120 alerts, and so does Bob in first place at any distance. Ann falling to
// 90 is silent but becomes the new baseline, so 95 would alert. An empty board clears the
// baseline, and the next entry alerts.
std::optional<LeaderboardTop> LeaderboardWatch::observe(const std::optional<LeaderboardTop>& top) {
  std::optional<LeaderboardTop> alert;
  if (seeded_ && top && (!last_top_ || last_top_->name != top->name || top->dist > last_top_->dist)) alert = top;
  last_top_ = top;
  seeded_ = true;
  return alert;
}

std::chrono::milliseconds leaderboard_cycle(const std::filesystem::path& data_root, LeaderboardWatch& watch,
                                            const LeaderboardSeams& seams, const Clock& clock) {
  // Returns before the watch sees anything, so the baseline from before the switch-off is what the
  // first board afterwards is compared with.
  if (switched_off(data_root)) return kCycle;
  const auto login = seams.login();
  if (!login || login->empty()) return kCycle;
  auto answer = seams.fetch(leaderboard_channel_key(*login));
  // A failed fetch is not shown to the watch, which would take it for an empty board. The server's
  // requested wait can only lengthen the cycle: 5 seconds still gives 20, 60 gives 60.
  if (!answer) {
    const auto asked = http::requested_wait(answer.error(), clock.unix_ms());
    return asked ? std::max<std::chrono::milliseconds>(kCycle, *asked) : kCycle;
  }
  // observe runs even without a frame sink, so the baseline keeps moving.
  if (auto alert = watch.observe(leaderboard_top(*answer)); alert && seams.frames)
    seams.frames->publish_hub_frame(highscore_frame(*alert));
  return kCycle;
}

LeaderboardSeams real_leaderboard_seams(const std::filesystem::path& data_root) {
  // The login Twitch gave for the access token last seen, so a signed-in channel costs one validation per token.
  struct LoginCache {
    std::mutex mutex;
    std::string token;
    std::string login;
  };
  // Shared ownership keeps the cache alive after this function returns, for as long as the login
  // callable exists.
  auto cache = std::make_shared<LoginCache>();
  LeaderboardSeams seams;
  seams.login = [data_root, cache]() -> std::optional<std::string> {
    const auto path = listener::token_file_path(data_root);
    const auto tokens = listener::load_twitch_tokens(path);
    if (!tokens) return std::nullopt;
    // Held across the session call as well, so a second caller waits and then finds the cached
    // login.
    std::lock_guard lock(cache->mutex);
    // An empty cached token means nothing is cached yet, and must not match an empty token from
    // the file.
    if (!cache->token.empty() && cache->token == tokens->access_token) return cache->login;
    auto session = listener::ensure_twitch_session(listener::kBuiltinTwitchClientId, path);
    if (!session) return std::nullopt;
    cache->token = session->access_token;
    cache->login = session->login;
    return session->login;
  };
  seams.fetch = [](const std::string& key) -> http::HttpResult<json::Value> {
    // Built on the first fetch and reused by later ones, with an answer limited to 1,048,576
    // bytes.
    static const http::Client client([] {
      http::ClientOptions o;
      o.connect_timeout = std::chrono::milliseconds(8000);
      o.total_timeout = std::chrono::milliseconds(8000);
      o.max_body_bytes = 1 << 20;
      return o;
    }());
    auto answer = client.get(http::endpoints().minigame_leaderboard + "/top?scope=stream&ch=" + key);
    if (!answer) return std::unexpected(std::move(answer.error()));
    auto body = json::json_from_text(answer->body);
    if (!body) return std::unexpected(http::HttpError(body.error().message));
    return std::move(*body);
  };
  seams.frames = &server::process_frame_sink();
  return seams;
}

void leaderboard_poller(const std::filesystem::path& data_root) {
  const LeaderboardSeams seams = real_leaderboard_seams(data_root);
  // Lives as long as the loop, so each new run of this function takes its first board silently.
  LeaderboardWatch watch;
  std::chrono::milliseconds wait = kCycle;
  for (;;) {
    // Sleeping first puts the first request 20 seconds after the start.
    std::this_thread::sleep_for(wait);
    wait = leaderboard_cycle(data_root, watch, seams);
  }
}

Result<void> start_leaderboard(const std::filesystem::path& data_root) {
  // The path is captured by copy because the detached thread outlives this call. The loop has no
  // exit of its own, so only a failure to start the thread is answered here.
  auto thread = GC_TRY(app::spawn_supervised("", [data_root] { leaderboard_poller(data_root); }));
  thread.detach();
  return {};
}

}  // namespace gc::games
