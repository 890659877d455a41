#pragma once
// The one shared OBS session of the program: a slot behind the OBS lock, opened on demand from obs.json, dropped and
// reopened once when an operation finds it broken.
//
// The lock guards the whole conversation with OBS, not only the slot: an operation holds it from the opening on
// demand through its requests, the reconnect and the retry, so nobody else talks over the session meanwhile.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/result.hpp"
#include "model/obs_config.hpp"
#include "obs/obs_client.hpp"

namespace gc::obs {

// `ObsState::obs_client`. Empty at start-up; a new session always replaces (and so closes) the old one. A thread
// that panics while it holds the lock leaves the slot as it was, and the lock usable.
struct ObsSlot {
  std::mutex lock;
  std::optional<ObsClient> client;
  // The time-outs of every opening of the program's session: the production ones; tests shorten them.
  ObsConnectOptions connect_options;
};

// How the shared session reaches OBS: the slot, the saved settings (read afresh at every opening, saved by the
// connect command) and the connect step itself (tests shorten its time-outs).
struct SharedObs {
  ObsSlot& slot;
  std::function<model::ObsConfig()> load_config;
  std::function<Result<void>(const model::ObsConfig&)> save_config;
  std::function<Result<ObsClient>(const model::ObsConfig&)> connect = default_connect;

  static Result<ObsClient> default_connect(const model::ObsConfig& config) {
    return connect_obs(config.host, config.port, config.password);
  }
  [[nodiscard]] Result<ObsClient> open() const { return connect(load_config()); }
};

// Empties the slot under the OBS lock (disconnect, profile switch); the next OBS user opens a fresh session.
void drop_obs_session(ObsSlot& slot);

// True when the error is a broken or unusable session (a failed send or read, a close from OBS, a request left
// without response): a new session may succeed where this one cannot.
[[nodiscard]] bool is_obs_connection_error(const Error& error);

// Takes the OBS lock and opens the session when the slot is empty; the connection's text when that fails.
// The lock stays held in the returned guard.
[[nodiscard]] Result<std::unique_lock<std::mutex>> lock_open_session(const SharedObs& obs);

namespace detail {
template <class F>
using OpResult = std::invoke_result_t<F&, ObsClient&>;
// What a recheck answers when the first attempt took effect: the operation's value, or a marker for void.
template <class T>
struct Done {
  using type = T;
};
template <>
struct Done<void> {
  using type = std::monostate;
};
template <class F>
using DoneOf = typename Done<typename OpResult<F>::value_type>::type;
}

// Runs `operation` on the shared session with connect-on-demand and a single reconnect-and-retry after a broken
// session. Texts: the connection's (slot empty, connect failed); the operation's (not a connection error);
// "<first>. Reconnect failed: <reconnect>"; "OBS reconnected, but the retry failed: <retry>".
template <class F>
[[nodiscard]] detail::OpResult<F> with_obs_retry(const SharedObs& obs, F&& operation) {
  return with_obs_retry(obs, operation,
                        [](ObsClient&) -> Result<std::optional<detail::DoneOf<F>>> { return std::nullopt; });
}

// The same for an operation that must not be sent twice blindly (start or stop a stream, save a replay): after the
// reconnect, `recheck` reads OBS's state first; when it shows the first attempt took effect it answers the result
// and the operation is not sent again. A failed recheck counts as "not done".
template <class F, class R>
[[nodiscard]] detail::OpResult<F> with_obs_retry(const SharedObs& obs, F&& operation, R&& recheck) {
  auto guard = lock_open_session(obs);
  if (!guard) return std::unexpected(guard.error());
  auto first = operation(*obs.slot.client);
  if (first || !is_obs_connection_error(first.error())) return first;
  obs.slot.client.reset();
  auto reopened = obs.open();
  if (!reopened) return fail(first.error().message + ". Reconnect failed: " + reopened.error().message);
  detail::OpResult<F> second = std::unexpected(first.error());
  auto done = recheck(*reopened);
  if (done && *done) {
    if constexpr (std::is_void_v<typename detail::OpResult<F>::value_type>) {
      second = {};
    } else {
      second = std::move(**done);
    }
  } else {
    second = operation(*reopened);
  }
  obs.slot.client = std::move(*reopened);
  if (!second) return fail("OBS reconnected, but the retry failed: " + second.error().message);
  return second;
}

}  // namespace gc::obs
