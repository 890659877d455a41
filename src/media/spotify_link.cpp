/*
 * Runs the Spotify link as one background worker per MediaState, steered by a running flag and a
 * stop flag. Connecting claims the running flag, lowers the stop flag, stores the client id with
 * any tokens that belong to it, and starts the worker. The worker signs in through the browser if
 * it has no tokens, then polls until it ends. Disconnect and forget only raise the stop flag and
 * do not wait. The settings lock keeps a late save by the worker from bringing back a file that
 * forget removed.
 */
#include "media/spotify_link.hpp"

#include <chrono>
#include <thread>

#include <mutex>

#include "app/supervised_thread.hpp"
#include "base/files.hpp"
#include "base/unicode.hpp"
#include "media/spotify_settings.hpp"

#ifndef GC_SPOTIFY_CLIENT_ID
#define GC_SPOTIFY_CLIENT_ID "a7d3e91c40f86b25d7c1e03a9f5b2486"
#endif

namespace gc::media {

namespace {

// Saves unless the worker was told to stop (a Forget may have removed the file meanwhile).
void save_unless_stopped(const app::Flag& stop, const std::filesystem::path& path, const std::string& client_id,
                         const model::SpotifyTokens& tokens, platform::DataProtection* protection) {
  // Forget raises the flag and deletes the file under this same lock. A save therefore either
  // comes first and is deleted, or sees the flag and writes nothing; testing the flag outside the
  // lock would leave a gap between the two.
  std::lock_guard lock(spotify_settings_lock());
  if (stop.load() || !protection) return;
  save_spotify_settings(path, client_id, tokens, *protection);
}

}  // namespace

std::string spotify_default_client_id() { return GC_SPOTIFY_CLIENT_ID; }

void spotify_connect_worker(MediaState& state, std::string client_id, std::optional<model::SpotifyTokens> tokens,
                            const SpotifyEnvironment& env) {
  const app::Flag stop = state.spotify_stop_flag;
  const std::filesystem::path path = spotify_settings_path(state.data_root);
  // The early returns leave only this lambda, so control still reaches the clearing of the running
  // flag below.
  const auto run = [&]() {
    if (tokens) {
      env.publish(update::Status{"reconnecting\u2026"});
    } else {
      // The listener is open before the browser goes anywhere; its port (a free one in tests) is the redirect's.
      const std::string state_text = callback_state(*env.random);
      auto callback = SpotifyCallback::open(state_text, env.callback);
      if (!callback) return env.publish(update::Error{callback.error().message});
      const std::uint16_t port = (*callback)->port();
      // The same verifier and port must reach the exchange below, or the service refuses the code.
      const std::string verifier = pkce_verifier(*env.random);
      const std::string url = authorize_address(client_id, port, verifier, state_text);
      if (auto opened = env.open_url(url); !opened) return env.publish(update::Error{opened.error().message});
      env.publish(update::Status{"approve in your browser\u2026"});
      // Blocks until the browser comes back or stop is raised; a cancel is published as an error
      // too.
      auto code = (*callback)->wait(stop);
      if (!code) return env.publish(update::Error{code.error().message});
      auto fresh = spotify_exchange_code(client_id, *code, verifier, port, *env.clock);
      if (!fresh) return env.publish(update::Error{fresh.error().message});
      tokens = std::move(*fresh);
      // Saved before polling starts, so the new link survives a restart. The listener closes at
      // the end of this block and is not held open while polling.
      save_unless_stopped(stop, path, client_id, *tokens, env.protection);
    }
    PollerContext context{client_id, path, env.protection, env.publish, env.clock, env.step};
    run_spotify_poller(*tokens, stop, context);
  };
  run();
  state.spotify_running_flag.clear();
}

Result<void> spotify_connect(MediaState& state, std::string_view client_id, SpotifyEnvironment env) {
  std::string id = unicode::trim_white_space(client_id);
  if (id.empty()) return fail("enter your Spotify client ID");
  if (!state.spotify_running_flag.try_start()) {
    // A worker that was not told to stop is left alone with the client id it has, and the call
    // counts as a success.
    if (!state.spotify_stop_flag.load()) return {};
    // An earlier worker was told to stop (disconnect, forget, a profile switch) and is still ending: this call's
    // client id must not be lost to it.
    const auto until = std::chrono::steady_clock::now() + env.stopping_wait;
    while (!state.spotify_running_flag.try_start()) {
      if (std::chrono::steady_clock::now() >= until) return fail(kSpotifyStillStoppingText);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Lowered only once the running flag is ours; any earlier and a worker still ending could miss
  // its stop and carry on.
  state.spotify_stop_flag.store(false);
  const std::filesystem::path path = spotify_settings_path(state.data_root);
  std::optional<model::SpotifyTokens> tokens;
  if (env.protection) {
    std::lock_guard lock(spotify_settings_lock());
    // Stored tokens are reused only for the same client id, as they were issued to that id. With a
    // different id the save below replaces them with none, and the worker opens the browser.
    if (auto stored = load_spotify_settings(path, *env.protection); stored && stored->client_id == id)
      tokens = stored->tokens;
    save_spotify_settings(path, id, tokens, *env.protection);
  }
  // state is captured by reference and the thread is detached below, so state must outlive the
  // worker; the rest is copied.
  auto thread = app::spawn_supervised("spotify", [&state, id, tokens, env]() mutable {
    spotify_connect_worker(state, std::move(id), std::move(tokens), env);
  });
  if (!thread) {
    // No worker exists to free the slot, so it is freed here, or later connects would find it
    // taken. The failure goes out through publish while the call itself succeeds.
    state.spotify_running_flag.clear();
    if (env.publish) env.publish(update::Error{"could not start the Spotify worker: " + thread.error().message});
    return {};
  }
  thread->detach();
  return {};
}

// The settings file stays, so a later connect with the same client id can resume without the
// browser.
void spotify_disconnect(MediaState& state) { state.spotify_stop_flag.store(true); }

void spotify_forget(MediaState& state) {
  std::lock_guard lock(spotify_settings_lock());
  state.spotify_stop_flag.store(true);
  (void)remove_file_if_present(spotify_settings_path(state.data_root));
}

// Only the client id is looked at, so it is returned even when no tokens are stored with it.
std::optional<std::string> spotify_cached_client_id(MediaState& state, platform::DataProtection& protection) {
  auto settings = load_spotify_settings(spotify_settings_path(state.data_root), protection);
  if (!settings) return std::nullopt;
  return settings->client_id;
}

}  // namespace gc::media
