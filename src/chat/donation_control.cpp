/*
 * Runs each tip socket on its own detached thread and turns its reports into "donations" events.
 * Starting checks the provider and token, takes flags from the registry and hands them to the
 * thread; stopping goes through that registry entry, and the thread sends one last event when the
 * socket run returns.
 */
#include "chat/donation_control.hpp"

#include <utility>

#include "app/supervised_thread.hpp"
#include "base/unicode.hpp"
#include "chat/feed_control.hpp"

namespace gc::chat {

json::Value donation_event_payload(std::string_view provider_key, const DonationEvent& event) {
  json::Value v = json::Value::object();
  v["provider"] = provider_key;
  if (const auto* s = std::get_if<DonationStatus>(&event)) {
    v["kind"] = "status";
    v["text"] = s->text;
  } else if (const auto* e = std::get_if<DonationError>(&event)) {
    v["kind"] = "error";
    v["text"] = e->text;
  } else if (const auto* t = std::get_if<DonationTipReport>(&event)) {
    v["kind"] = "tip";
    v["name"] = t->name;
    v["amount"] = t->amount;
  } else {
    // The one alternative left is DonationConnected, which carries no text.
    v["kind"] = "connected";
  }
  return v;
}

namespace {

void forward_donation_event(const DonationEnvironment& env, std::string_view key, const DonationEvent& event) {
  if (const auto* tip = std::get_if<DonationTipReport>(&event)) {
    const double threshold = env.clip_threshold ? env.clip_threshold() : 0;
    // Both callbacks may be empty, and an empty threshold counts as off. With a threshold of 5, a
    // tip of 5 saves a clip and one of 4.99 does not.
    if (threshold > 0 && tip->amount >= threshold && env.save_replay_clip) env.save_replay_clip();
  }
  env.emit("donations", donation_event_payload(key, event));
}

void donation_thread(const DonationEnvironment& env, DonationProvider provider, const std::string& token,
                     app::FeedFlags flags) {
  const std::string key(provider_key(provider));
  auto outcome = run_donation_socket(
      provider, token, *env.frames, flags.stop, [&](const DonationEvent& e) { forward_donation_event(env, key, e); },
      env.seams);
  // Cleared before the last event goes out, so whoever reacts to "stopped" or "error" by asking
  // for the state no longer finds this run marked as running.
  flags.running.clear();
  json::Value end = json::Value::object();
  end["provider"] = key;
  // A requested stop is a success; a failure means the run gave up for good, as on a refused
  // token, since lost connections are retried inside it.
  if (outcome) {
    end["kind"] = "stopped";
  } else {
    end["kind"] = "error";
    end["text"] = outcome.error().message;
  }
  env.emit("donations", end);
}

}  // namespace

// Both arguments are checked before the registry is touched, so a bad call leaves a running feed
// alone. Success means only that the thread was started; connection trouble arrives later as
// events.
Result<void> donations_start(ChatState& state, const DonationEnvironment& env, std::string_view provider_arg,
                             std::string_view token_arg) {
  auto provider = parse_donation_provider(provider_arg);
  if (!provider) return fail("unknown tip provider: " + std::string(provider_arg));
  std::string token = unicode::trim_white_space(token_arg);
  if (token.empty()) return fail("paste your socket token first");
  app::FeedFlags flags = state.donation_feeds.start(std::string(provider_key(*provider)));
  // The thread is detached and may outlive this call, so it owns copies of the environment, token
  // and flags. `env.frames` is copied as a pointer: the sink behind it must outlive the thread.
  auto thread = app::spawn_supervised(
      "gc-tips-" + std::string(provider_key(*provider)),
      [env, p = *provider, token = std::move(token), flags] { donation_thread(env, p, token, flags); });
  if (!thread) {
    // No thread exists to clear the flag, so it is done here; otherwise the feed would stay marked
    // as running.
    flags.running.clear();
    return fail(thread.error().message);
  }
  thread->detach();
  return {};
}

void donations_stop(ChatState& state, std::string_view provider) {
  (void)state.donation_feeds.stop(feed_key(provider));
}

bool donations_running(ChatState& state, std::string_view provider) {
  return state.donation_feeds.running(feed_key(provider));
}

}  // namespace gc::chat
