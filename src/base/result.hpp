#pragma once
// Errors are values: every fallible operation returns Result<T>. The message is what the user reads; the kind is
// what a caller that must tell one failure from another branches on (never the message).

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace gc {

enum class ErrorKind {
  other,
  not_found,        // the thing asked for is not there (a file, a page)
  too_large,        // an answer or file passed the size allowed for it
  offline,          // the channel or broadcast is not live right now
  sign_in_refused,  // the service no longer takes the stored sign-in: the streamer has to sign in again
  already_running,  // someone else holds the slot (another glowcast on this data folder)
  address_in_use,   // the port to listen on is taken (by another program, or an earlier run still closing)
  unreachable,      // nothing could be opened to the peer (refused, no route, no answer to the connect)
  timed_out,        // the connection is open but the peer's answer did not come in time
  connection_lost,  // an open connection broke (a failed send or read, a close from the peer)
  unsupported,      // the peer cannot do this at all (an OBS without browser sources)
  cancelled,        // the streamer called it off (closed the file dialog)
  quota_used_up,    // the service's quota for this app is used up: asking again later, and less often, helps
};

// The kind's own word, as a command's error answer carries it to the dashboard.
[[nodiscard]] std::string_view error_kind_word(ErrorKind kind);

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::other;
  int status = 0;  // the peer's own number for the failure where its protocol has one (OBS's request status), else 0

  Error() = default;
  explicit Error(std::string msg) : message(std::move(msg)) {}
  Error(ErrorKind k, std::string msg) : message(std::move(msg)), kind(k) {}
  bool operator==(const Error&) const = default;
};

// std::expected that must not be dropped unread. A call whose failure really does not matter says so with
// `(void)` and a comment on why.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
  using Base = std::expected<T, Error>;

 public:
  using Base::Base;
  Result(const Base& other) : Base(other) {}
  Result(Base&& other) : Base(std::move(other)) {}
  // Without it, std::expected's comparison with a value would take the other Result for the value.
  template <class Left, class Right>
    requires(std::is_same_v<Left, Result> && std::is_same_v<Right, Result>)
  friend bool operator==(const Left& a, const Right& b) {
    return static_cast<const Base&>(a) == static_cast<const Base&>(b);
  }
};

// Shorthand for returning an error from a function that returns Result<T>.
[[nodiscard]] inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
[[nodiscard]] inline std::unexpected<Error> fail(ErrorKind kind, std::string message) {
  return std::unexpected<Error>(Error(kind, std::move(message)));
}

}  // namespace gc

// Early return on error (GCC statement expression). Yields the value on success.
//   auto text = GC_TRY(read_file(path));
#define GC_TRY(expr)                                                        \
  ({                                                                        \
    auto&& gc_try_result_ = (expr);                                         \
    if (!gc_try_result_) return std::unexpected(std::move(gc_try_result_).error()); \
    std::move(gc_try_result_).value();                                      \
  })

// For Result<void>: early return on error, nothing yielded.
#define GC_TRY_VOID(expr)                                                   \
  do {                                                                      \
    auto&& gc_try_result_ = (expr);                                         \
    if (!gc_try_result_) return std::unexpected(std::move(gc_try_result_).error()); \
  } while (0)
