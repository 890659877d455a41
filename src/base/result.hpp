#pragma once
// Errors are values: every fallible operation returns Result<T>; the message is what the user reads.

#include <expected>
#include <string>
#include <utility>

namespace gc {

struct Error {
  std::string message;

  Error() = default;
  explicit Error(std::string msg) : message(std::move(msg)) {}
  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

// Shorthand for returning an error from a function that returns Result<T>.
[[nodiscard]] inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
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
